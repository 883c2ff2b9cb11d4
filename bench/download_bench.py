#!/usr/bin/env python3
"""Download benchmark: the installer's downloader against curl and aria2c on the same package.

A package of random bytes (200 MB by default) is served by Debian's nginx on loopback
(127.20.0.3:8088 without a limit, :8089 with a per-connection cap, bench/nginx.conf) and fetched
in the same run by:
  - the installer's downloader: bench/download_harness.cpp, a small Windows program on
    CDownloader (two segments, the transfer's own receive size, MD5 check) under Wine; without
    the cap also once per receive size of --receive-sizes (bytes asked per receive call);
  - curl (one connection);
  - aria2c -x2 -s2 (two connections, as the installer).
Each tool fetches the package once without the cap and once with it. Figures: throughput, the
ratios to curl, CPU seconds of the harness and of the prefix's wineserver per 100 MB (the
harness's whole process, and the installer's part: without the harness's extra MD5 pass, taken
by its CPU time; the total is the installer's part plus the wineserver), the same per receive
size, the harness's
peak memory, the MD5 speed of the harness against md5sum, and the size figures of the shipped
files. A last round cuts the capped download half way (the harness's process killed once the
resume record beside the partial package says half the package is on disk) and starts the
harness again, which continues from that record: the figure is the bytes nginx sent in both runs together (its access log's body
bytes, the cut connections included) as a ratio to the package size. The last line printed is
one JSON object with every figure.

Every run of the harness also pays for starting Wine's process and loading its libraries, which
no byte of the package causes. That fixed cost is measured on its own, by the same downloader
fetching a 1 MB package (best of three), and stated as fixed_cpu_s; total_cpu_s_per_100mb is the
large package's CPU less that fixed cost, per 100 MB of the bytes that remain. The figure as
measured, fixed cost included, is total_cpu_s_per_100mb_raw.

Usage (as root; installs nginx, curl and aria2 when missing):
  bench/download_bench.py [--build build/win] [--size-mb 200] [--cap 5m]
                          [--receive-sizes 1024,16384,65536,262144,1048576]

Nothing here talks to any address outside 127.0.0.0/8.
"""
import argparse
import hashlib
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "bench"))

import pe_figures  # noqa: E402
HOST = "127.20.0.3"
PORT_FREE = 8088
PORT_CAPPED = 8089
MB = 1000 * 1000  # throughput in MB/s of 10^6 bytes, as curl and aria2 print them
SMALL_SIZE = 1 * MB  # the package that measures the fixed cost of a harness run
SMALL_RUNS = 3

# The targets, each a figure measured in this run.
TARGETS = {
    "capped_ratio_to_curl": (">=", 1.8),
    "uncapped_mbps": (">=", 10.0),
    "peak_mb": ("<", 16.0),
    "md5_ratio_to_md5sum": (">=", 0.6),
    "restart_fetched_ratio": ("<=", 1.15),
    "uncapped_ratio_to_curl": (">=", 0.25),
    "total_cpu_s_per_100mb": ("<", 0.5),
}


def log(text):
    print(text, flush=True)


def ensure_tools():
    missing = [pkg for tool, pkg in (("nginx", "nginx"), ("curl", "curl"), ("aria2c", "aria2"),
                                     ("md5sum", "coreutils")) if not shutil.which(tool)
               and not os.path.exists("/usr/sbin/" + tool)]
    if missing:
        log("installing " + " ".join(missing))
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends"] + missing,
                       check=True, stdout=subprocess.DEVNULL)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, **kwargs):
    """(wall seconds, CPU seconds of the command and its waited descendants, result)."""
    cpu = children_cpu()
    start = time.monotonic()
    result = subprocess.run(command, **kwargs)
    return time.monotonic() - start, children_cpu() - cpu, result


def wineserver_pid(prefix):
    """The wineserver of this prefix: its working folder is named after the prefix's inode."""
    info = os.stat(prefix)
    name = "server-%x-%x" % (info.st_dev, info.st_ino)
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % pid) as f:
                if not f.read().strip().startswith("wineserver"):
                    continue
            if os.path.basename(os.readlink("/proc/%s/cwd" % pid)) == name:
                return int(pid)
        except OSError:
            continue
    return None


def process_cpu(pid):
    if pid is None:
        return 0.0
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def start_nginx(work, cap):
    with open(os.path.join(REPO, "bench", "nginx.conf"), encoding="utf-8") as f:
        conf = f.read().replace("@WORK@", work).replace("@CAP@", cap)
    path = os.path.join(work, "nginx.conf")
    with open(path, "w", encoding="utf-8") as f:
        f.write(conf)
    os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    process = subprocess.Popen([nginx, "-p", work, "-c", path, "-g", "daemon off;"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            import socket
            with socket.create_connection((HOST, PORT_FREE), timeout=0.2):
                return process
        except OSError:
            time.sleep(0.05)
    process.terminate()
    raise SystemExit("nginx did not start; see %s/nginx-error.log" % work)


def run_curl(url, out):
    wall, _, result = timed(["curl", "-s", "-f", "-o", out, url])
    if result.returncode != 0:
        raise SystemExit("curl failed on " + url)
    return wall


def run_aria2(url, folder):
    target = os.path.join(folder, "aria2.bin")
    if os.path.exists(target):
        os.remove(target)
    wall, _, result = timed(["aria2c", "-x2", "-s2", "-q", "--file-allocation=none",
                             "--allow-overwrite=true", "--auto-file-renaming=false",
                             "-d", folder, "-o", "aria2.bin", url])
    if result.returncode != 0:
        raise SystemExit("aria2c failed on " + url)
    return wall, target


def run_harness(build, prefix, url, md5, folder_win, folder_linux, server, receive_size=None):
    """One download by the harness under Wine; its own JSON figures plus CPU seconds."""
    for name in os.listdir(folder_linux):
        os.remove(os.path.join(folder_linux, name))
    harness = os.path.join(build, "bin", "download_harness.exe")
    server_cpu = process_cpu(server)
    extra = [str(receive_size)] if receive_size else []
    wall, cpu, result = timed([os.path.join(REPO, "scripts", "wine-run.sh"), prefix, build, harness,
                               url, md5, folder_win] + extra, capture_output=True, text=True)
    server_cpu = process_cpu(server) - server_cpu
    lines = [line for line in result.stdout.splitlines() if line.startswith("{")]
    if result.returncode != 0 or not lines:
        raise SystemExit("harness failed (%d): %s %s" % (result.returncode, result.stdout,
                                                         result.stderr))
    figures = json.loads(lines[-1])
    figures.update({"wall_s": wall, "process_cpu_s": cpu, "wineserver_cpu_s": server_cpu})
    return figures


def recorded_bytes(folder):
    """The bytes the resume record in `folder` says are on disk (0 without a readable one)."""
    total = 0
    for name in os.listdir(folder):
        if not name.endswith(".resume"):
            continue
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                for line in f:
                    if line.startswith("segment="):
                        first, _, position = (int(x) for x in line[8:].split())
                        total += position - first
        except (OSError, ValueError):
            pass
    return total


def access_log_bytes(work, from_line):
    """Body bytes nginx logged from line `from_line` on ($body_bytes_sent of the combined format),
    and the number of lines."""
    total, count = 0, 0
    with open(os.path.join(work, "nginx-access.log"), encoding="latin-1") as f:
        for count, line in enumerate(f, 1):
            if count <= from_line:
                continue
            after = line.split('"', 2)[2].split()  # status, body bytes, ...
            total += int(after[1])
    return total, count


def run_cut_and_resume(build, prefix, url, md5, folder_win, folder_linux, size, work):
    """The harness killed half way through the download, then started again to the end."""
    for name in os.listdir(folder_linux):
        os.remove(os.path.join(folder_linux, name))
    harness = os.path.join(build, "bin", "download_harness.exe")
    command = [os.path.join(REPO, "scripts", "wine-run.sh"), prefix, build, harness, url, md5,
               folder_win]
    _, log_start = access_log_bytes(work, 0)
    with open(os.path.join(work, "cut-run.log"), "w") as out:
        first = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT,
                                 start_new_session=True)
        deadline = time.time() + 600
        while recorded_bytes(folder_linux) < size // 2 and time.time() < deadline:
            if first.poll() is not None:
                raise SystemExit("the harness ended before the cut")
            time.sleep(0.05)
        cut_at = recorded_bytes(folder_linux)
        os.killpg(first.pid, signal.SIGKILL)  # as a power cut: nothing is cleaned up
        first.wait()
    time.sleep(1.0)  # nginx logs the cut connections
    with open(os.path.join(work, "resume-run.log"), "w") as out:
        result = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT)
    with open(os.path.join(work, "resume-run.log")) as f:
        lines = [line for line in f.read().splitlines() if line.startswith("{")]
    time.sleep(0.5)
    fetched, _ = access_log_bytes(work, log_start)
    ok = result.returncode == 0 and bool(lines) and json.loads(lines[-1]).get("md5") == md5
    return {"cut_at_bytes": cut_at, "fetched_bytes": fetched, "ok": ok}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "win"),
                        help="the Windows build folder (default build/win)")
    parser.add_argument("--size-mb", type=int, default=200, help="package size in MB (10^6)")
    parser.add_argument("--cap", default="5m", help="nginx limit_rate per connection (5m)")
    parser.add_argument("--receive-sizes", default="1024,16384,65536,262144,1048576",
                        help="bytes per receive call to compare without the cap")
    args = parser.parse_args()
    receive_sizes = [int(v) for v in args.receive_sizes.split(",") if v]

    build = os.path.abspath(args.build)
    prefix = os.path.join(build, "wineprefix")
    ensure_tools()
    log("building the harness")
    subprocess.run(["cmake", "--build", build, "--target", "download_harness"], check=True,
                   stdout=subprocess.DEVNULL)

    work = os.path.join(build, "bench-download")
    data = os.path.join(work, "data")
    out = os.path.join(work, "out")
    package_folder = os.path.join(work, "package")
    for folder in (data, out, package_folder):
        os.makedirs(folder, exist_ok=True)
    package = os.path.join(data, "pkg.bin")
    size = args.size_mb * MB
    if not os.path.exists(package) or os.path.getsize(package) != size:
        log("making a %d MB package" % args.size_mb)
        with open(package, "wb") as f:
            left = size
            while left:
                block = os.urandom(min(left, 1 << 24))
                f.write(block)
                left -= len(block)
    expected = md5_of(package)
    small_package = os.path.join(data, "small.bin")
    if not os.path.exists(small_package) or os.path.getsize(small_package) != SMALL_SIZE:
        with open(small_package, "wb") as f:
            f.write(os.urandom(SMALL_SIZE))
    small_expected = md5_of(small_package)

    # md5sum on a warm cache, best of three.
    md5sum_s = min(timed(["md5sum", package], stdout=subprocess.DEVNULL)[0] for _ in range(3))

    log("starting the Wine prefix and nginx")
    fixture = os.path.join(REPO, "scripts", "wine-fixture.sh")
    subprocess.run([fixture, "up", prefix, build], check=True, stdout=subprocess.DEVNULL)
    nginx = start_nginx(work, args.cap)
    figures = {}
    try:
        server = wineserver_pid(prefix)
        folder_win = "C:\\build\\bench-download\\package\\"
        runs = {}
        log("fixed cost: the downloader on a %d MB package, %d times" % (SMALL_SIZE // MB,
                                                                          SMALL_RUNS))
        small_runs = []
        for _ in range(SMALL_RUNS):
            small = run_harness(build, prefix, "http://%s:%d/small.bin" % (HOST, PORT_FREE),
                                small_expected, folder_win, package_folder, server)
            if small["state"] != 4 or small["md5"] != small_expected:
                raise SystemExit("the small download failed: %s" % small)
            small_runs.append(small)
        fixed = min(small_runs, key=lambda r: r["process_cpu_s"] - r["md5_cpu_s"] +
                    r["wineserver_cpu_s"])
        for mode, port in (("uncapped", PORT_FREE), ("capped", PORT_CAPPED)):
            url = "http://%s:%d/pkg.bin" % (HOST, port)
            log("%s: curl" % mode)
            curl_s = run_curl(url, os.path.join(out, "curl.bin"))
            curl_ok = md5_of(os.path.join(out, "curl.bin")) == expected
            log("%s: aria2c -x2 -s2" % mode)
            aria_s, aria_file = run_aria2(url, out)
            aria_ok = md5_of(aria_file) == expected
            log("%s: the installer's downloader under Wine" % mode)
            harness = run_harness(build, prefix, url, expected, folder_win, package_folder, server)
            harness_ok = harness["state"] == 4 and harness["md5"] == expected
            runs[mode] = {"curl_s": curl_s, "aria2_s": aria_s, "harness": harness,
                          "ok": curl_ok and aria_ok and harness_ok}
            if mode == "uncapped":
                by_size = {}
                for receive_size in receive_sizes:
                    log("uncapped: the downloader with %d-byte receives" % receive_size)
                    sized = run_harness(build, prefix, url, expected, folder_win, package_folder,
                                        server, receive_size)
                    sized["ok"] = sized["state"] == 4 and sized["md5"] == expected
                    runs[mode]["ok"] = runs[mode]["ok"] and sized["ok"]
                    by_size[receive_size] = sized
                runs[mode]["by_receive_size"] = by_size
            log("%s: curl %.1f MB/s, aria2 %.1f MB/s, downloader %.1f MB/s" % (
                mode, size / MB / curl_s, size / MB / aria_s,
                size / MB / harness["download_s"]))
        log("capped: the downloader cut half way and started again")
        restart = run_cut_and_resume(build, prefix, "http://%s:%d/pkg.bin" % (HOST, PORT_CAPPED),
                                     expected, folder_win, package_folder, size, work)
        log("restart: cut at %d bytes, %d bytes fetched in all (%.3f x the package)" % (
            restart["cut_at_bytes"], restart["fetched_bytes"], restart["fetched_bytes"] / size))
    finally:
        nginx.send_signal(signal.SIGQUIT)
        try:
            nginx.wait(timeout=10)
        except subprocess.TimeoutExpired:
            nginx.kill()
        subprocess.run([fixture, "down", prefix, build], stdout=subprocess.DEVNULL)

    free, capped = runs["uncapped"], runs["capped"]
    hundreds = size / (100 * MB)
    size_mb = size / MB
    harness_cpu = [r["harness"]["process_cpu_s"] for r in (free, capped)]
    server_cpu = [r["harness"]["wineserver_cpu_s"] for r in (free, capped)]
    md5_s = min(r["harness"]["md5_s"] for r in (free, capped))
    figures = {
        "package_mb": args.size_mb,
        "cap_per_connection": args.cap,
        "uncapped_mbps": round(size / MB / free["harness"]["download_s"], 2),
        "capped_mbps": round(size / MB / capped["harness"]["download_s"], 2),
        "curl_uncapped_mbps": round(size / MB / free["curl_s"], 2),
        "curl_capped_mbps": round(size / MB / capped["curl_s"], 2),
        "aria2_uncapped_mbps": round(size / MB / free["aria2_s"], 2),
        "aria2_capped_mbps": round(size / MB / capped["aria2_s"], 2),
        "uncapped_ratio_to_curl": round(free["curl_s"] / free["harness"]["download_s"], 3),
        "capped_ratio_to_curl": round(capped["curl_s"] / capped["harness"]["download_s"], 3),
        "capped_ratio_to_aria2": round(capped["aria2_s"] / capped["harness"]["download_s"], 3),
        "cpu_s_per_100mb": round(max(harness_cpu) / hundreds, 3),
        "wineserver_cpu_s_per_100mb": round(max(server_cpu) / hundreds, 3),
        "peak_mb": round(max(r["harness"]["peak_private_mb"] for r in (free, capped)), 2),
        "peak_working_set_mb": round(max(r["harness"]["peak_working_set_mb"]
                                         for r in (free, capped)), 2),
        "md5_mbps": round(size / MB / md5_s, 1),
        "md5sum_mbps": round(size / MB / md5sum_s, 1),
        "md5_ratio_to_md5sum": round(md5sum_s / md5_s, 3),
        "all_downloads_match_md5": free["ok"] and capped["ok"] and restart["ok"],
        "restart_cut_at_ratio": round(restart["cut_at_bytes"] / size, 3),
        "restart_fetched_ratio": round(restart["fetched_bytes"] / size, 3),
        "harness_receive_size": free["harness"]["receive_size"],
        "receive_sizes": {
            str(size): {
                "uncapped_mbps": round(size_mb / r["download_s"], 2),
                "uncapped_ratio_to_curl": round(free["curl_s"] / r["download_s"], 3),
                "cpu_s_per_100mb": round(r["process_cpu_s"] / hundreds, 3),
                "wineserver_cpu_s_per_100mb": round(r["wineserver_cpu_s"] / hundreds, 3),
                "total_cpu_s_per_100mb": round((r["process_cpu_s"] - r["md5_cpu_s"] +
                                                r["wineserver_cpu_s"]) / hundreds, 3),
            }
            for size, r in free.get("by_receive_size", {}).items()
        },
    }
    # The harness hashes the package a second time, on its own, for the MD5 figure: the installer
    # does not, so that pass (its CPU time, as the harness measured it) is left out of the
    # installer's CPU.
    installer_cpu = [r["harness"]["process_cpu_s"] - r["harness"]["md5_cpu_s"]
                     for r in (free, capped)]
    totals = [i + w for i, w in zip(installer_cpu, server_cpu)]
    fixed_installer = fixed["process_cpu_s"] - fixed["md5_cpu_s"]
    fixed_total = fixed_installer + fixed["wineserver_cpu_s"]
    net_hundreds = (size - SMALL_SIZE) / (100 * MB)
    figures["installer_cpu_s_per_100mb"] = round(max(installer_cpu) / hundreds, 3)
    figures["total_cpu_s_per_100mb_raw"] = round(max(totals) / hundreds, 3)
    figures["fixed_cpu_s"] = {"installer": round(fixed_installer, 3),
                              "wineserver": round(fixed["wineserver_cpu_s"], 3),
                              "package_mb": SMALL_SIZE / MB}
    by_mode = {mode: round((t - fixed_total) / net_hundreds, 3)
               for mode, t in zip(("uncapped", "capped"), totals)}
    figures["total_cpu_s_per_100mb_by_mode"] = by_mode
    figures["total_cpu_s_per_100mb"] = max(by_mode.values())
    figures.update(pe_figures.shipped_figures(build))
    verdicts = {}
    for key, (op, limit) in TARGETS.items():
        value = figures[key]
        verdicts[key] = (value >= limit if op == ">=" else
                         value <= limit if op == "<=" else value < limit)
    figures["targets_met"] = verdicts
    print(json.dumps(figures, sort_keys=True), flush=True)
    return 0 if all(verdicts.values()) and figures["all_downloads_match_md5"] else 1


if __name__ == "__main__":
    sys.exit(main())
