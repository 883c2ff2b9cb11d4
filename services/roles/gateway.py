"""Gateway role: the maker's REST gateway on the gateway host and the gateway address.

Listens on <gateway_host>:80 and <gateway_address>:80 of deploy/local.json (127.20.0.1 and
127.20.0.2) and answers the installer's three GET requests:

  package information      /applicationService/installer/getAppVersion?appId=..&versionCode=..
                           &packageSystemSupport=..
  channel welcome          /applicationService/channel/welcome?channel=..
  installer configuration  /applicationService/app/installerConfig?appId=..

Any other path gets 404 with an empty body.

Scenario
--------
The scenario is a JSON object. It starts as the "gateway" member of run.py's --scenario file
(or DEFAULT_SCENARIO below when there is none) and is replaced while running by the file
<state>/gateway_scenario.json whenever that file exists: it is read again before every request,
so a test (or a demo script) changes the gateway's behaviour by writing that file (write a
temporary file and rename it over, so that a request never sees half a scenario). A file that
does not parse is reported on stderr and the previous scenario stays in force. Deleting the file
goes back to the start scenario.

Top-level members (all optional):

  "package", "welcome", "installer_config"   one REPLY each (below)
  "addresses": {"127.20.0.1": OVERRIDE, "127.20.0.2": OVERRIDE}
      per-address behaviour, so that the host can be "down" while the address answers.

REPLY (what one kind of request gets):

  "code":      the envelope's "code" (default "server.success"); null leaves the member out
  "data":      the envelope's "data" (any JSON value); null leaves the member out. For the
               package request it is built from the fields below unless given.
  "body":      a text sent as the whole body instead of the envelope (garbage, truncated JSON)
  "status":    the HTTP status (default 200); any status other than 200 sends an empty body
  "delay_ms":  wait this long before answering (stalls, time-outs)
  "down":      true: read the request, then close the connection without any reply
  "fail_times": the first N requests of this kind on this address (counted since the scenario
               last changed) get "fail_status" (default 500) instead
  package only, used to build "data" when "data" is not given (a member whose value is null is
  left out; every other value is sent as it is, so "size" may be a number or a text):
      "versionCode", "downloadUrl", "md5", "size", "installationSize", "softwareCode"
  welcome only: "appId", "appName", "welcomeUrl", "advertisingAccountName", "fennickOcpc"
      (same rule), and "channels": a list; a channel not in it gets "code" "server.fail"
  installer_config only: "gif_url" (builds {"ProductsShow": {"gif_url": ...}})

OVERRIDE (per address): the members "down", "status", "delay_ms", "fail_times", "fail_status"
apply to every kind of request on that address; "package", "welcome", "installer_config" are
REPLY objects merged over the top-level ones for that address.

Record
------
Every request is appended, before it is answered, as one JSON line to
<state>/gateway_requests.jsonl:
  {"time": unix seconds, "address": "127.20.0.1", "method": "GET", "target": raw request
   target, "version": "HTTP/1.1", "headers": {name: value}, "kind": "package" | "welcome" |
   "installer_config" | "unknown", "answer": status number or "down"}
so a test that has its reply has its record too.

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

from roles.loopback import (ServerThread, ThreadedTcpServer, json_reply, read_request_head,
                            split_request_head)

KINDS = {
    "/applicationService/installer/getAppVersion": "package",
    "/applicationService/channel/welcome": "welcome",
    "/applicationService/app/installerConfig": "installer_config",
}
PACKAGE_FIELDS = ("downloadUrl", "softwareCode", "versionCode", "size", "installationSize", "md5")
WELCOME_FIELDS = ("appId", "appName", "welcomeUrl", "advertisingAccountName", "fennickOcpc")
ADDRESS_WIDE = ("down", "status", "delay_ms", "fail_times", "fail_status")

DEFAULT_SCENARIO = {
    "package": {
        "versionCode": "1.2.0.5",
        "downloadUrl": "http://127.20.0.3/download/TavrinOrvik_1.2.0.5.exe",
        "md5": "",
        "size": "4194304",
        "installationSize": "16777216",
        "softwareCode": "tavrinorvik",
    },
    "welcome": {
        "appId": "52806034",
        "appName": "Tavrin Orvik",
        "welcomeUrl": "",
        "advertisingAccountName": "",
        "fennickOcpc": False,
    },
    "installer_config": {"gif_url": "http://127.20.0.7/banner.gif"},
}


class Scenario:
    """The scenario in force: the start one, or the state folder's file when present."""

    def __init__(self, start, path):
        self._start = start
        self._path = path
        self._lock = threading.Lock()
        self._digest = None
        self._current = start
        self._counts = {}

    def take(self, kind, address):
        """The merged REPLY for one request and its ordinal among the same requests (from 0)."""
        with self._lock:
            self._refresh()
            key = (kind, address)
            ordinal = self._counts.get(key, 0)
            self._counts[key] = ordinal + 1
            scenario = self._current
        reply = copy.deepcopy(scenario.get(kind) or {})
        override = (scenario.get("addresses") or {}).get(address) or {}
        for name in ADDRESS_WIDE:
            if name in override:
                reply[name] = override[name]
        reply.update(override.get(kind) or {})
        return reply, ordinal

    def _refresh(self):
        try:
            with open(self._path, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            raw = None
        except OSError as error:
            print("gateway: cannot read %s: %s" % (self._path, error), file=sys.stderr)
            return
        digest = hashlib.sha256(raw).hexdigest() if raw is not None else None
        if digest == self._digest:
            return
        if raw is None:
            loaded = self._start
        else:
            try:
                loaded = json.loads(raw.decode("utf-8"))
                if not isinstance(loaded, dict):
                    raise ValueError("the scenario is not a JSON object")
            except ValueError as error:
                print("gateway: %s ignored: %s" % (self._path, error), file=sys.stderr)
                return
        self._digest = digest
        self._current = loaded
        self._counts = {}


class RequestLog:
    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def write(self, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self._lock:
            with open(self._path, "a", encoding="utf-8") as f:
                f.write(line)
                f.flush()


def build_body(kind, reply, query):
    if "body" in reply:
        return str(reply["body"]).encode("utf-8")
    envelope = {}
    code = reply.get("code", "server.success")
    if kind == "welcome" and "channels" in reply and query.get("channel") not in reply["channels"]:
        code = "server.fail"
    if code is not None:
        envelope["code"] = code
    if "data" in reply:
        data = reply["data"]
    elif kind == "package":
        data = {k: reply[k] for k in PACKAGE_FIELDS if reply.get(k) is not None}
    elif kind == "welcome":
        data = {k: reply[k] for k in WELCOME_FIELDS if reply.get(k) is not None}
    else:
        data = {"ProductsShow": {"gif_url": reply.get("gif_url", "")}}
    if data is not None:
        envelope["data"] = data
    return json.dumps(envelope, ensure_ascii=False).encode("utf-8")


def parse_query(target):
    query = {}
    if "?" in target:
        for piece in target.split("?", 1)[1].split("&"):
            name, _, value = piece.partition("=")
            query[name] = value
    return query


def make_handler(address, scenario, log):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            self.connection.settimeout(10)
            try:
                lines = read_request_head(self.rfile)
            except (OSError, socket.timeout):
                return
            if not lines:
                return
            method, target, version, headers = split_request_head(lines)
            kind = KINDS.get(target.split("?", 1)[0], "unknown")
            reply, ordinal = scenario.take(kind, address) if kind != "unknown" else ({}, 0)
            status = int(reply.get("status", 200)) if kind != "unknown" else 404
            if ordinal < int(reply.get("fail_times", 0)):
                status = int(reply.get("fail_status", 500))
            down = bool(reply.get("down"))
            log.write({
                "time": time.time(),
                "address": address,
                "method": method,
                "target": target,
                "version": version,
                "headers": headers,
                "kind": kind,
                "answer": "down" if down else status,
            })
            delay = float(reply.get("delay_ms", 0)) / 1000.0
            if delay > 0:
                time.sleep(delay)
            if down:
                return
            body = build_body(kind, reply, parse_query(target)) if status == 200 else b""
            try:
                self.wfile.write(json_reply(status, body))
            except OSError:
                pass

    return Handler


def start(config, state_dir):
    deployment = config["deployment"]
    start_scenario = (config.get("scenario") or {}).get("gateway") or DEFAULT_SCENARIO
    scenario = Scenario(start_scenario, os.path.join(state_dir, "gateway_scenario.json"))
    log = RequestLog(os.path.join(state_dir, "gateway_requests.jsonl"))
    servers = []
    for address in (deployment["gateway_host"], deployment["gateway_address"]):
        servers.append(ServerThread(ThreadedTcpServer((address, 80), make_handler(address, scenario, log)),
                                    "gateway %s" % address).start())
    return servers
