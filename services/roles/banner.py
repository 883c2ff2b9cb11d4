"""Banner role: the animated pictures of the progress page's banner.

Listens on <product_web_host>:8080 of deploy/local.json (127.20.0.7:8080; port 80 of that host
belongs to the web role) and answers GET and HEAD:

  /banner/<name>   the file <name> of ui/skin/banner/ (tavrin_banner.gif: 600 x 300, 8 frames of
                   120 ms), as image/gif
  anything else    404

The gateway role names the picture in its installer configuration reply ("gif_url"); point it
here with a gateway scenario such as
  {"installer_config": {"gif_url": "http://127.20.0.7:8080/banner/tavrin_banner.gif"}}

Scenario (optional, key "banner" of run.py's --scenario file, replaced while running by
<state>/banner_scenario.json when that file exists, read again before every request):
  "status": code            answer every request with this status and an empty body
  "files": {PATH: FILE}     extra pictures by request path; FILE is a path on this machine
                            (relative paths are taken in the state folder)

Record: every request is appended as one JSON line to <state>/banner_requests.jsonl:
  {"time", "method", "path", "status", "bytes"}

Nothing here talks to any address outside 127.0.0.0/8.
"""
import http.server
import json
import os
import socketserver
import sys
import threading
import time

from roles.loopback import ServerThread, is_loopback

PORT = 8080
HERE = os.path.dirname(os.path.abspath(__file__))
BANNER_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "ui", "skin", "banner"))
PREFIX = "/banner/"


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def _scenario(state_dir, start):
    path = os.path.join(state_dir, "banner_scenario.json")
    if not os.path.exists(path):
        return start
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as error:
        print("banner role: ignoring %s: %s" % (path, error), file=sys.stderr)
        return start


def _resolve(state_dir, scenario, request_path):
    """The file to send for a request path, or None."""
    files = scenario.get("files", {})
    if request_path in files:
        name = files[request_path]
        return name if os.path.isabs(name) else os.path.join(state_dir, name)
    if request_path.startswith(PREFIX):
        name = request_path[len(PREFIX):]
        # Only plain file names of the banner folder: no separators, no parent references.
        if name and "/" not in name and "\\" not in name and name not in (".", ".."):
            candidate = os.path.join(BANNER_DIR, name)
            if os.path.isfile(candidate):
                return candidate
    return None


def _handler(state_dir, start_scenario):
    log_path = os.path.join(state_dir, "banner_requests.jsonl")
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):  # quiet
            pass

        def _answer(self, with_body):
            scenario = _scenario(state_dir, start_scenario)
            path = self.path.split("?", 1)[0]
            body = b""
            status = scenario.get("status")
            if status is None:
                found = _resolve(state_dir, scenario, path)
                status = 200 if found else 404
                if found:
                    with open(found, "rb") as f:
                        body = f.read()
            status = int(status)
            if status != 200:
                body = b""
            self.send_response(status)
            self.send_header("Content-Type", "image/gif" if body else "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if with_body:
                self.wfile.write(body)
            entry = {"time": time.time(), "method": self.command, "path": self.path,
                     "status": status, "bytes": len(body) if with_body else 0}
            with log_lock, open(log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

        def do_GET(self):  # noqa: N802 - the standard handler's name
            self._answer(True)

        def do_HEAD(self):  # noqa: N802
            self._answer(False)

    return Handler


def start(config, state_dir):
    host = config["deployment"]["product_web_host"]
    if not is_loopback(host):
        raise SystemExit("banner role: %s is not a loopback address" % host)
    start_scenario = config.get("scenario", {}).get("banner", {})
    return [ServerThread(_Server((host, PORT), _handler(state_dir, start_scenario)),
                         "banner %s" % host).start()]
