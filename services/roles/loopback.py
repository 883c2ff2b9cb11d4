"""Helpers shared by the roles (not a role itself): the loopback rule and a server thread that
records what it received as JSON lines under the state folder."""
import ipaddress
import json
import os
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
