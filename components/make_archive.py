#!/usr/bin/env python3
"""Builds a deflate-compressed zip archive of build outputs, reproducibly.

Usage: make_archive.py OUT.zip ENTRY=PATH [ENTRY=PATH ...]
Each ENTRY is the name inside the archive (no folders), PATH the file to store. Entries keep the
given order; time stamps are fixed so that equal inputs give equal archives.
"""
import sys
import zipfile

FIXED_TIME = (2020, 1, 1, 0, 0, 0)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out = argv[1]
    with zipfile.ZipFile(out + ".part", "w") as archive:
        for pair in argv[2:]:
            name, sep, path = pair.partition("=")
            if not sep or not name or "/" in name or "\\" in name or name.startswith("."):
                sys.stderr.write("bad entry %r\n" % pair)
                return 2
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    import os
    os.replace(out + ".part", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
