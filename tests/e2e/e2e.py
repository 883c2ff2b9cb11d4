#!/usr/bin/env python3
"""End-to-end runs of the real TavrinOrvikSetup.exe under Wine against the local services.

  e2e.py scenario NAME [NAME...]   run scenarios (see scenarios.SCENARIOS), automatic clicks
  e2e.py matrix VARIANT            the first installation on one Windows variant
                                   (winxp, win7, win10, win32-prefix)
  e2e.py demo [--visible]          the README's run: the user clicks when --visible (a display
                                   is there), otherwise an automatic click-through; prints where
                                   the product went, config.ini and the events received
  e2e.py gallery                   runs the scenarios with screenshots into docs/gallery/ and
                                   writes docs/gallery.md

Common options: --build DIR (the Windows build, default build/win), --work DIR (templates and
run folders, default <build>/e2e), --checker PATH (the native event catalogue checker),
--variant NAME (default win10). Each run happens inside its own network namespace: nothing it
does can reach an address outside 127.0.0.0/8, and it never disturbs services on the host.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import scenarios  # noqa: E402
from harness import REPO, E2EError, event_names, log  # noqa: E402


class Context:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work or os.path.join(self.build, "e2e"))
        self.checker = os.path.abspath(args.checker) if args.checker else None
        self.variant = args.variant
        self.shots = os.path.abspath(args.shots) if args.shots else None
        self.quiet = False
        path = os.path.join(self.build, "bin", "TavrinOrvikPackage.exe")
        for needed in ("TavrinOrvikSetup.exe", "TavrinOrvikPackage.exe", "fake_browser.exe"):
            if not os.path.exists(os.path.join(self.build, "bin", needed)):
                raise SystemExit("e2e: %s is not built in %s/bin" % (needed, self.build))
        data = open(path, "rb").read()
        self.package = {"size": len(data), "md5": hashlib.md5(data).hexdigest(), "path": path}
        self.version = self._demo_version()

    def _demo_version(self):
        cache = os.path.join(self.build, "CMakeCache.txt")
        if os.path.exists(cache):
            m = re.search(r"^TAVRIN_DEMO_VERSION:STRING=(.*)$", open(cache).read(), re.M)
            if m:
                return m.group(1).strip()
        return "2.0.1.5"

    def report(self, run, install_dir, config, welcome, records):
        """What the README's run prints at its end."""
        if self.quiet:
            return
        print("\n=== Tavrin Orvik was installed into %s (Windows path in the prefix)" % install_dir)
        print("    kept on Linux in %s" % run.kept(install_dir))
        print("=== config.ini (kept in %s):" % run.kept(harness.USER_DATA + "\\config.ini"))
        for k, v in config.items():
            print("    %s=%s" % (k, v))
        signature = scenarios.authenticode_size(self.package["path"])
        print("=== the package %s: %s" % (os.path.basename(self.package["path"]),
              "signed (Authenticode signature of %d bytes)" % signature
              if signature else "not signed"))
        print("=== the stand-in browser opened: %s" % welcome)
        print("=== the collector received %d records; catalogue check:" % len(records))
        verdicts = open(os.path.join(run.dir, "catalogue-check.txt"), encoding="utf-8").read().splitlines()
        for rec, verdict in zip(records, verdicts):
            r = rec["record"]
            fields = {f.get("id"): f.get("text", f.get("value")) for f in r.get("fields", [])}
            kinds = {1: "start record", 2: "click %s/%s" % (fields.get(10), fields.get(11)), 4: "run record"}
            what = r.get("event") or kinds.get(r.get("type"), "record type %s" % r.get("type"))
            props = ", ".join("%s=%s" % (p["key"], json.dumps(p.get("value"), ensure_ascii=False))
                              for p in r.get("properties", []))
            print("    %-4s %-22s %s" % (verdict.split(" ", 1)[0], what, props))
        if run.shots:
            print("=== screenshots: %s" % run.shots_dir)


def run_one(ctx, label, fn, **kw):
    started = time.time()
    log("scenario %s: start" % label)
    try:
        fn(ctx, **kw)
    except E2EError as e:
        log("scenario %s: FAILED after %.1f s: %s" % (label, time.time() - started, e))
        return False
    except Exception:  # noqa: BLE001 - a crash of the driver is a failure of the scenario
        log("scenario %s: ERROR after %.1f s\n%s" % (label, time.time() - started, traceback.format_exc()))
        return False
    log("scenario %s: passed in %.1f s" % (label, time.time() - started))
    return True


def demo(ctx, visible):
    """The README's run."""
    if not visible:
        ok = run_one(ctx, "demo", scenarios.scenario_first_install, name="demo")
        return 0 if ok else 1
    sc = scenarios.demo_scenario(ctx, rate=max(ctx.package["size"] // 5, 65536))
    with scenarios.new_run(ctx, "demo", scenario=sc, visible=True) as run:
        print("The installer window is open on %s: click through it (the product installs into the "
              "Wine prefix %s)." % (run.display.name, run.prefix), flush=True)
        proc = run.start_installer()
        proc.wait()
        recs = run.records(until_event="vSoftQuit", timeout=15)
        run.check_catalogue(recs)
        ini = run.config_ini() or {}
        folder = os.path.dirname(run.registry_value(harness.PRODUCT_KEY, "DisplayIcon") or "") or "(not installed)"
        urls = scenarios.browser_urls(run)
        ctx.report(run, install_dir=folder, config=ini, welcome=urls[0] if urls else "(nothing)", records=recs)
        print("events: %s" % " ".join(event_names(recs)))
    return 0


def spawn(args, command, name, shots=None):
    """Runs one scenario or variant in a process (and so a network namespace) of its own."""
    cmd = [sys.executable, os.path.abspath(__file__), command, name, "--build", args.build,
           "--variant", args.variant]
    for opt, value in (("--work", args.work), ("--checker", args.checker), ("--shots", shots or args.shots)):
        if value:
            cmd += [opt, value]
    return subprocess.call(cmd)


def gallery(args, names):
    """Screenshots of every page and dialog, one section per scenario, into docs/."""
    out_dir = os.path.abspath(args.out)
    shots_root = os.path.join(out_dir, "gallery")
    results = {}
    for name in names:
        folder = os.path.join(shots_root, name)
        if os.path.isdir(folder):
            for f in os.listdir(folder):
                os.unlink(os.path.join(folder, f))
        results[name] = spawn(args, "scenario", name, shots=shots_root) == 0
    lines = ["# The installer, page by page",
             "",
             "Screenshots of one run of the end-to-end scenarios (tests/e2e): the real",
             "`TavrinOrvikSetup.exe` under Wine in Xvfb, clicked through with real mouse input against the",
             "local services. `scripts/run.sh --gallery` runs the scenarios again and rewrites this page",
             "and `docs/gallery/`. Made on %s." % time.strftime("%Y-%m-%d"),
             ""]
    for name in names:
        fn = scenarios.SCENARIOS[name]
        doc = " ".join((fn.__doc__ or "").split())
        lines += ["## %s" % name, "", doc + ("" if results[name] else " **(this run failed; see the test log)**"), ""]
        folder = os.path.join(shots_root, name)
        if not os.path.isdir(folder):
            continue
        for f in sorted(os.listdir(folder)):
            if f.endswith(".png"):
                label = re.sub(r"^\d+-", "", f[:-4]).replace("-", " ")
                lines += ["**%s**" % label, "", "![%s](gallery/%s/%s)" % (label, name, f), ""]
    with open(os.path.join(out_dir, "gallery.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    log("gallery written: %s (%d of %d scenarios passed)" % (os.path.join(out_dir, "gallery.md"),
                                                              sum(results.values()), len(names)))
    return 0 if all(results.values()) else 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("command", choices=["scenario", "matrix", "demo", "gallery", "template"])
    p.add_argument("names", nargs="*")
    p.add_argument("--build", default=os.path.join(REPO, "build", "win"))
    p.add_argument("--work")
    p.add_argument("--checker")
    p.add_argument("--variant", default="win10", choices=sorted(harness.VARIANTS))
    p.add_argument("--shots")
    p.add_argument("--visible", action="store_true")
    p.add_argument("--out", default=os.path.join(REPO, "docs"))
    args = p.parse_args()
    if args.command == "gallery":
        return gallery(args, args.names or list(scenarios.SCENARIOS))
    if args.command in ("scenario", "matrix") and len(args.names) > 1:
        failed = [n for n in args.names if spawn(args, args.command, n) != 0]
        log("%d of %d passed%s" % (len(args.names) - len(failed), len(args.names),
                                   "; failed: " + " ".join(failed) if failed else ""))
        return 1 if failed else 0
    harness.enter_private_network(visible=args.command == "demo" and args.visible)
    ctx = Context(args)
    if args.command == "template":
        for v in args.names or sorted(harness.VARIANTS):
            harness.template_prefix(ctx.work, v)
        return 0
    if args.command == "demo":
        return demo(ctx, args.visible)
    if args.command == "matrix":
        ok = True
        for v in args.names:
            ctx.quiet = True
            log("Windows variant %s" % v)
            ok = run_one(ctx, "matrix-" + v, scenarios.scenario_matrix, variant=v) and ok
        return 0 if ok else 1
    ok = True
    for name in args.names:
        if name not in scenarios.SCENARIOS:
            raise SystemExit("unknown scenario %s (known: %s)" % (name, ", ".join(scenarios.SCENARIOS)))
        ok = run_one(ctx, name, scenarios.SCENARIOS[name]) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
