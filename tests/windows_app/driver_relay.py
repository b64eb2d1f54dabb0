"""Loopback relay between the Windows program under wine and Debian's chromedriver.

    python3 driver_relay.py --port=PORT [other driver arguments]

The stand-in msedgedriver.exe starts it with the driver's arguments. It starts
chromedriver on a port of its own with the other arguments, listens on PORT, and
passes every WebDriver request and answer through unchanged, except where Edge's
driver speaks differently from chromedriver, in the new-session request:
  - browserName "MicrosoftEdge" becomes "chrome", "ms:edgeOptions" "goog:chromeOptions";
  - the browser is Debian's Chromium, with the test's own arguments added
    (TAMRIVO_TEST_BROWSER_ARGS, a JSON list: host mapping to loopback, no sandbox);
  - a "--user-data-dir=C:\\..." argument names the same folder of the wine prefix.

TAMRIVO_TEST_DRIVER_STATE names a folder where it appends, one line each:
  pids      "<relay pid> <chromedriver pid>" (chromedriver leads its process group)
  sessions  {"asked": <capabilities as sent>, "session": <id>, "driver": <url>}
"""

import http.client
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import time

state = os.environ["TAMRIVO_TEST_DRIVER_STATE"]
drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
extra_browser_args = json.loads(os.environ.get("TAMRIVO_TEST_BROWSER_ARGS", "[]"))
lock = threading.Lock()


def append(name, line):
    with lock, open(os.path.join(state, name), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def linux_path(windows_path):
    if not windows_path[:3].upper() == "C:\\":
        raise ValueError("not a path on drive C: " + windows_path)
    return os.path.join(drive_c, *[part for part in windows_path[3:].split("\\") if part])


def browser_argument(argument):
    prefix = "--user-data-dir="
    if argument.startswith(prefix):
        return prefix + linux_path(argument[len(prefix):])
    return argument


def chromium_capabilities(capabilities):
    translated = dict(capabilities)
    if translated.get("browserName") == "MicrosoftEdge":
        translated["browserName"] = "chrome"
    if "ms:edgeOptions" in translated:
        options = dict(translated.pop("ms:edgeOptions"))
        options["args"] = [browser_argument(a) for a in options.get("args", [])] + extra_browser_args
        options["binary"] = "/usr/bin/chromium"
        translated["goog:chromeOptions"] = options
    return translated


def new_session_body(body):
    asked = json.loads(body)
    capabilities = asked.get("capabilities", {})
    translated = dict(asked)
    translated["capabilities"] = {
        "alwaysMatch": chromium_capabilities(capabilities.get("alwaysMatch", {})),
        "firstMatch": [chromium_capabilities(c) for c in capabilities.get("firstMatch", [{}])],
    }
    return asked, json.dumps(translated).encode()


def start_driver(arguments):
    port = free_port()
    log = open(os.path.join(state, "chromedriver.log"), "ab")
    driver = subprocess.Popen(
        ["/usr/bin/chromedriver", f"--port={port}"] + arguments,
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    append("pids", f"{os.getpid()} {driver.pid}")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return port
        except OSError:
            time.sleep(0.1)
    raise SystemExit("chromedriver did not answer")


class Relay(http.server.BaseHTTPRequestHandler):
    def relay(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        asked = None
        if self.command == "POST" and self.path == "/session":
            asked, body = new_session_body(body)
        connection = http.client.HTTPConnection("127.0.0.1", driver_port, timeout=600)
        headers = {"Content-Type": "application/json; charset=utf-8"} if body else {}
        connection.request(self.command, self.path, body=body or None, headers=headers)
        answer = connection.getresponse()
        reply = answer.read()
        if asked is not None:
            session = json.loads(reply).get("value", {}).get("sessionId")
            append("sessions", json.dumps(
                {"asked": asked["capabilities"], "session": session,
                 "driver": f"http://127.0.0.1:{driver_port}"}, ensure_ascii=False))
        self.send_response(answer.status)
        self.send_header("Content-Type", answer.getheader("Content-Type", "application/json"))
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = do_POST = do_DELETE = relay

    def log_message(self, *args):
        pass


listen_port = None
passed_on = []
for argument in sys.argv[1:]:
    if argument.startswith("--port="):
        listen_port = int(argument[len("--port="):])
    else:
        passed_on.append(argument)
if listen_port is None:
    raise SystemExit("no --port given")
driver_port = start_driver(passed_on)
http.server.ThreadingHTTPServer(("127.0.0.1", listen_port), Relay).serve_forever()
