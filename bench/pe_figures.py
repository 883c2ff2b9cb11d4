"""Size figures of the files we ship, for the benchmarks' JSON: bytes of the program and of each
component, the analytics archive, and the program's section sizes (objdump -h)."""
import os
import re
import subprocess

OBJDUMP = "i686-w64-mingw32-objdump"


def section_sizes(path):
    """{section name: size in bytes} of a PE file."""
    out = subprocess.run([OBJDUMP, "-h", path], capture_output=True, text=True, check=True).stdout
    sizes = {}
    for line in out.splitlines():
        m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-fA-F]+)\s", line)
        if m:
            sizes[m.group(1)] = int(m.group(2), 16)
    return sizes


def shipped_figures(build):
    """Bytes and sections of the program, bytes of the components and of the archive it carries."""
    program = os.path.join(build, "bin", "TavrinOrvikSetup.exe")
    components = os.path.join(build, "components")
    figures = {"exe_bytes": os.path.getsize(program), "exe_sections": section_sizes(program)}
    figures["component_bytes"] = {
        name: os.path.getsize(os.path.join(components, name))
        for name in ("Zav.dll", "Zav.exe", "Sobrik.dll", "FennickUID.dll")
        if os.path.exists(os.path.join(components, name))}
    archive = os.path.join(components, "zav_archive.zip")
    if os.path.exists(archive):
        figures["analytics_archive_bytes"] = os.path.getsize(archive)
    return figures
