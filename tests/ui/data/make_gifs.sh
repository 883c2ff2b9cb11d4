#!/usr/bin/env bash
# Draws the small pictures the banner tests serve (ImageMagick 6); the results are committed.
#   anim5.gif       5 frames of 60 x 30, each 10 hundredths, one flat colour per frame
#   still.gif       1 frame of 60 x 30
#   zero_delay.gif  3 frames of 60 x 30 whose delays are 0
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
convert -delay 10 -loop 0 -size 60x30 xc:'#E5243B' xc:'#FF7A45' xc:'#2B2160' xc:'#4197FF' \
  xc:'#2E9E5B' -strip "$here/anim5.gif"
convert -size 60x30 xc:'#2B2160' -strip "$here/still.gif"
convert -delay 0 -loop 0 -size 60x30 xc:'#E5243B' xc:'#FF7A45' xc:'#2B2160' -strip \
  "$here/zero_delay.gif"
