"""The product web host (127.20.0.7:80): the default welcome page "/welcome" and the user
agreement page, both small HTML pages. Records every request (path with its query, headers) as a
JSON line in <state>/web.jsonl, so that tests can see what a browser asked for.

Scenario (optional, key "web"): {"status": 200} to answer every request with another status.
"""
import http.server
import json
import os
import socketserver
import threading

from roles.loopback import ServerThread, is_loopback

PAGES = {
    "/welcome": "<html><head><meta charset='utf-8'><title>Tavrin Orvik</title></head>"
                "<body><h1>欢迎使用 Tavrin Orvik</h1></body></html>",
    "/agreement": "<html><head><meta charset='utf-8'><title>用户协议</title></head>"
                  "<body><h1>Tavrin Orvik 用户协议</h1></body></html>",
}


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def _handler(state_dir, settings):
    log_path = os.path.join(state_dir, "web.jsonl")
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):  # quiet
            pass

        def _record(self):
            entry = {"method": self.command, "path": self.path, "headers": dict(self.headers)}
            with log_lock, open(log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")

        def do_GET(self):  # noqa: N802 - the standard handler's name
            self._record()
            status = int(settings.get("status", 200))
            page = PAGES.get(self.path.split("?", 1)[0])
            if page is None and status == 200:
                status = 404
            body = (page or "<html><body>not found</body></html>").encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)

        do_HEAD = do_GET

    return Handler


def start(config, state_dir):
    host = config["deployment"]["product_web_host"]
    if not is_loopback(host):
        raise SystemExit("web role: %s is not a loopback address" % host)
    settings = config.get("scenario", {}).get("web", {})
    return [ServerThread(_Server((host, 80), _handler(state_dir, settings)), "web %s" % host).start()]
