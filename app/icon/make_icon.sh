#!/usr/bin/env bash
# Redraws the program's icon (resource 102) from the skin's logo: 16, 24, 32 and 48 pixels.
# Needs ImageMagick. The result, app/icon/TavrinOrvik.ico, is committed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
logo="$here/../../ui/skin/images/logo.png"
convert "$logo" -background none -define icon:auto-resize=48,32,24,16 "$here/TavrinOrvik.ico"
