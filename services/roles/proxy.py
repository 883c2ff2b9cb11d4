"""HTTP "CONNECT" proxy role at the deployment's test proxy address (127.20.0.8:3128).

Scenario key "proxy" (all optional):
  "address":   "host:port" to listen on (default: deploy/local.json "test_proxy")
  "mode":      what a CONNECT meets by default:
               "accept"  200, then the bytes are relayed both ways (the default)
               "deny407" 407 Proxy Authentication Required
               "silent"  no answer; the connection is held open until the client goes
               "close"   the connection is closed without an answer
  "by_target": {"host:port": mode} overrides the mode for one tunnel target
Tunnels only reach 127.0.0.0/8 targets given as dotted addresses (others get 403). Every request
is appended to <state>/proxy.jsonl as {"request", "mode"}.
"""
import ipaddress
import json
import os
import socket
import threading

_LOOPBACK = ipaddress.IPv4Network("127.0.0.0/8")


def _loopback(host):
    try:
        return ipaddress.IPv4Address(host) in _LOOPBACK
    except ValueError:
        return False


def _relay(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class ConnectProxy:
    def __init__(self, address, settings, state_dir):
        host, port = address.rsplit(":", 1)
        if not _loopback(host):
            raise ValueError(f"proxy address {address} is outside 127.0.0.0/8")
        self.mode = settings.get("mode", "accept")
        self.by_target = settings.get("by_target", {})
        self.log_path = os.path.join(state_dir, "proxy.jsonl")
        self.log_lock = threading.Lock()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, int(port)))
        self.listener.listen(16)
        self.listener.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def stop(self):
        self.running = False
        self.thread.join(timeout=2)
        self.listener.close()

    def _loop(self):
        while self.running:
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _log(self, entry):
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def _serve(self, conn):
        conn.settimeout(10)
        request = b""
        try:
            while b"\r\n\r\n" not in request and len(request) < 8192:
                data = conn.recv(1)
                if not data:
                    break
                request += data
        except OSError:
            conn.close()
            return
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        target = parts[1] if len(parts) >= 3 and parts[0] == "CONNECT" else ""
        mode = self.by_target.get(target, self.mode) if target else "not_connect"
        self._log({"request": request.decode("latin-1"), "mode": mode})
        try:
            if mode == "not_connect":
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            elif mode == "deny407":
                conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"tavrin\"\r\nContent-Length: 0\r\n\r\n")
            elif mode == "silent":
                conn.settimeout(0.2)
                while self.running:
                    try:
                        if not conn.recv(1024):
                            break
                    except socket.timeout:
                        continue
            elif mode == "accept":
                self._tunnel(conn, target)
                return
        except OSError:
            pass
        conn.close()

    def _tunnel(self, conn, target):
        host, _, port = target.rpartition(":")
        if not _loopback(host) or not port.isdigit():
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            conn.close()
            return
        try:
            upstream = socket.create_connection((host, int(port)), timeout=5)
        except OSError:
            conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            conn.close()
            return
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        conn.settimeout(None)
        upstream.settimeout(None)
        back = threading.Thread(target=_relay, args=(upstream, conn), daemon=True)
        back.start()
        _relay(conn, upstream)
        back.join(timeout=10)
        conn.close()
        upstream.close()


def start(config, state_dir):
    settings = config.get("scenario", {}).get("proxy", {})
    address = settings.get("address", config["deployment"]["test_proxy"])
    return [ConnectProxy(address, settings, state_dir)]
