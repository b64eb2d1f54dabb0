#!/usr/bin/env bash
# Builds the one-file Windows program and its installer:
#   <build folder>/tamrivo.exe and <build folder>/tamrivo-setup.exe
#
#   scripts/build-windows.sh [BUILD_FOLDER] [-DNAME=VALUE...]
#
# The libraries come from scripts/windows-sdk.sh (built once, then reused). Build
# settings (cmake/BuildSettings.cmake, cmake/WindowsProgram.cmake) may be given as -D
# options; with a signing key and certificate (TAMRIVO_SIGN_KEY, TAMRIVO_SIGN_CERT, as
# settings or in the environment) both files are signed.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build/windows-release}")"
[ $# -eq 0 ] || shift
jobs="${TAMRIVO_WINDOWS_JOBS:-8}"

sdk="$("$root/scripts/windows-sdk.sh")"
qt_host_cmake="$(dirname "$(dirname "$(find /usr/lib -path '*/cmake/Qt6/Qt6Config.cmake' | head -n 1)")")"

# A build folder made with other libraries is made afresh: the packages found there
# (Qt6_DIR and the like) stay in its cache otherwise.
if ! grep -qsx "TAMRIVO_WINDOWS_SDK:PATH=$sdk" "$build/cmake/CMakeCache.txt"; then
  rm -rf "$build/cmake"
fi
cmake -S "$root" -B "$build/cmake" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" -DTAMRIVO_WINDOWS_SDK="$sdk" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$qt_host_cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTAMRIVO_BUILD_TESTS=OFF -DTAMRIVO_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$build/cmake" --target tamrivo -j "$jobs"
cp "$build/cmake/bin/tamrivo.exe" "$build/tamrivo.exe"

setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/cmake/CMakeCache.txt"; }
version="$(setting TAMRIVO_VERSION)"
makensis -V2 -DVERSION="$version" -DPROGRAM="$build/tamrivo.exe" -DOUTFILE="$build/tamrivo-setup.exe" \
  "$root/packaging/tamrivo.nsi" >/dev/null
if [ -n "$(setting TAMRIVO_SIGN_KEY)" ]; then
  TAMRIVO_SIGN_KEY="$(setting TAMRIVO_SIGN_KEY)" TAMRIVO_SIGN_CERT="$(setting TAMRIVO_SIGN_CERT)" \
    TAMRIVO_SIGN_TIMESTAMP_URL="$(setting TAMRIVO_SIGN_TIMESTAMP_URL)" \
    bash "$root/scripts/sign-windows.sh" "$build/tamrivo-setup.exe"
fi
echo "$build/tamrivo.exe"
echo "$build/tamrivo-setup.exe"
