#!/usr/bin/env bash
# Cross-builds the Windows platform layer with mingw-w64 and runs its tests under
# wine in a throw-away prefix inside the build folder. Exits non-zero on failure.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMRIVO_WINDOWS_BUILD:-$root/build/windows}"
fixtures="$build/fixtures"
pki="$build/pki"
jobs="$(nproc)"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAMRIVO_PLATFORM_ONLY=ON -DTAMRIVO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j "$jobs"

bash "$root/scripts/windows-test-pki.sh" "$pki"

sign() {  # sign <key and certificate name> <output>
  rm -f "$fixtures/$2"
  osslsigncode sign -certs "$pki/$1.crt" -ac "$pki/$1.chain.crt" -key "$pki/$1.key" -n "Tamrivo test" \
    -in "$fixtures/unsigned.exe" -out "$fixtures/$2" >/dev/null
}

rm -rf "$fixtures" && mkdir -p "$fixtures"
cp "$build"/bin/{echo_args,trust_root,edge_120,edge_65535}.exe "$build"/bin/exit_marker.dll "$fixtures/"
cp "$pki/trusted-ca.der" "$fixtures/test-root.der"
cp "$build/bin/edge_120.exe" "$fixtures/unsigned.exe"
sign publisher signed_trusted.exe
sign other signed_other_publisher.exe
sign impostor signed_untrusted.exe
sign self self_signed.exe
# Tampered after signing: one letter of the DOS stub text, which the signature covers.
cp "$fixtures/signed_trusted.exe" "$fixtures/tampered.exe"
offset="$(grep -obUa 'DOS mode' "$fixtures/tampered.exe" | sed -n '1s/:.*//p')"
printf 'd' | dd of="$fixtures/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none

# wine: own prefix, no display, no proxy from this machine, Korean locale for file names.
export WINEPREFIX="$build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
unset DISPLAY WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY
log="$build/wine.log"
# wine's background processes inherit and hold open their starter's pipes: keep them detached.
# A prefix whose first start did not finish is made again.
ready="$WINEPREFIX/.tamrivo-ready"
if [ ! -f "$ready" ]; then
  echo "Creating the wine prefix (first run only)"
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i </dev/null >"$log" 2>&1
  timeout 120 wineserver -w </dev/null >>"$log" 2>&1
  touch "$ready"
fi
timeout 300 wineserver -p 30 </dev/null >>"$log" 2>&1 &
trap 'timeout 20 wineserver -k </dev/null >>"$log" 2>&1 || true' EXIT

windows_fixtures="Z:${fixtures//\//\\}"
output="$build/windows-tests.out"
status=0
timeout 180 wine "$build/bin/tamrivo_windows_tests.exe" "$windows_fixtures" "$@" </dev/null >"$output" 2>>"$log" \
  || status=$?
tr -d "\r" <"$output" >"$output.txt" && mv "$output.txt" "$output"
cat "$output"
summary="$(tail -n 1 "$output")"
if [ "$status" -ne 0 ] || ! [[ "$summary" =~ ^[0-9]+\ passed,\ 0\ failed$ ]]; then
  echo "Windows platform tests failed (exit status $status); wine's own messages: $log" >&2
  exit 1
fi
