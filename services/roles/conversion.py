"""Conversion endpoint role: the ad-conversion service that the installer reports one install to.

Listens on <conversion_host>:80 of deploy/local.json (127.20.0.6) for
  POST /v1/install/fennick      body: multipart/form-data (app_id, app_version, cam, mid,
                                product_name, uid, url_channel)
and stores every request as one JSON line in <state>/conversion_requests.jsonl:
  {"time", "method", "target", "headers", "fields": {name: value}, "form_error", "answer"}
"fields" holds the form's text fields (empty when the body is not multipart/form-data;
"form_error" then says why). The reply is 200 {"code": 0, "data": {}}; other paths get 404.

Scenario: the "conversion" member of run.py's --scenario file, replaced while running by
<state>/conversion_scenario.json when that file exists (read before every request). Members:
  "status":   answer with this HTTP status and an empty body
  "body":     send this text as the whole body (garbage, an envelope of your choice)
  "down":     true: read the request, then close the connection without a reply
  "delay_ms": wait this long before answering

Nothing here talks to any address outside 127.0.0.0/8.
"""
import email
import email.policy
import json
import os
import socket
import socketserver
import threading
import time

from roles.loopback import (ServerThread, ThreadedTcpServer, json_reply, read_request_head,
                            split_request_head)

PATH = "/v1/install/fennick"
MAX_BODY_BYTES = 1024 * 1024


def parse_form(content_type, body):
    """The text fields of a multipart/form-data body, or raises ValueError."""
    if not content_type.lower().startswith("multipart/form-data"):
        raise ValueError("not multipart/form-data: %r" % content_type)
    message = email.message_from_bytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body,
        policy=email.policy.HTTP)
    if not message.is_multipart():
        raise ValueError("no parts")
    fields = {}
    for part in message.iter_parts():
        name = part.get_param("name", header="content-disposition")
        if not name:
            raise ValueError("a part without a name")
        fields[name] = part.get_payload(decode=True).decode("utf-8")
    return fields


def read_scenario(start, path):
    try:
        with open(path, encoding="utf-8") as f:
            loaded = json.load(f)
            return loaded if isinstance(loaded, dict) else start
    except (OSError, ValueError):
        return start


def make_handler(start, scenario_path, log_path, log_lock):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            self.connection.settimeout(10)
            try:
                lines = read_request_head(self.rfile)
                if not lines:
                    return
                method, target, _, headers = split_request_head(lines, lower_names=True)
                length = min(int(headers.get("content-length", "0") or "0"), MAX_BODY_BYTES)
                body = self.rfile.read(length) if length > 0 else b""
            except (OSError, ValueError, socket.timeout):
                return
            scenario = read_scenario(start, scenario_path)
            entry = {"time": time.time(), "method": method, "target": target, "headers": headers,
                     "fields": {}, "form_error": ""}
            try:
                entry["fields"] = parse_form(headers.get("content-type", ""), body)
            except (ValueError, UnicodeDecodeError) as error:
                entry["form_error"] = str(error)
            status = 404 if target != PATH else int(scenario.get("status", 200))
            down = bool(scenario.get("down")) and target == PATH
            entry["answer"] = "down" if down else status
            with log_lock, open(log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")
            delay = float(scenario.get("delay_ms", 0) or 0) / 1000.0
            if delay > 0:
                time.sleep(delay)
            if down:
                return
            if status != 200:
                reply = b""
            elif "body" in scenario:
                reply = str(scenario["body"]).encode("utf-8")
            else:
                reply = json.dumps({"code": 0, "data": {}}).encode("utf-8")
            try:
                self.wfile.write(json_reply(status, reply))
            except OSError:
                pass

    return Handler


def start(config, state_dir):
    deployment = config["deployment"]
    start_scenario = (config.get("scenario") or {}).get("conversion") or {}
    handler = make_handler(start_scenario, os.path.join(state_dir, "conversion_scenario.json"),
                           os.path.join(state_dir, "conversion_requests.jsonl"), threading.Lock())
    address = deployment["conversion_host"]
    return [ServerThread(ThreadedTcpServer((address, 80), handler), "conversion %s" % address).start()]
