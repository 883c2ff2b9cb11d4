#!/usr/bin/env python3
"""Packs the skin pictures into the archive that the installer carries as resource 103.

Usage: make_archive.py <images folder> <output .zip>

The archive holds exactly the 18 pictures below, flat (no folder entries). The four large ones
are deflated, the fourteen small ones stored: the skin store unpacks both kinds. Entries carry a
fixed time stamp so that the archive (and the program) is the same from build to build.
"""
import os
import sys
import zipfile

DEFLATED = [
    "main_bg.png",
    "success_bg.png",
    "install_banner.png",
    "logo.png",
]
STORED = [
    "global_btn_close_normal.png",
    "global_btn_close_hover.png",
    "main_checkbox_select.png",
    "main_checkbox_deselect.png",
    "main_word_custom_normal.png",
    "main_word_custom_hover.png",
    "main_word_custom_press.png",
    "main_word_custom_click.png",
    "custom_btn_back_normal.png",
    "custom_btn_back_hover.png",
    "custom_btn_back_press.png",
    "custom_btn_back_click.png",
    "error_icon.png",
    "inquire_icon.png",
]
FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    images, output = sys.argv[1], sys.argv[2]
    missing = [n for n in DEFLATED + STORED if not os.path.isfile(os.path.join(images, n))]
    if missing:
        sys.exit("make_archive: missing pictures: " + ", ".join(missing))
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(DEFLATED + STORED):
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED if name in DEFLATED else zipfile.ZIP_STORED
            info.external_attr = 0o644 << 16
            with open(os.path.join(images, name), "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9 if name in DEFLATED else None)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
