#!/usr/bin/env python3
"""Builds a delay-import library for one system DLL from MinGW's ordinary import library.

usage: delay_import_lib.py <nm> <dlltool> <import library> <dll name> <output library>

The functions are those the import library offers (its __imp_ symbols); dlltool -y makes the
library whose thunks load the DLL on the first call through the program's delay-load helper.

GNU ld (2.40) drops the code of an import-library member whose function is only called through
its __imp_ pointer (as every dllimport declaration does), which leaves a delay-load pointer at 0.
The members are recognised by their .idata$ sections, so the delay data is moved to .didat$
sections (the name the Microsoft tools give it); ld then keeps each member whole.
"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    nm, dlltool, import_lib, dll, output = sys.argv[1:6]
    listing = subprocess.run([nm, import_lib], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        match = re.match(r"^[0-9a-fA-F]+ I __imp__(\S+)$", line.strip())
        if match:
            names.add(match.group(1))
    if not names:
        sys.exit("no functions found in " + import_lib)
    with tempfile.TemporaryDirectory() as folder:
        definition = os.path.join(folder, "exports.def")
        with open(definition, "w") as out:
            out.write('LIBRARY "%s"\nEXPORTS\n' % dll)
            for name in sorted(names):
                out.write(name + "\n")
        # dlltool names the members after the output file: a fixed name keeps builds repeatable.
        base = os.path.splitext(os.path.basename(dll))[0]
        built = os.path.join(folder, "%s_delay.a" % base)
        subprocess.run([dlltool, "-k", "-d", "exports.def", "-y", os.path.basename(built), "-D", dll],
                       check=True, cwd=folder)
        tools = os.path.dirname(dlltool)
        prefix = os.path.basename(dlltool)[: -len("dlltool")]
        objcopy = os.path.join(tools, prefix + "objcopy")
        archiver = os.path.join(tools, prefix + "ar")
        members_folder = os.path.join(folder, "members")
        os.mkdir(members_folder)
        members = subprocess.run([archiver, "t", built], check=True, capture_output=True,
                                 text=True).stdout.split()
        subprocess.run([archiver, "x", built], check=True, cwd=members_folder)
        renames = []
        for number in range(2, 8):
            renames += ["--rename-section",
                        ".idata$%d=.didat$%d,alloc,load,data,contents" % (number, number)]
        for member in members:
            subprocess.run([objcopy] + renames + [member], check=True, cwd=members_folder)
        if os.path.exists(output):
            os.remove(output)
        subprocess.run([archiver, "rcs", os.path.abspath(output)] + members, check=True,
                       cwd=members_folder)


if __name__ == "__main__":
    main()
