"""The school sites for the browser tasks under wine, on loopback.

    python3 school_sites.py HTTPS_PORT HTTP_PORT PROXY_PORT CERT KEY FOLDER

HTTPS_PORT serves the work portal and NEIS with the certificate CERT (the browser maps
their host names here): the portal's main page sends a browser that has not logged in
to the login page, whose certificate step ends in /login_done; NEIS is the project's
grid test page (tests/fixtures/neis), set up with FOLDER/neis-setup.json. HTTP_PORT
serves 에듀파인. Each request is appended to FOLDER/requests.log as "<host> <path>".
PROXY_PORT is a proxy that no request should reach: each connection to it is appended
to FOLDER/proxy.log and answered 502.
"""

import http.server
import os
import ssl
import sys
import threading

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "fixtures")
https_port, http_port, proxy_port = (int(p) for p in sys.argv[1:4])
cert, key, folder = sys.argv[4:7]
lock = threading.Lock()
logged_in = threading.Event()


def append(name, line):
    with lock, open(os.path.join(folder, name), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def fixture(*parts):
    with open(os.path.join(fixtures, *parts), encoding="utf-8") as f:
        return f.read()


def neis_page():
    with open(os.path.join(folder, "neis-setup.json"), encoding="utf-8") as f:
        setup = f.read()
    page = fixture("neis", "neis.html")
    return page.replace('<script src="neis.js"></script>',
                        f'<script src="neis.js"></script>\n<script>neisSetup({setup});</script>')


class Sites(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        append("requests.log", f"{self.headers.get('Host', '')} {self.path}")
        path = self.path.split("?", 1)[0]
        if self.server.server_port == http_port:
            return self.page(fixture("portal", "edufine.html"))
        if path == "/bpm_man_mn00_001.do":
            if logged_in.is_set():
                return self.page(fixture("portal", "main.html"))
            return self.redirect("/bpm_lgn_lg00_001.do")
        if path == "/bpm_lgn_lg00_001.do":
            return self.page(fixture("portal", "login.html"))
        if path == "/login_done":
            logged_in.set()
            return self.redirect("/bpm_man_mn00_001.do")
        if path == "/cmc_fcm_lg01_000.do":
            return self.page(neis_page())
        if path == "/neis.js":
            return self.page(fixture("neis", "neis.js"), "text/javascript; charset=utf-8")
        self.send_error(404)

    def page(self, text, content_type="text/html; charset=utf-8"):
        body = text.encode()
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class Proxy(http.server.BaseHTTPRequestHandler):
    def refuse(self):
        append("proxy.log", f"{self.command} {self.path}")
        self.send_error(502)

    do_GET = do_POST = do_CONNECT = do_DELETE = refuse

    def log_message(self, *args):
        pass


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


https = http.server.ThreadingHTTPServer(("127.0.0.1", https_port), Sites)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
https.socket = context.wrap_socket(https.socket, server_side=True)
serve(https)
serve(http.server.ThreadingHTTPServer(("127.0.0.1", proxy_port), Proxy))
http.server.ThreadingHTTPServer(("127.0.0.1", http_port), Sites).serve_forever()
