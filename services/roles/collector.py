"""Analytics collector role: receives the batches that our analytics library delivers.

Listens on <analytics_host>:80 of deploy/local.json (127.20.0.5) for
  POST /sa?project=production     body: {"sender": ..., "sent_at": ..., "records": [LINE, ...]}
where every LINE is a spool line of Zav.dll: {"id": ..., "dest": ..., "record": {...}} (see
components/zav/record_json.h). Each record whose id was not seen before is appended as one JSON
line to <state>/collector_records.jsonl:
  {"id": ..., "received_at": unix seconds, "sender": ..., "dest": ..., "record": {...}}
A record sent again (the library resends a batch whose reply it lost) is counted as a duplicate
and not stored twice. The reply is 200 {"code": 0, "accepted": n, "duplicates": m}; a body that is
not such a batch gets 400 and nothing of it is stored; other paths 404, other methods 405.

Every request is also appended to <state>/collector_requests.jsonl:
  {"time", "method", "target", "headers", "status", "records", "new", "signature"}.

Signature: our library signs every batch with the deployment's RSA private key (header
"X-Zav-Signature: rsa-sha256 <base64 PKCS#1 v1.5 signature of SHA-256(body)>"). The collector
checks it with "analytics_public_key" of deploy/local.json and notes the verdict, "valid",
"invalid" or "missing", in the request log and in every record it stores ("signature"). Unsigned
batches (Zav.exe has no key) are stored all the same.

Scenario
--------
The "collector" member of run.py's --scenario file, replaced while running by
<state>/collector_scenario.json whenever that file exists (re-read every 50 ms and before every
request; write a temporary file and rename it over). Members, all optional:
  "down":      true: stop listening, so that connections are refused (a collector that is down);
               listening resumes when the member goes away
  "status":    answer every batch with this HTTP status and an empty body, storing nothing
  "delay_ms":  wait this long before answering
The state in force is written to <state>/collector_state.json as {"listening": true|false}
after every change, so that a test knows when "down" has taken effect.

Nothing here talks to any address outside 127.0.0.0/8.
"""
import base64
import hashlib
import json
import os
import socket
import socketserver
import sys
import threading
import time

from roles.loopback import ThreadedTcpServer, json_reply, read_request_head, split_request_head

PATH = "/sa?project=production"
MAX_BODY_BYTES = 8 * 1024 * 1024
WATCH_SECONDS = 0.05


# DigestInfo prefix of SHA-256 in PKCS#1 v1.5 signatures (RFC 8017, section 9.2).
SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


def _der_item(data, offset):
    """(tag, value, next offset) of the DER item at `offset`."""
    tag = data[offset]
    length = data[offset + 1]
    offset += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[offset:offset + count], "big")
        offset += count
    return tag, data[offset:offset + length], offset + length


def load_public_key(text):
    """(n, e) of a base64 DER SubjectPublicKeyInfo of an RSA key; None when it is not one."""
    try:
        der = base64.b64decode(text, validate=True)
        _, spki, _ = _der_item(der, 0)
        _, _, after_algorithm = _der_item(spki, 0)
        tag, bits, _ = _der_item(spki, after_algorithm)
        if tag != 0x03 or bits[0] != 0:
            return None
        _, rsa, _ = _der_item(bits[1:], 0)
        tag_n, n, after_n = _der_item(rsa, 0)
        tag_e, e, _ = _der_item(rsa, after_n)
        if tag_n != 0x02 or tag_e != 0x02:
            return None
        return int.from_bytes(n, "big"), int.from_bytes(e, "big")
    except (ValueError, IndexError):
        return None


def check_signature(public_key, header, body):
    """"valid", "invalid" or "missing" for the X-Zav-Signature header of a batch."""
    if not header:
        return "missing"
    if public_key is None:
        return "invalid"
    scheme, _, value = header.partition(" ")
    try:
        signature = base64.b64decode(value, validate=True)
    except ValueError:
        return "invalid"
    n, e = public_key
    size = (n.bit_length() + 7) // 8
    if scheme != "rsa-sha256" or len(signature) != size:
        return "invalid"
    encoded = pow(int.from_bytes(signature, "big"), e, n).to_bytes(size, "big")
    suffix = SHA256_DIGEST_INFO + hashlib.sha256(body).digest()
    expected = b"\x00\x01" + b"\xff" * (size - 3 - len(suffix)) + b"\x00" + suffix
    return "valid" if encoded == expected else "invalid"


def _write_json_atomically(path, value):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(value, f)
    os.replace(temporary, path)


class Store:
    """The stored records and the request log; ids seen survive a restart of the role."""

    def __init__(self, state_dir):
        self.records_path = os.path.join(state_dir, "collector_records.jsonl")
        self.requests_path = os.path.join(state_dir, "collector_requests.jsonl")
        self.lock = threading.Lock()
        self.seen = set()
        try:
            with open(self.records_path, encoding="utf-8") as f:
                for line in f:
                    try:
                        self.seen.add(json.loads(line)["id"])
                    except (ValueError, KeyError, TypeError):
                        continue
        except FileNotFoundError:
            pass

    def store(self, sender, records, signature):
        """Appends the new records; returns (new, duplicates)."""
        now = time.time()
        new = 0
        with self.lock:
            lines = []
            for line in records:
                if line["id"] in self.seen:
                    continue
                self.seen.add(line["id"])
                lines.append(json.dumps({"id": line["id"], "received_at": now, "sender": sender,
                                         "signature": signature, "dest": line.get("dest"),
                                         "record": line["record"]}, ensure_ascii=False) + "\n")
                new += 1
            if lines:
                with open(self.records_path, "a", encoding="utf-8") as f:
                    f.writelines(lines)
                    f.flush()
                    os.fsync(f.fileno())
        return new, len(records) - new

    def log(self, entry):
        with self.lock, open(self.requests_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def validate_batch(body):
    """The batch as (sender, records), or raises ValueError with the reason."""
    batch = json.loads(body.decode("utf-8"))
    if not isinstance(batch, dict) or not isinstance(batch.get("records"), list):
        raise ValueError("not a batch")
    for line in batch["records"]:
        if not isinstance(line, dict) or not isinstance(line.get("id"), str) or not line["id"] \
                or not isinstance(line.get("record"), dict) or not isinstance(line["record"].get("type"), int):
            raise ValueError("a record without id or type")
    return str(batch.get("sender", "")), batch["records"]


class Scenario:
    def __init__(self, start, path):
        self._start = start
        self._path = path
        self._digest = None
        self._current = start
        self._lock = threading.Lock()

    def current(self):
        with self._lock:
            try:
                with open(self._path, "rb") as f:
                    raw = f.read()
            except FileNotFoundError:
                raw = None
            except OSError:
                return self._current
            digest = hashlib.sha256(raw).hexdigest() if raw is not None else None
            if digest != self._digest:
                try:
                    loaded = self._start if raw is None else json.loads(raw.decode("utf-8"))
                    if not isinstance(loaded, dict):
                        raise ValueError("the scenario is not a JSON object")
                    self._current = loaded
                    self._digest = digest
                except ValueError as error:
                    print("collector: %s ignored: %s" % (self._path, error), file=sys.stderr)
            return self._current


def make_handler(scenario, store, public_key):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            self.connection.settimeout(10)
            try:
                lines = read_request_head(self.rfile)
                if not lines:
                    return
                method, target, _, headers = split_request_head(lines, lower_names=True)
                length = int(headers.get("content-length", "0") or "0")
                if length < 0 or length > MAX_BODY_BYTES:
                    self.answer(413, {"code": 413, "error": "body too large"})
                    return
                body = self.rfile.read(length) if length else b""
            except (OSError, ValueError, socket.timeout):
                return
            current = scenario.current()
            delay = float(current.get("delay_ms", 0) or 0) / 1000.0
            if delay > 0:
                time.sleep(delay)
            signature = check_signature(public_key, headers.get("x-zav-signature", ""), body)
            entry = {"time": time.time(), "method": method, "target": target, "headers": headers,
                     "records": 0, "new": 0, "signature": signature}
            if target != PATH:
                entry["status"] = 404
                reply = (404, {"code": 404, "error": "unknown path"})
            elif method != "POST":
                entry["status"] = 405
                reply = (405, {"code": 405, "error": "POST only"})
            elif current.get("status"):
                entry["status"] = int(current["status"])
                reply = (int(current["status"]), None)
            else:
                try:
                    sender, records = validate_batch(body)
                    new, duplicates = store.store(sender, records, signature)
                    entry.update(status=200, records=len(records), new=new)
                    reply = (200, {"code": 0, "accepted": new, "duplicates": duplicates})
                except (ValueError, UnicodeDecodeError) as error:
                    entry["status"] = 400
                    reply = (400, {"code": 400, "error": str(error)})
            store.log(entry)
            self.answer(*reply)

        def answer(self, status, value):
            body = json.dumps(value).encode("utf-8") if value is not None else b""
            try:
                self.wfile.write(json_reply(status, body))
            except OSError:
                pass

    return Handler


class CollectorService:
    """Listens while the scenario does not say "down"; a watcher thread applies changes."""

    def __init__(self, address, port, scenario, store, state_path, public_key):
        self._address = (address, port)
        self._scenario = scenario
        self._handler = make_handler(scenario, store, public_key)
        self._state_path = state_path
        self._server = None
        self._serving = None
        self._running = True
        self._listen()  # fails here (port taken) rather than later in the watcher
        self._watcher = threading.Thread(target=self._watch, daemon=True, name="collector watch")

    def _listen(self):
        self._server = ThreadedTcpServer(self._address, self._handler)
        self._serving = threading.Thread(target=self._server.serve_forever, args=(WATCH_SECONDS,),
                                         daemon=True, name="collector %s" % self._address[0])
        self._serving.start()
        _write_json_atomically(self._state_path, {"listening": True})

    def _close(self):
        self._server.shutdown()
        self._server.server_close()
        self._server = None
        _write_json_atomically(self._state_path, {"listening": False})

    def _watch(self):
        while self._running:
            down = bool(self._scenario.current().get("down"))
            try:
                if down and self._server:
                    self._close()
                elif not down and not self._server:
                    self._listen()
            except OSError as error:
                print("collector: %s" % error, file=sys.stderr)
            time.sleep(WATCH_SECONDS)

    def start(self):
        self._watcher.start()
        return self

    def stop(self):
        self._running = False
        self._watcher.join(timeout=2)
        if self._server:
            self._close()


def start(config, state_dir):
    deployment = config["deployment"]
    start_scenario = (config.get("scenario") or {}).get("collector") or {}
    scenario = Scenario(start_scenario, os.path.join(state_dir, "collector_scenario.json"))
    store = Store(state_dir)
    public_key = load_public_key(deployment.get("analytics_public_key", ""))
    if public_key is None:
        print("collector: no usable analytics_public_key; every signature counts as invalid",
              file=sys.stderr)
    service = CollectorService(deployment["analytics_host"], 80, scenario, store,
                               os.path.join(state_dir, "collector_state.json"), public_key)
    return [service.start()]
