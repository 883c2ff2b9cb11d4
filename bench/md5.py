#!/usr/bin/env python3
"""MD5 benchmark of the package check: the installer's Md5HexOfFile (telemetry/, in the harness
md5_file.exe, run under Wine) against md5sum, on the same file, in one run.

Usage: bench/md5.py [--build build/win] [--megabytes 200] [--runs 3]
Prints one JSON object: the size, the best and median seconds and MB/s of each, and whether the
digests agree. The file is made of pseudo-random bytes in the build folder and deleted after.
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def timed(command, env=None):
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, check=False)
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build", "win"))
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    harness = os.path.join(build, "bin", "md5_file.exe")
    if not os.path.exists(harness):
        sys.exit("no %s: build the target md5_file first" % harness)
    prefix = os.path.join(build, "wineprefix")
    if not os.path.isdir(prefix):
        sys.exit("no Wine prefix %s: run the Windows tests once first" % prefix)

    name = "md5-bench.bin"
    path = os.path.join(build, name)
    generator = random.Random(1321)
    with open(path, "wb") as f:
        for _ in range(args.megabytes):
            f.write(generator.randbytes(1 << 20))
    try:
        wine_run = [os.path.join(REPO, "scripts", "wine-run.sh"), prefix, build, harness, "C:\\build\\" + name]
        ours, reference = [], []
        digest_ours = digest_reference = ""
        for _ in range(args.runs):
            _, result = timed(wine_run)
            report = json.loads(result.stdout.decode("utf-8", "replace").strip().splitlines()[-1])
            ours.append(report["seconds"])  # measured inside the program: Wine's start-up excluded
            digest_ours = report["digest"]
            seconds, result = timed(["md5sum", path])
            reference.append(seconds)
            digest_reference = result.stdout.decode().split()[0]
    finally:
        os.remove(path)
    size = args.megabytes * (1 << 20)

    def figures(times):
        return {"best_seconds": round(min(times), 4), "median_seconds": round(statistics.median(times), 4),
                "best_mb_per_s": round(size / (1 << 20) / min(times), 1)}

    print(json.dumps({"bytes": size, "runs": args.runs, "md5hexoffile_under_wine": figures(ours),
                      "md5sum": figures(reference), "digests_agree": digest_ours == digest_reference}, indent=1))


if __name__ == "__main__":
    main()
