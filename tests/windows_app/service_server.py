"""Loopback service server for the Windows program under wine.

    python3 service_server.py PORT FOLDER

Each request is appended to FOLDER/requests.log. The answers to update/latest/<version>
come from FOLDER/answers, one per line, taken from the top: "file PATH NAME" sends the
file at PATH as NAME; with no line left the answer is 204 (current). drivers/ms/<version>
sends the one file in FOLDER/drivers/<version>/ under its name, or 404 without one.
"""

import http.server
import os
import sys
import threading

port, folder = int(sys.argv[1]), sys.argv[2]
answers_file = os.path.join(folder, "answers")
lock = threading.Lock()


def next_answer():
    with lock:
        try:
            with open(answers_file, encoding="utf-8") as f:
                lines = [line for line in f.read().splitlines() if line.strip()]
        except FileNotFoundError:
            lines = []
        if not lines:
            return None
        with open(answers_file, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines[1:]))
        return lines[0].split(" ", 2)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with lock, open(os.path.join(folder, "requests.log"), "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        if self.path.startswith("/drivers/ms/"):
            self.send_driver(self.path[len("/drivers/ms/"):])
            return
        if not self.path.startswith("/update/latest/"):
            self.send_error(404)
            return
        answer = next_answer()
        if answer is None:
            self.send_response(204)
            self.end_headers()
            return
        _, path, name = answer
        self.send_file(path, name)

    def send_driver(self, version):
        drivers = os.path.join(folder, "drivers", os.path.basename(version))
        names = os.listdir(drivers) if version and os.path.isdir(drivers) else []
        if len(names) != 1:
            self.send_error(404)
            return
        self.send_file(os.path.join(drivers, names[0]), names[0])

    def send_file(self, path, name):
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
