"""Helpers shared by the roles (not a role itself): the loopback rule and a server thread that
records what it received as JSON lines under the state folder."""
import ipaddress
import json
import os
import socketserver
import threading

LOOPBACK = ipaddress.IPv4Network("127.0.0.0/8")


def is_loopback(text):
    """True for a dotted IPv4 address inside 127.0.0.0/8."""
    try:
        return ipaddress.IPv4Address(text) in LOOPBACK
    except ValueError:
        return False


class RecordingServer:
    """Runs `self.serve_once()` on a thread until stop(); `record()` appends a JSON line to
    <state>/<log_name>. Subclasses open their socket with a short time-out (so that the loop
    notices stop) and set `self.sock` before calling `start_thread()`."""

    def __init__(self, state_dir, log_name):
        self.log_path = os.path.join(state_dir, log_name)
        self.log_lock = threading.Lock()
        self.running = True
        self.sock = None
        self.thread = None

    def start_thread(self):
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def stop(self):
        self.running = False
        if self.thread:
            self.thread.join(timeout=2)
        if self.sock:
            self.sock.close()

    def record(self, entry):
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def _loop(self):
        while self.running:
            if not self.serve_once():
                return

    def serve_once(self):
        """Handles at most one arrival; False ends the loop."""
        raise NotImplementedError


MAX_HEADER_BYTES = 65536


class ThreadedTcpServer(socketserver.ThreadingTCPServer):
    """A TCP server with one daemon thread per connection that may rebind at once."""
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = 64


class ServerThread:
    """Serves `server` (any socketserver server) on a daemon thread named `name`; stop() shuts
    it down and closes its socket. Roles return these from start()."""

    def __init__(self, server, name, poll_interval=0.5):
        self.server = server
        self._thread = threading.Thread(target=server.serve_forever, args=(poll_interval,),
                                        daemon=True, name=name)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def read_request_head(stream, limit=MAX_HEADER_BYTES):
    """The request line and header lines of an HTTP request (latin-1 texts, line ends removed),
    or None when the client sent nothing complete within `limit` bytes."""
    lines = []
    total = 0
    while True:
        line = stream.readline(limit + 1)
        total += len(line)
        if not line or total > limit:
            return None
        if line in (b"\r\n", b"\n"):
            break
        lines.append(line.rstrip(b"\r\n").decode("latin-1"))
    return lines


def split_request_head(lines, lower_names=False):
    """(method, target, version, headers) of the lines read_request_head returned."""
    method, target, version = (lines[0].split(" ", 2) + ["", ""])[:3]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        name = name.strip()
        headers[name.lower() if lower_names else name] = value.strip()
    return method, target, version, headers


def json_reply(status, body):
    """A whole HTTP/1.1 reply carrying `body` (bytes) as JSON, closing the connection."""
    head = "HTTP/1.1 %d %s\r\nContent-Type: application/json;charset=UTF-8\r\n" \
           "Content-Length: %d\r\nConnection: close\r\n\r\n" % (
               status, "OK" if status == 200 else "Status", len(body))
    return head.encode("latin-1") + body
