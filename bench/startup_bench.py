#!/usr/bin/env python3
"""Start-up benchmark: time from starting TavrinOrvikSetup.exe to its first visible main window,
against a bare Win32 program that shows a 600x400 window, in the same run.

Both run under Wine in the build's test prefix (kept warm: one wineserver for the whole run,
one discarded start of each program first) against the local services (gateway, CDN,
collector, web host, banner, DNS ...; services/run.py with its default scenario). A small probe
(bench/startup_probe.cpp) starts each program from inside Wine and polls for its first visible
top-level window of at least 200x100 pixels, then ends it. The two programs take turns; the
figure is the median of the runs (--runs, default 9) and the ratio installer / bare window.

The last line printed is one JSON object: the medians and every run, the ratio, and the size
figures of the shipped files (exe bytes and sections, components, analytics archive).

Usage (as root, inside a network namespace of its own, e.g. /work/tools/nsrun <N> ...):
  bench/startup_bench.py [--build build/win] [--runs 9]
Without $DISPLAY it runs itself under scripts/with-display.sh (a private Xvfb). Nothing here
talks to any address outside 127.0.0.0/8.
"""
import argparse
import glob
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "bench"))

import pe_figures  # noqa: E402

ROLES = "gateway,cdn,collector,web,conversion,dns,proxy,banner"
TARGET_RATIO = 1.5


def log(text):
    print(text, flush=True)


def probe(build, prefix, program):
    """One start of `program` (a path inside the build) timed by the probe; its JSON figures."""
    runner = os.path.join(REPO, "scripts", "wine-run.sh")
    probe_exe = os.path.join(build, "bin", "startup_probe.exe")
    win_program = "C:\\build\\" + os.path.relpath(program, build).replace("/", "\\")
    result = subprocess.run([runner, prefix, build, probe_exe, win_program],
                            capture_output=True, text=True)
    lines = [line for line in result.stdout.splitlines() if line.startswith("{")]
    if result.returncode != 0 or not lines:
        raise SystemExit("probe failed on %s (%d): %s %s" % (program, result.returncode,
                                                               result.stdout, result.stderr))
    return json.loads(lines[-1])


def remove_work_folders(prefix, build):
    """The installer is ended from outside, so its work folders stay: remove them."""
    for root in (os.path.join(prefix, "drive_c"), os.path.join(build, "drive_e"),
                 os.path.join(build, "drive_d")):
        for folder in glob.glob(os.path.join(root, "TavrinPkg_*")):
            shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "win"),
                        help="the Windows build folder (default build/win)")
    parser.add_argument("--runs", type=int, default=9, help="timed starts of each program")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        display = os.path.join(REPO, "scripts", "with-display.sh")
        os.execv(display, [display, sys.executable] + sys.argv)

    build = os.path.abspath(args.build)
    prefix = os.path.join(build, "wineprefix")
    log("building the installer, the probe and the bare window")
    subprocess.run(["cmake", "--build", build, "--target", "TavrinOrvikSetup", "startup_probe",
                    "bare_window"], check=True, stdout=subprocess.DEVNULL)
    installer = os.path.join(build, "bin", "TavrinOrvikSetup.exe")
    bare = os.path.join(build, "bin", "bare_window.exe")

    work = os.path.join(build, "bench-startup")
    state = os.path.join(work, "state")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(state)
    log("starting the Wine prefix and the local services")
    fixture = os.path.join(REPO, "scripts", "wine-fixture.sh")
    subprocess.run([fixture, "up", prefix, build], check=True, stdout=subprocess.DEVNULL)
    ready = os.path.join(state, "ready")
    services_log = open(os.path.join(work, "services.log"), "w")
    services = subprocess.Popen([sys.executable, os.path.join(REPO, "services", "run.py"),
                                 "--roles", ROLES, "--state", state, "--ready-file", ready],
                                stdout=services_log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
    times = {"installer": [], "bare_window": []}
    windows = {}
    try:
        for _ in range(100):
            if os.path.exists(ready) or services.poll() is not None:
                break
            time.sleep(0.1)
        if not os.path.exists(ready):
            raise SystemExit("the local services did not start; see %s/services.log" % work)
        log("warming up (one discarded start of each)")
        for program in (installer, bare):
            probe(build, prefix, program)
        remove_work_folders(prefix, build)
        for run in range(args.runs):
            for name, program in (("installer", installer), ("bare_window", bare)):
                figures = probe(build, prefix, program)
                if figures["ms"] < 0:
                    raise SystemExit("%s showed no window" % name)
                times[name].append(round(figures["ms"], 2))
                windows[name] = {"width": figures["width"], "height": figures["height"],
                                 "class": figures["class"]}
            remove_work_folders(prefix, build)
            log("run %d: installer %.1f ms, bare window %.1f ms" % (
                run + 1, times["installer"][-1], times["bare_window"][-1]))
    finally:
        services.send_signal(signal.SIGTERM)
        try:
            services.wait(timeout=10)
        except subprocess.TimeoutExpired:
            services.kill()
        subprocess.run([fixture, "down", prefix, build], stdout=subprocess.DEVNULL)
        remove_work_folders(prefix, build)

    installer_ms = statistics.median(times["installer"])
    bare_ms = statistics.median(times["bare_window"])
    figures = {
        "runs": args.runs,
        "installer_first_window_ms": round(installer_ms, 2),
        "bare_window_first_window_ms": round(bare_ms, 2),
        "startup_ratio": round(installer_ms / bare_ms, 3),
        "startup_ratio_target": TARGET_RATIO,
        "startup_ratio_met": installer_ms / bare_ms <= TARGET_RATIO,
        "installer_runs_ms": times["installer"],
        "bare_window_runs_ms": times["bare_window"],
        "windows": windows,
    }
    figures.update(pe_figures.shipped_figures(build))
    print(json.dumps(figures, sort_keys=True), flush=True)
    return 0 if figures["startup_ratio_met"] else 1


if __name__ == "__main__":
    sys.exit(main())
