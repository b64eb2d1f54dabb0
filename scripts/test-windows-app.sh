#!/usr/bin/env bash
# The real Windows program under wine and Xvfb, in a throw-away prefix whose user has a
# Hangul name and which sees every font of the machine, checked from outside: windows
# by title (xdotool), keys and clicks, box texts (copied with Ctrl+C), files in the
# prefix, and screenshots in the build folder. The program is built with its service
# server on a loopback port and the test publisher as the expected signer of new
# versions. Its browser tasks drive Debian's Chromium through a stand-in Edge and
# driver (tests/windows_app) against the school sites served on loopback.
# Exits non-zero at the first failed check.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAMRIVO_WINDOWS_APP_BUILD:-$root/build/windows-app-test}"
port="${TAMRIVO_WINDOWS_APP_PORT:-48613}"
# The school sites and the proxy that no request may reach, on the next three ports.
sites_port=$((port + 1)) edufine_port=$((port + 2)) proxy_port=$((port + 3))
version="$(sed -n 's/^set(TAMRIVO_VERSION "\([0-9.]*\)".*/\1/p' "$root/cmake/BuildSettings.cmake")"
main_title="Tamrivo  V $version"

bash "$root/scripts/build-windows.sh" "$build/program" -DTAMRIVO_ROOT_URL="http://127.0.0.1:$port/" \
  -DTAMRIVO_UPDATE_PUBLISHER="Tamrivo Test Publisher" -DTAMRIVO_SIGN_KEY= -DTAMRIVO_SIGN_CERT= >/dev/null
program="$build/program/tamrivo.exe"
setup="$build/program/tamrivo-setup.exe"

# The version information that Windows shows in the file's properties.
resource_value() { strings -el "$program" | grep -A1 -x "$1" | sed -n 2p; }
[ "$(resource_value FileVersion)" = "$version" ] && [ "$(resource_value ProductVersion)" = "$version" ] ||
  { echo "FAILED: tamrivo.exe does not carry version $version" >&2; exit 1; }

# --- Signed versions for the update cases ---------------------------------------------
pki="$build/pki"
bash "$root/scripts/windows-test-pki.sh" "$pki"
versions="$build/versions"
rm -rf "$versions" && mkdir -p "$versions"
sign_as() {  # sign_as <signer> <file> <signed copy>
  cat "$pki/$1.crt" "$pki/$1.chain.crt" >"$versions/$1.bundle.crt"
  cp "$2" "$3"
  TAMRIVO_SIGN_KEY="$pki/$1.key" TAMRIVO_SIGN_CERT="$versions/$1.bundle.crt" \
    bash "$root/scripts/sign-windows.sh" "$3"
}
sign_copy() { sign_as "$1" "$program" "$versions/$2"; }  # sign_copy <signer> <output>
sign_copy publisher signed.exe
sign_copy impostor untrusted.exe
# Tampered after signing: one letter of the DOS stub text, which the signature covers.
cp "$versions/signed.exe" "$versions/tampered.exe"
offset="$(grep -obUa 'DOS mode' "$versions/tampered.exe" | sed -n '1s/:.*//p')"
printf 'd' | dd of="$versions/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
x86_64-w64-mingw32-g++-posix -O2 -static -municode "$root/tests/windows/trust_root.cpp" -lcrypt32 \
  -o "$build/trust_root.exe"

# --- The stand-in browser and driver --------------------------------------------------
# msedge.exe carries Chromium's version, so that the driver the program asks for is the
# one that drives that Chromium; the driver is signed under the driver publisher of the
# build by a root that the prefix trusts.
browser_version="$(chromium --version 2>/dev/null | grep -oE '[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+' | head -n 1)"
x86_64-w64-mingw32-windres -DFILE_VERSION="${browser_version//./,}" "$root/tests/windows/dummy_browser.rc" \
  -O coff -o "$build/msedge.res"
x86_64-w64-mingw32-gcc -O2 -static "$root/tests/windows/dummy_browser.c" "$build/msedge.res" -o "$build/msedge.exe"
x86_64-w64-mingw32-gcc -O2 -static -municode -Wall -Werror "$root/tests/windows_app/stand_in_driver.c" -lshlwapi \
  -o "$build/msedgedriver.exe"
driver_name="msedgedriver_v$browser_version.exe"
sign_as driver "$build/msedgedriver.exe" "$versions/$driver_name"

# --- A throw-away world: home, prefix, display, service server --------------------------
world="$build/world"
rm -rf "$world" && mkdir -p "$world/home" "$world/server/drivers/$browser_version" "$world/sites" "$world/driver"
cp "$versions/$driver_name" "$world/server/drivers/$browser_version/"
shots="$build/screenshots"
rm -rf "$shots" && mkdir -p "$shots"
log="$build/wine.log"
: >"$log"
export HOME="$world/home" WINEPREFIX="$world/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
export LANG=ko_KR.UTF-8 LC_ALL=ko_KR.UTF-8
# The prefix's user, and so C:\users\<user> with the browser profile, takes this name.
user_name="김선생"
export USER="$user_name" LOGNAME="$user_name"
unset WAYLAND_DISPLAY http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY FONTCONFIG_FILE
# Every font of the machine, the colour-bitmap emoji font among them.
fc-list : family | grep -qx "Noto Color Emoji" || { echo "FAILED: Noto Color Emoji is not installed" >&2; exit 1; }

pids=()
# Wine does not end the Linux programs that the stand-in driver starts: the relay and
# chromedriver's process group (the browser with it) are ended by their PIDs.
stop_drivers() {
  local relay driver
  [ -f "$world/driver/pids" ] || return 0
  while read -r relay driver; do
    kill "$relay" 2>/dev/null || true
    kill -- "-$driver" 2>/dev/null || true
  done <"$world/driver/pids"
  sleep 1
  while read -r relay driver; do kill -KILL -- "-$driver" 2>/dev/null || true; done <"$world/driver/pids"
  rm -f "$world/driver/pids"
}
cleanup() {
  timeout 20 wineserver -k </dev/null >>"$log" 2>&1 || true
  stop_drivers
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

exec 3>"$world/display"
Xvfb -displayfd 3 -screen 0 1600x1400x24 -nolisten tcp >>"$log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$world/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$world/display")"

python3 "$root/tests/windows_app/service_server.py" "$port" "$world/server" &
pids+=($!)
/usr/bin/python3 "$root/tests/windows_app/class_grid.py" make "$world/students.xlsx" "$world/sites/neis-setup.json" \
  "$world/expected.json"
python3 "$root/tests/windows_app/school_sites.py" "$sites_port" "$edufine_port" "$proxy_port" \
  "$pki/sites.crt" "$pki/sites.key" "$world/sites" &
pids+=($!)

echo "Creating the wine prefix"
timeout 300 wineboot -i </dev/null >>"$log" 2>&1
timeout 120 wineserver -w </dev/null >>"$log" 2>&1
# A crash ends the program at once instead of waiting in wine's crash dialog.
timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >>"$log" 2>&1
for root_certificate in trusted-ca sites-ca; do
  timeout 60 wine "$build/trust_root.exe" "$(winepath -w "$pki/$root_certificate.der" 2>/dev/null)" </dev/null >>"$log" 2>&1
done

drive_c="$WINEPREFIX/drive_c"
app="$drive_c/app"
mkdir -p "$app"
cp "$program" "$app/tamrivo.exe"

# --- Helpers --------------------------------------------------------------------------
fail() {
  echo "FAILED: $*" >&2
  screenshot "failure"
  echo "wine's own messages: $log; screenshots: $shots" >&2
  exit 1
}
pass() { echo "ok: $*"; }
screenshot() { import -window root "$shots/$(printf '%02d' "$(ls "$shots" | wc -l)")-$1.png" 2>/dev/null || true; }

# wait_window <exact title> [seconds]: prints the window id once it is visible.
wait_window() {
  local deadline=$((SECONDS + ${2:-60})) id
  while [ "$SECONDS" -lt "$deadline" ]; do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.3
  done
  return 1
}
wait_gone() {  # wait_gone <exact title> [seconds]
  local deadline=$((SECONDS + ${2:-30}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.3
  done
  return 1
}
wait_until() {  # wait_until <seconds> <command...>
  local deadline=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$deadline" ]; do
    "$@" && return 0
    sleep 0.3
  done
  return 1
}
press() {  # press <window id> <keys...>
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  shift
  xdotool key --delay 80 "$@"
}
click() {  # click <window id> <x> <y>: a point inside the window
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Starts the program in its own folder, as its shortcut does.
start_program() {  # start_program <executable in the prefix>
  local windows_path
  windows_path="$(winepath -w "$1" 2>/dev/null)"
  (cd "$(dirname "$1")" && exec timeout 300 wine "$windows_path") </dev/null >>"$log" 2>&1 &
  disown
}
stop_programs() {
  timeout 20 wineserver -k </dev/null >>"$log" 2>&1 || true
  timeout 60 wineserver -w </dev/null >>"$log" 2>&1 || true
}
region_is() { cmp -s <(printf '%s' "$1") "$drive_c/Tamrivo/region.txt"; }
answer_next() { echo "file $1 $2" >>"$world/server/answers"; }
requests() {  # requests [update|drivers]: how many the service server has had
  local count
  count="$(grep -c "^/${1:-update}/" "$world/server/requests.log" 2>/dev/null)" || true
  echo "${count:-0}"
}
file_is() { cmp -s "$1" "$2"; }
no_file() { ! compgen -G "$1" >/dev/null; }

# --- First start ----------------------------------------------------------------------
start_program "$app/tamrivo.exe"
box="$(wait_window "오류" 120)" || fail "no \"오류\" box on the first start"
screenshot first-start-box
region_is "서울" && fail "the region file was written before the box was dismissed"
press "$box" Return
main="$(wait_window "$main_title" 60)" || fail "no main window titled \"$main_title\""
sleep 1
screenshot main-window
region_is "서울" || fail "C:\\Tamrivo\\region.txt does not hold exactly 서울"
pass "first start: \"오류\" box, region.txt = 서울, main window \"$main_title\""

# The main window's buttons in focus order: the first has the focus at start, and the
# last ("🌐 지역 교육청 변경") is one Shift+Tab away from it; from there the fifth
# ("💾 서식 파일 다운로드" of 행동특성및종합의견) is five Tabs away.
press "$main" shift+Tab space
dialog="$(wait_window "지역 교육청 선택" 30)" || fail "the region dialog did not open"
sleep 0.5
press "$dialog" Down Tab
screenshot region-dialog
press "$dialog" space
box="$(wait_window "성공" 30)" || fail "no \"성공\" box after saving the region"
region_is "경기" || fail "region.txt does not hold exactly 경기"
press "$box" Return
wait_gone "성공" || fail "the \"성공\" box stayed"
pass "region dialog: 경기 saved"

mkdir -p "$drive_c/out"
press "$main" Tab Tab Tab Tab Tab space
dialog="$(wait_window "행동특성및종합의견 서식 파일 다운로드" 30)" || fail "the template dialog did not open"
sleep 0.5
press "$dialog" space
save="$(wait_window "서식 파일 저장 위치 선택" 30)" || fail "no save dialog for the template"
sleep 1
screenshot save-dialog
press "$save" ctrl+a
xdotool type --delay 40 'C:\out\template.xlsx'
press "$save" Return
box="$(wait_window "완료" 60)" || fail "no \"완료\" box after the template download"
file_is "$drive_c/out/template.xlsx" "$root/resources/templates/(서식)AI 문장 생성.xlsx" ||
  fail "the downloaded template differs from the shipped one"
press "$box" Return
pass "template download: byte-identical file, \"완료\" box"
stop_programs

# --- Self-update ----------------------------------------------------------------------
# A new version under the running executable's own name: the running one steps aside,
# the new one takes its place, is started with --delete-old and deletes the old one.
before="$(requests)"
answer_next "$versions/signed.exe" tamrivo.exe
start_program "$app/tamrivo.exe"
wait_window "$main_title" 120 >/dev/null || fail "no main window after the update"
wait_until 30 no_file "$app/tamrivo.exe.old-*" || fail "the old version was not deleted"
file_is "$app/tamrivo.exe" "$versions/signed.exe" || fail "the new version is not in the old one's place"
[ "$(($(requests) - before))" -eq 2 ] || fail "the new version did not ask the server in its turn"
no_file "$app/.tamrivo-update-*" || fail "the download folder was left behind"
pass "update: same-named signed version verified, started with --delete-old, old file gone"
stop_programs

# Refused versions: deleted, and the running version goes on.
for refused in tampered untrusted; do
  before="$(requests)"
  answer_next "$versions/$refused.exe" tamrivo_9.9.9.exe
  start_program "$app/tamrivo.exe"
  wait_window "$main_title" 120 >/dev/null || fail "no main window after a $refused download"
  [ "$(($(requests) - before))" -eq 1 ] || fail "the $refused version was started"
  no_file "$app/tamrivo_9.9.9.exe" || fail "the $refused download was kept"
  file_is "$app/tamrivo.exe" "$versions/signed.exe" || fail "the running version changed after a $refused download"
  no_file "$app/.tamrivo-update-*" || fail "the download folder was left behind"
  pass "update: $refused version refused, the running version goes on"
  stop_programs
done

# --- Installer ------------------------------------------------------------------------
timeout 180 wine "$(winepath -w "$setup" 2>/dev/null)" /S </dev/null >>"$log" 2>&1 || fail "the silent install failed"
users="$drive_c/users/$user_name"
installed="$users/AppData/Local/Programs/Tamrivo"
start_menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tamrivo.lnk"
desktop="$users/Desktop/Tamrivo.lnk"
file_is "$installed/tamrivo.exe" "$program" || fail "the installer did not put tamrivo.exe in place"
[ -f "$installed/uninstall.exe" ] || fail "no uninstaller"
[ -f "$start_menu" ] && [ -f "$desktop" ] || fail "the \"Tamrivo\" shortcuts are missing"
cp "$drive_c/Tamrivo/region.txt" "$world/region.before"
start_program "$installed/tamrivo.exe"
wait_window "$main_title" 120 >/dev/null || fail "the installed program shows no main window"
screenshot installed-program
pass "silent install: program, uninstaller and both shortcuts; the installed program starts"
stop_programs

timeout 120 wine "$(winepath -w "$installed/uninstall.exe" 2>/dev/null)" /S </dev/null >>"$log" 2>&1 \
  || fail "the silent uninstall failed"
wait_until 60 test ! -e "$installed" || fail "the uninstaller left $installed"
[ ! -e "$start_menu" ] && [ ! -e "$desktop" ] || fail "the uninstaller left the shortcuts"
file_is "$drive_c/Tamrivo/region.txt" "$world/region.before" || fail "the uninstaller touched C:\\Tamrivo"
pass "silent uninstall: program and shortcuts gone, C:\\Tamrivo left alone"

. "$root/tests/windows_app/browser_tasks.sh"
echo "Windows program under wine: all checks passed ($SECONDS s)"
