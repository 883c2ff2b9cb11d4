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
import socket
import threading

from roles.loopback import RecordingServer, is_loopback as _loopback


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


class ConnectProxy(RecordingServer):
    def __init__(self, address, settings, state_dir):
        super().__init__(state_dir, "proxy.jsonl")
        host, port = address.rsplit(":", 1)
        if not _loopback(host):
            raise ValueError(f"proxy address {address} is outside 127.0.0.0/8")
        self.mode = settings.get("mode", "accept")
        self.by_target = settings.get("by_target", {})
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, int(port)))
        self.host = host
        self.sock.listen(16)
        self.sock.settimeout(0.2)
        self.start_thread()

    def serve_once(self):
        try:
            conn, _ = self.sock.accept()
        except socket.timeout:
            return True
        except OSError:
            return False
        threading.Thread(target=self._serve, args=(conn,), daemon=True).start()
        return True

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
        self.record({"request": request.decode("latin-1"), "mode": mode})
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
            # Tunnels leave from the proxy's own address, so that a test can tell them apart
            # from direct connections (and refuse only those).
            upstream = socket.create_connection((host, int(port)), timeout=5, source_address=(self.host, 0))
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
