"""CDN role: the maker's package CDN, with fault injection for the download tests.

Listens on <cdn_host>:80 of deploy/local.json (127.20.0.3) and on the mirror address
127.20.0.30:8080 (a second host and port for redirects to "another host"). Answers HEAD and GET
(with or without "Range: bytes=first-last") for the package files of the scenario; any other
path gets 404.

Scenario
--------
The scenario is a JSON object. It starts as the "cdn" member of run.py's --scenario file (or
DEFAULT_SCENARIO below) and is replaced while running by the file <state>/cdn_scenario.json
whenever that file exists: it is read again before every request, so a test changes the CDN's
behaviour by writing that file (write a temporary file and rename it over). A file that does
not parse is reported on stderr and the previous scenario stays. Deleting the file goes back to
the start scenario. Every change resets the rules' counters.

Members (all optional):

  "files": {PATH: FILE}   the packages, by request path (without query string)
      FILE: {"size": bytes, "seed": any text or number}  generated content (deterministic: the
                                                          same size and seed give the same bytes)
            {"file": "path"}                              the bytes of a file on this machine; a
                                                          relative path is taken in the state
                                                          folder (where a test can write it)
            "disposition": a Content-Disposition value sent with HEAD and GET replies
            "etag", "last_modified": validators sent as "ETag:" and "Last-Modified:" with HEAD
                                     and GET replies (none when absent). A GET whose "If-Range"
                                     value is neither of them gets the whole file (200), as
                                     HTTP says a changed file must be sent.
  "rules": [RULE, ...]    fault injection, first matching rule wins

  RULE: {"match": MATCH, "times": N (optional: only the first N matching requests since the
         scenario changed), ACTION members...}
  MATCH (all optional, all must hold): "method" ("HEAD"/"GET"), "path", "server"
        ("127.20.0.3:80"), "range_start" (first byte of the Range header; -1 = no Range),
        "range_from" (first byte at or after this), "range_to" (first byte at or before this)
  ACTIONS (combinable):
    "close_before_reply": true   read the request, then close without a reply
    "status": code               reply with this status and a short body, no package bytes
    "redirect": URL, "redirect_status": 302 (default)   reply 3xx with "Location: URL"
    "location_lines": [..]       extra raw "Location:" values (several lines in one reply)
    "ignore_range": true         answer 200 with the whole file whatever the Range
    "content_length": n          send this Content-Length instead of the true one
    "extra_bytes": n             send n bytes beyond the asked range (the file's next bytes,
                                 then filler)
    "drop_after": n              close after n bytes of the whole reply (head included)
    "drop_after_body": n         close after n body bytes
    "stall_after_body": n, "stall_s": s   after n body bytes go silent for s seconds, then close
    "rate": bytes per second     cap this connection's sending rate
    "header_pad": n              add an "X-Pad" header of n bytes (long heads)
    "head_in_pieces": n          send the head in pieces of n bytes, 20 ms apart
    "no_content_length": true    leave the Content-Length line out

Record
------
Every request is appended, after it was answered, as one JSON line to <state>/cdn_requests.jsonl:
  {"time", "server": "127.20.0.3:80", "client", "method", "path", "head": the raw request head,
   "range": [first, last] or null, "status", "body_bytes": body bytes sent, "rule": index of the
   rule applied or null, "if_range": the request's If-Range value (only when it had one)}
and whenever a scenario is loaded, <state>/cdn_files.json lists {PATH: {"size", "md5"}} of its
files, so a test knows what a correct download holds.

Nothing here talks to any address outside 127.0.0.0/8.
"""
import copy
import hashlib
import json
import os
import socket
import socketserver
import sys
import threading
import time

from roles.loopback import ServerThread, ThreadedTcpServer, is_loopback

MIRROR = ("127.20.0.30", 8080)
MAX_HEAD_BYTES = 65536
SEND_PIECE = 65536

FALLBACK_64 = "/application/soft_package/pc/52806034/software/64bit/install.exe"
FALLBACK_32 = "/application/soft_package/pc/52806034/software/32bit/install.exe"

DEFAULT_SCENARIO = {
    "files": {
        "/download/TavrinOrvik_1.2.0.5.exe": {"size": 4194304, "seed": "TavrinOrvik_1.2.0.5"},
        FALLBACK_64: {"size": 4194304, "seed": "fallback64"},
        FALLBACK_32: {"size": 4194304, "seed": "fallback32"},
    },
    "rules": [],
}


def generate(size, seed):
    """Deterministic bytes: SHA-256 blocks of (seed, block number)."""
    out = bytearray()
    block = 0
    prefix = str(seed).encode("utf-8") + b"\0"
    while len(out) < size:
        out += hashlib.sha256(prefix + block.to_bytes(8, "little")).digest()
        block += 1
    return bytes(out[:size])


class Scenario:
    """The scenario in force with its files' bytes and the rules' counters."""

    def __init__(self, start, state_dir):
        self._start = start
        self._state_dir = state_dir
        self._path = os.path.join(state_dir, "cdn_scenario.json")
        self._files_path = os.path.join(state_dir, "cdn_files.json")
        self._lock = threading.Lock()
        self._digest = object()
        self._current = None
        self._files = {}
        self._counts = {}
        self._cache = {}
        with self._lock:
            self._refresh()

    def take(self, method, path, server, range_first):
        """(files, rule index or None, rule) for one request."""
        with self._lock:
            self._refresh()
            rules = self._current.get("rules") or []
            for index, rule in enumerate(rules):
                if not _matches(rule.get("match") or {}, method, path, server, range_first):
                    continue
                used = self._counts.get(index, 0)
                if "times" in rule and used >= int(rule["times"]):
                    continue
                self._counts[index] = used + 1
                return self._files, index, copy.deepcopy(rule)
            return self._files, None, {}

    def _refresh(self):
        try:
            with open(self._path, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            raw = None
        except OSError as error:
            print("cdn: cannot read %s: %s" % (self._path, error), file=sys.stderr)
            return
        digest = hashlib.sha256(raw).hexdigest() if raw is not None else None
        if digest == self._digest:
            return
        try:
            loaded = self._start if raw is None else json.loads(raw.decode("utf-8"))
            if not isinstance(loaded, dict):
                raise ValueError("the scenario is not a JSON object")
            files = self._load_files(loaded)
        except (ValueError, OSError) as error:
            print("cdn: %s ignored: %s" % (self._path, error), file=sys.stderr)
            return
        self._digest = digest
        self._current = loaded
        self._files = files
        self._counts = {}
        listing = {path: {"size": len(entry["bytes"]), "md5": entry["md5"]}
                   for path, entry in files.items()}
        temporary = self._files_path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(listing, f, indent=1, sort_keys=True)
        os.replace(temporary, self._files_path)

    def _load_files(self, scenario):
        files = {}
        for path, spec in (scenario.get("files") or {}).items():
            if "file" in spec:
                name = os.path.join(self._state_dir, spec["file"])
                key = ("file", name, os.path.getmtime(name), os.path.getsize(name))
            else:
                key = ("gen", int(spec.get("size", 0)), str(spec.get("seed", "")))
            if key not in self._cache:
                if key[0] == "file":
                    with open(key[1], "rb") as f:
                        data = f.read()
                else:
                    data = generate(key[1], key[2])
                self._cache[key] = {"bytes": data, "md5": hashlib.md5(data).hexdigest()}
            entry = dict(self._cache[key])
            entry["disposition"] = spec.get("disposition")
            entry["etag"] = spec.get("etag")
            entry["last_modified"] = spec.get("last_modified")
            files[path] = entry
        return files


def _matches(match, method, path, server, range_first):
    if "method" in match and match["method"] != method:
        return False
    if "path" in match and match["path"] != path:
        return False
    if "server" in match and match["server"] != server:
        return False
    first = -1 if range_first is None else range_first
    if "range_start" in match and int(match["range_start"]) != first:
        return False
    if "range_from" in match and first < int(match["range_from"]):
        return False
    if "range_to" in match and first > int(match["range_to"]):
        return False
    return True


class RequestLog:
    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def write(self, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self._lock, open(self._path, "a", encoding="utf-8") as f:
            f.write(line)


def read_head(sock):
    """The raw request head up to its empty line, or None."""
    data = b""
    while b"\r\n\r\n" not in data:
        if len(data) > MAX_HEAD_BYTES:
            return None
        piece = sock.recv(4096)
        if not piece:
            return None
        data += piece
    return data[:data.index(b"\r\n\r\n") + 4].decode("latin-1")


def parse_range(headers, size):
    """(first, last) of a "bytes=first-last" Range, or None without one."""
    value = headers.get("range")
    if value is None:
        return None
    value = value.strip()
    if not value.startswith("bytes="):
        return None
    first_text, _, last_text = value[6:].partition("-")
    try:
        first = int(first_text)
        last = int(last_text) if last_text.strip() else size - 1
    except ValueError:
        return None
    return first, last


class Sender:
    """Sends a reply while applying the connection's drop, stall and rate actions."""

    def __init__(self, sock, rule):
        self.sock = sock
        self.sent = 0            # bytes of the whole reply
        self.body_sent = 0
        self.rate = float(rule.get("rate", 0) or 0)
        self.drop_after = rule.get("drop_after")
        self.drop_after_body = rule.get("drop_after_body")
        self.stall_after_body = rule.get("stall_after_body")
        self.stall_s = float(rule.get("stall_s", 0) or 0)
        self.started = time.monotonic()

    def head(self, data, piece=0):
        if piece:
            for at in range(0, len(data), piece):
                if not self._send(data[at:at + piece], body=False):
                    return False
                time.sleep(0.02)
            return True
        return self._send(data, body=False)

    def body(self, data):
        view = memoryview(data)
        at = 0
        while at < len(view):
            limit = len(view) - at
            if self.rate:
                limit = min(limit, max(1, int(self.rate / 20)))
            limit = min(limit, SEND_PIECE)
            if not self._send(view[at:at + limit], body=True):
                return False
            at += limit
            if self.rate:
                ahead = self.body_sent / self.rate - (time.monotonic() - self.started)
                if ahead > 0:
                    time.sleep(ahead)
        return True

    def _send(self, data, body):
        cut = len(data)
        stop = False
        if self.drop_after is not None and self.sent + cut >= int(self.drop_after):
            cut = max(0, int(self.drop_after) - self.sent)
            stop = True
        if body and self.drop_after_body is not None and \
                self.body_sent + cut >= int(self.drop_after_body):
            cut = min(cut, max(0, int(self.drop_after_body) - self.body_sent))
            stop = True
        stall = False
        if body and self.stall_after_body is not None and \
                self.body_sent + cut >= int(self.stall_after_body):
            cut = min(cut, max(0, int(self.stall_after_body) - self.body_sent))
            stall = True
        try:
            if cut:
                self.sock.sendall(data[:cut])
        except OSError:
            return False
        self.sent += cut
        if body:
            self.body_sent += cut
        if stall:
            time.sleep(self.stall_s)
            return False
        return not stop


def make_handler(server_name, scenario, log):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            sock = self.request
            sock.settimeout(30)
            client = "%s:%d" % self.client_address
            try:
                self._serve(sock, client)
            except OSError:
                pass

        def _serve(self, sock, client):
            head = read_head(sock)
            if head is None:
                return
            lines = head.split("\r\n")
            method, target, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
            path = target.split("?", 1)[0]
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    name, _, value = line.partition(":")
                    headers[name.strip().lower()] = value.strip()
            probe = parse_range(headers, 1 << 62)
            files, index, rule = scenario.take(method, path, server_name,
                                               probe[0] if probe else None)
            entry = {"time": time.time(), "server": server_name, "client": client,
                     "method": method, "path": path, "head": head, "range": None,
                     "status": None, "body_bytes": 0, "rule": index}
            try:
                self._answer(sock, method, path, headers, files, rule, entry)
            finally:
                log.write(entry)

        def _answer(self, sock, method, path, headers, files, rule, entry):
            if rule.get("close_before_reply"):
                entry["status"] = "closed"
                return
            sender = Sender(sock, rule)
            extra_head = ""
            if rule.get("header_pad"):
                extra_head += "X-Pad: " + "p" * int(rule["header_pad"]) + "\r\n"
            piece = int(rule.get("head_in_pieces", 0) or 0)
            if rule.get("redirect") or rule.get("location_lines"):
                status = int(rule.get("redirect_status", 302))
                locations = list(rule.get("location_lines") or [])
                if rule.get("redirect"):
                    locations.append(rule["redirect"])
                text = "HTTP/1.1 %d Found\r\n" % status
                text += "".join("Location: %s\r\n" % value for value in locations)
                text += extra_head + "Content-Length: 0\r\nConnection: close\r\n\r\n"
                entry["status"] = status
                sender.head(text.encode("latin-1"), piece)
                return
            if "status" in rule:
                status = int(rule["status"])
                body = ("status %d\n" % status).encode("latin-1")
                text = "HTTP/1.1 %d Status\r\nContent-Length: %d\r\n%sConnection: close\r\n\r\n" % (
                    status, len(body), extra_head)
                entry["status"] = status
                if sender.head(text.encode("latin-1"), piece) and method != "HEAD":
                    sender.body(body)
                    entry["body_bytes"] = sender.body_sent
                return
            entry_file = files.get(path)
            if entry_file is None:
                text = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                entry["status"] = 404
                sender.head(text.encode("latin-1"))
                return
            data = entry_file["bytes"]
            size = len(data)
            asked = parse_range(headers, size)
            entry["range"] = list(asked) if asked else None
            if_range = headers.get("if-range")
            if if_range is not None:
                entry["if_range"] = if_range
                if if_range not in [v for v in (entry_file.get("etag"),
                                                entry_file.get("last_modified")) if v]:
                    asked = None  # the validator no longer holds: the whole file
            if asked is None or rule.get("ignore_range"):
                status, first, last = 200, 0, size - 1
            else:
                first, last = asked
                last = min(last, size - 1)
                if first > last or first >= size:
                    text = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\n" \
                           "Content-Length: 0\r\nConnection: close\r\n\r\n" % size
                    entry["status"] = 416
                    sender.head(text.encode("latin-1"))
                    return
                status = 206
            payload = data[first:last + 1]
            extra = int(rule.get("extra_bytes", 0) or 0)
            if extra:
                payload += data[last + 1:last + 1 + extra]
                payload += b"\xee" * (extra - (len(payload) - (last + 1 - first)))
            length = int(rule.get("content_length", last + 1 - first))
            text = "HTTP/1.1 %d %s\r\n" % (status, "OK" if status == 200 else "Partial Content")
            if status == 206:
                text += "Content-Range: bytes %d-%d/%d\r\n" % (first, last, size)
            if not rule.get("no_content_length"):
                text += "Content-Length: %d\r\n" % length
            text += "Accept-Ranges: bytes\r\n"
            if entry_file.get("disposition"):
                text += "Content-Disposition: %s\r\n" % entry_file["disposition"]
            if entry_file.get("etag"):
                text += "ETag: %s\r\n" % entry_file["etag"]
            if entry_file.get("last_modified"):
                text += "Last-Modified: %s\r\n" % entry_file["last_modified"]
            text += extra_head + "Connection: close\r\n\r\n"
            entry["status"] = status
            if not sender.head(text.encode("latin-1"), piece) or method == "HEAD":
                return
            sender.body(payload)
            entry["body_bytes"] = sender.body_sent

    return Handler


class CdnServer(ServerThread):
    def __init__(self, address, port, scenario, log):
        if not is_loopback(address):
            raise ValueError("cdn: %s is not a loopback address" % address)
        name = "%s:%d" % (address, port)
        super().__init__(ThreadedTcpServer((address, port), make_handler(name, scenario, log)),
                         "cdn %s" % name)


def start(config, state_dir):
    deployment = config["deployment"]
    start_scenario = (config.get("scenario") or {}).get("cdn") or DEFAULT_SCENARIO
    scenario = Scenario(start_scenario, state_dir)
    log = RequestLog(os.path.join(state_dir, "cdn_requests.jsonl"))
    servers = [CdnServer(deployment["cdn_host"], 80, scenario, log).start(),
               CdnServer(MIRROR[0], MIRROR[1], scenario, log).start()]
    return servers
