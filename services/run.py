#!/usr/bin/env python3
"""The local services: loopback stand-ins for every host the installer talks to.

Each role is a module in roles/ with a function `start(config, state_dir) -> list[stoppable]`
that starts its servers on threads and returns objects with a `stop()` method. Roles bind the
fixed loopback addresses of deploy/local.json (design: the address plan is fixed).

Usage:
  services/run.py --roles gateway,cdn,collector --state DIR [--scenario FILE] [--ready-file F]
Runs until SIGTERM/SIGINT. Every role writes what it received under --state DIR (JSON lines),
which tests and the end-to-end runs read. Nothing here talks to any address outside 127/8.
"""
import argparse
import importlib
import json
import os
import signal
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)


def load_deployment():
    with open(os.path.join(REPO, "deploy", "local.json"), encoding="utf-8") as f:
        return json.load(f)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--roles", required=True, help="comma-separated role modules of roles/")
    parser.add_argument("--state", required=True, help="folder for what the services receive")
    parser.add_argument("--scenario", help="JSON file with per-role settings")
    parser.add_argument("--ready-file", help="written once every role listens")
    args = parser.parse_args()

    os.makedirs(args.state, exist_ok=True)
    config = {"deployment": load_deployment(), "scenario": {}}
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            config["scenario"] = json.load(f)

    running = []
    for name in [r.strip() for r in args.roles.split(",") if r.strip()]:
        module = importlib.import_module("roles." + name)
        running.extend(module.start(config, args.state))

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    if args.ready_file:
        with open(args.ready_file, "w", encoding="utf-8") as f:
            f.write("ready\n")
    done.wait()
    for server in running:
        try:
            server.stop()
        except Exception:  # noqa: BLE001 - shutting down regardless
            pass


if __name__ == "__main__":
    main()
