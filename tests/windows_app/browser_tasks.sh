# The browser tasks of the Windows program under wine; sourced by
# scripts/test-windows-app.sh, whose world, helpers and stand-ins it uses.
#
# Edge is the stand-in msedge.exe where Edge's installer puts it and registers it; the
# program takes its driver from the service server, checks its signature and starts it;
# the stand-in driver relays to Debian's chromedriver and Chromium, which reach the
# school sites on loopback only (every other host name resolves to nothing) and trust
# their test root. Two runs of the program, each a new browser session with two tasks:
#   1. at 100 %, behind a system proxy that bypasses loopback: the open-all shortcut,
#      then the behavioural-comment paste of 30 students;
#   2. at 150 % (LogPixels 144), no proxy: the paste, then the open-all shortcut.

edge_folder="$drive_c/Program Files (x86)/Microsoft/Edge/Application"
mkdir -p "$edge_folder"
cp "$build/msedge.exe" "$edge_folder/msedge.exe"
wine_reg() { timeout 60 wine reg "$@" </dev/null >>"$log" 2>&1; }
wine_reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe' /ve /f \
  /d 'C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe'
mkdir -p "$users/Documents"
cp "$world/students.xlsx" "$users/Documents/행동특성 30명.xlsx"
workbook_path="C:\\users\\$user_name\\Documents\\행동특성 30명.xlsx"

# Chromium keeps its trusted roots in the home folder's NSS database.
mkdir -p "$HOME/.pki/nssdb"
certutil -N -d "sql:$HOME/.pki/nssdb" --empty-password
certutil -A -d "sql:$HOME/.pki/nssdb" -n "Tamrivo Test Sites Root" -t "C,," -i "$pki/sites-ca.crt"

browser_arguments="--host-resolver-rules=MAP *.eduptl.kr 127.0.0.1:$sites_port, MAP *.neis.go.kr 127.0.0.1:$sites_port"
browser_arguments+=", MAP klef.*.go.kr 127.0.0.1:$edufine_port, MAP * ~NOTFOUND"
export TAMRIVO_TEST_DRIVER_RELAY="$root/tests/windows_app/driver_relay.py"
export TAMRIVO_TEST_DRIVER_STATE="$world/driver"
TAMRIVO_TEST_BROWSER_ARGS="$(printf '["%s", "--no-first-run"%s]' "$browser_arguments" \
  "$([ "$(id -u)" -eq 0 ] && echo ', "--no-sandbox"')")"
export TAMRIVO_TEST_BROWSER_ARGS
sessions="$world/driver/sessions"
profile="$users/AppData/Local/Microsoft/Edge/TamrivoProfile"
profile_argument="--user-data-dir=C:\\users\\$user_name\\AppData\\Local\\Microsoft\\Edge\\TamrivoProfile"

# The system proxy as Windows' Internet settings keep it, with loopback bypassed.
set_proxy() {
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
  local server="127.0.0.1:$proxy_port" bypass="127.0.0.1;localhost;<local>"
  wine_reg add "$key" /v ProxyEnable /t REG_DWORD /d 1 /f
  wine_reg add "$key" /v ProxyServer /d "$server" /f
  wine_reg add "$key" /v ProxyOverride /d "$bypass" /f
  wine_reg add "$key\\Connections" /v DefaultConnectionSettings /t REG_BINARY /f /d "$(
    python3 -c 'import struct, sys
texts = [t.encode() for t in sys.argv[1:]] + [b""]
print((struct.pack("<III", 0x46, 2, 3) + b"".join(struct.pack("<I", len(t)) + t for t in texts)
       + bytes(32)).hex())' "$server" "$bypass")"
}
clear_proxy() {
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
  wine_reg add "$key" /v ProxyEnable /t REG_DWORD /d 0 /f
  wine_reg delete "$key\\Connections" /v DefaultConnectionSettings /f
}
set_dpi() {  # set_dpi <dots per inch>
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f
  wine_reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f
}

# The text of a message box: Ctrl+C copies a box's title, text and buttons on Windows.
box_text() {  # box_text <window id>
  printf '' | xclip -selection clipboard
  press "$1" ctrl+c
  sleep 0.5
  timeout 10 xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}
# The copy is the title, the text and the buttons, each part between lines of dashes.
box_part() { awk -v part="$1" '/^-+$/ { n++; next } n == part' "$world/box.txt"; }
done_text="$(printf '자동화 작업을 완료하였습니다.\n이제 여러분이 직접 작업해도 좋습니다.')"
# wait_task_done <what> <screenshot name or "">: the "작업 완료" box with its text, closed.
wait_task_done() {
  local box
  box="$(wait_window "작업 완료" 240)" || fail "no \"작업 완료\" box after $1"
  sleep 1
  [ -z "$2" ] || screenshot "$2"
  box_text "$box" >"$world/box.txt"
  [ "$(box_part 1)" = "작업 완료" ] && [ "$(box_part 2)" = "$done_text" ] ||
    fail "the \"작업 완료\" box of $1 reads: $(cat "$world/box.txt")"
  press "$box" Return
  wait_gone "작업 완료" || fail "the \"작업 완료\" box of $1 stayed"
}

# The main window's big button (the open-all shortcut) is first in focus order and has
# the focus at start; the behavioural comments' "📋 NEIS 붙여넣기" is six Tabs further on.
to_paste=(Tab Tab Tab Tab Tab Tab)
back_from_paste=(shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab)
open_all() {  # open_all <main window id> [keys to the button]
  press "$@" space
  wait_task_done "the open-all shortcut" ""
  local titles
  titles="$(/usr/bin/python3 "$root/tests/windows_app/class_grid.py" titles "$sessions")"
  for title in "업무포털 메인" "에듀파인" "4세대 나이스 시스템"; do
    grep -qx "$title" <<<"$titles" || fail "no \"$title\" tab after the open-all shortcut: $titles"
  done
}
# The program's window that opens over the main window (the paste's file chooser).
wait_other_window() {  # wait_other_window <main window id> <seconds>: prints its id once visible
  local deadline=$((SECONDS + $2)) id
  while [ "$SECONDS" -lt "$deadline" ]; do
    for id in $(xdotool search --onlyvisible --class '^tamrivo\.exe$' 2>/dev/null || true); do
      [ "$id" != "$1" ] && { echo "$id"; return 0; }
    done
    sleep 0.3
  done
  return 1
}
paste_comments() {  # paste_comments <main window id> <screenshot name>
  press "$1" "${to_paste[@]}" space
  local chooser
  chooser="$(wait_other_window "$1" 120)" || fail "no file chooser for the paste"
  sleep 1
  press "$chooser" ctrl+a
  xdotool type --delay 40 "$workbook_path"
  press "$chooser" Return
  wait_task_done "the paste of 30 students" "$2"
  /usr/bin/python3 "$root/tests/windows_app/class_grid.py" check "$sessions" "$world/expected.json" ||
    fail "the NEIS grid does not hold the workbook's texts after the paste"
}
session_count() { grep -c . "$sessions" 2>/dev/null || true; }
# Ends the run's programs, and checks that no browser on the profile outlives them.
end_run() {
  stop_programs
  stop_drivers
  wait_until 10 eval '! pgrep -f -- "--user-data-dir=$profile" >/dev/null' ||
    fail "a browser on the profile outlived its driver"
}

# --- At 100 %, behind the proxy -------------------------------------------------------
cp "$program" "$app/tamrivo.exe"
set_proxy
start_program "$app/tamrivo.exe"
main="$(wait_window "$main_title" 120)" || fail "no main window for the browser tasks"
sleep 1
screenshot main-window-100
open_all "$main"
[ "$(session_count)" = 1 ] || fail "the open-all shortcut did not start exactly one browser session"
grep -qF "$(printf '%s' "\"ms:edgeOptions\": {\"args\": [\"${profile_argument//\\/\\\\}\"]}")" "$sessions" ||
  fail "the new session did not ask for Edge with the profile folder alone: $(cat "$sessions")"
grep -qF '"browserName": "MicrosoftEdge"' "$sessions" || fail "the new session did not ask for MicrosoftEdge"
[ -d "$profile/Default" ] || fail "the browser profile is not in $profile"
file_is "$drive_c/Tamrivo/drivers/$driver_name" "$versions/$driver_name" ||
  fail "the server's driver is not stored as C:\\Tamrivo\\drivers\\$driver_name"
[ "$(requests drivers)" = 1 ] || fail "the driver was not asked for exactly once"
grep -q "^goe.neis.go.kr /cmc_fcm_lg01_000.do?data=A\{232\}$" "$world/sites/requests.log" || fail "NEIS was not opened with the entry token"
pass "open-all shortcut: Edge $browser_version found, signed driver from the server, work portal logged in, 에듀파인 and NEIS tabs"

paste_comments "$main" paste-done-100
[ "$(session_count)" = 1 ] || fail "the paste did not run in the open-all shortcut's session"
[ ! -s "$world/sites/proxy.log" ] || fail "requests went to the system proxy: $(cat "$world/sites/proxy.log")"
pass "behavioural-comment paste: 30 rows typed and saved in the same session; the proxy stayed unused"
end_run

# --- At 150 %, no proxy ---------------------------------------------------------------
clear_proxy
set_dpi 144
start_program "$app/tamrivo.exe"
main="$(wait_window "$main_title" 120)" || fail "no main window at 150 %"
sleep 1
screenshot main-window-150
paste_comments "$main" paste-done-150
[ "$(session_count)" = 2 ] || fail "the new run did not start its own browser session"
[ "$(requests drivers)" = 1 ] || fail "the stored driver was not used: the server was asked again"
open_all "$main" "${back_from_paste[@]}"
[ "$(session_count)" = 2 ] || fail "the open-all shortcut did not run in the paste's session"
pass "150 %: the paste with the stored driver, then the open-all shortcut in the same session"
end_run
