#!/usr/bin/env bash
# Draws the installer's skin: the 18 PNG pictures in ui/skin/images/ and the animated banner
# ui/skin/banner/tavrin_banner.gif that the local services hand out as the banner address.
# The pictures are committed; run this only to redraw them (ImageMagick 6 and the fonts
# fonts-dejavu-core and fonts-wqy-microhei are needed). Output is reproducible: metadata and
# time stamps are stripped.
#
# Sizes are design pixels (scale 1.0); widgets contain-fit every picture into their rectangle,
# so the small pictures are drawn at the size they are shown at on a 600 by 400 window.
#
# Palette: accent red #FA3C3C (the install button), deep indigo #2B2160 (banner), text greys
# #1A1A1A / #333333 / #4D4D4D / #999999, hairlines #E6E6E6.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
img="$here/images"
ban="$here/banner"
mkdir -p "$img" "$ban"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

bold=DejaVu-Sans-Bold
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
# convert ... <file>: writes 32-bit RGBA PNG without metadata.
png() {
  local args=("$@") file="${@: -1}"
  unset 'args[${#args[@]}-1]'
  convert "${args[@]}" -strip -define png:exclude-chunks=date,time,tEXt,zTXt "PNG32:$file"
}

# --- Backgrounds (600 x 400) -------------------------------------------------------------
# White with a very light warm glow in the upper half (behind the logo) and a faint diagonal
# hatch, so the page is not flat white but stays calm.
png -size 600x400 xc:white \
  \( -size 600x400 radial-gradient:'#FFF1EE'-white -crop 600x400+0+0 +repage \) \
  -compose Multiply -composite \
  \( -size 600x400 xc:none -stroke '#F7F7F7' -strokewidth 1 \
     -draw "$(for i in $(seq -400 28 600); do printf 'line %d,400 %d,0 ' "$i" "$((i + 400))"; done)" \) \
  -compose Over -composite \
  -fill none -stroke '#EDEDED' -draw "line 0,399 599,399" \
  "$img/main_bg.png"

# The success background: the same paper with a soft green glow and a large, very light tick.
png -size 600x400 xc:white \
  \( -size 600x400 radial-gradient:'#EEF9F1'-white \) -compose Multiply -composite \
  \( -size 600x400 xc:none -stroke '#F7F7F7' -strokewidth 1 \
     -draw "$(for i in $(seq -400 28 600); do printf 'line %d,400 %d,0 ' "$i" "$((i + 400))"; done)" \) \
  -compose Over -composite \
  -fill none -stroke '#E3F4E8' -strokewidth 18 -draw "stroke-linejoin round stroke-linecap round polyline 240,200 285,245 370,160" \
  "$img/success_bg.png"

# --- Logo (160 x 160) ------------------------------------------------------------------------
# A rounded tile in the accent gradient with a white orbit ring, a satellite dot and a bold T.
convert -size 240x240 gradient:'#FF7A45'-'#E5243B' -background '#E5243B' -rotate -35 +repage -gravity center -crop 160x160+0+0 +repage \
  "$tmp/grad.png"
convert -size 160x160 xc:black -fill white -draw "roundrectangle 6,6 153,153 38,38" "$tmp/mask.png"
convert "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/tile.png"
png "$tmp/tile.png" \
  -fill none -stroke white -strokewidth 8 -draw "ellipse 80,80 50,50 0,360" \
  -stroke '#F2344A' -strokewidth 4 -fill white -draw "circle 115.4,44.6 124,44.6" \
  -stroke none -fill white -draw "roundrectangle 56,54 104,66 3,3" -draw "roundrectangle 74,54 86,108 3,3" \
  "$img/logo.png"

# --- Close button (16 x 16) ----------------------------------------------------------------
png -size 16x16 xc:none -stroke '#999999' -strokewidth 1.6 \
  -draw "line 4,4 11.5,11.5" -draw "line 11.5,4 4,11.5" "$img/global_btn_close_normal.png"
png -size 16x16 xc:none -fill '#FFE5E5' -draw "circle 7.75,7.75 7.75,0" -stroke '#FA3C3C' -strokewidth 1.6 \
  -draw "line 4,4 11.5,11.5" -draw "line 11.5,4 4,11.5" "$img/global_btn_close_hover.png"

# --- Check box marks (14 x 14) -------------------------------------------------------------
png -size 14x14 xc:none -fill '#FA3C3C' -draw "roundrectangle 0,0 13,13 3,3" \
  -fill none -stroke white -strokewidth 1.8 -draw "polyline 3.2,7 5.8,9.6 10.8,4.2" \
  "$img/main_checkbox_select.png"
png -size 14x14 xc:none -fill white -stroke '#BFBFBF' -strokewidth 1 \
  -draw "roundrectangle 0.5,0.5 12.5,12.5 3,3" "$img/main_checkbox_deselect.png"

# --- "Custom install" chevron (12 x 12), normal / hover / press / click --------------------
chevron() {  # colour file
  png -size 12x12 xc:none -fill none -stroke "$1" -strokewidth 1.6 \
    -draw "polyline 2.5,4 6,7.5 9.5,4" "$2"
}
chevron '#4D4D4D' "$img/main_word_custom_normal.png"
chevron '#333333' "$img/main_word_custom_hover.png"
chevron '#FA3C3C' "$img/main_word_custom_press.png"
chevron '#F32E2E' "$img/main_word_custom_click.png"

# --- Back arrow (16 x 16), normal / hover / press / click ----------------------------------
back() {  # colour file
  png -size 16x16 xc:none -fill none -stroke "$1" -strokewidth 1.6 \
    -draw "polyline 9.5,3 4.5,8 9.5,13" -draw "line 4.5,8 13,8" "$2"
}
back '#4D4D4D' "$img/custom_btn_back_normal.png"
back '#333333' "$img/custom_btn_back_hover.png"
back '#FA3C3C' "$img/custom_btn_back_press.png"
back '#F32E2E' "$img/custom_btn_back_click.png"

# --- Dialog icons (30 x 30) ------------------------------------------------------------------
png -size 30x30 xc:none -fill '#FA3C3C' -draw "circle 14.5,14.5 14.5,0.5" \
  -fill white -draw "roundrectangle 13,6.5 16,18 1.5,1.5" -draw "circle 14.5,22.5 14.5,20.6" \
  "$img/error_icon.png"
png -size 30x30 xc:none -fill '#4197FF' -draw "circle 14.5,14.5 14.5,0.5" \
  -fill white -font "$bold" -pointsize 21 -gravity center -annotate +0+1 '?' \
  "$img/inquire_icon.png"

# --- Default banner of the progress page (600 x 300) ----------------------------------------
# Deep indigo to accent red, soft light discs, the product name and a short line in Chinese.
# The top right corner stays dark: the white "hide window" link is drawn there.
banner_base() {  # file
  convert -size 300x600 gradient:'#2B2160'-'#8A2347' -rotate -90 "$tmp/bg.png"
  convert "$tmp/bg.png" \
    -fill 'rgba(255,255,255,0.06)' -draw "circle 470,240 470,110" \
    -fill 'rgba(255,255,255,0.05)' -draw "circle 90,40 90,-60" \
    -fill 'rgba(255,122,69,0.18)' -draw "circle 540,60 540,20" \
    "$1"
}
banner_base "$tmp/banner.png"
png "$tmp/banner.png" \
  -fill white -font "$bold" -pointsize 46 -gravity northwest -annotate +56+96 'Tavrin Orvik' \
  -fill 'rgba(255,255,255,0.82)' -font "$cjk" -pointsize 20 -annotate +58+162 '轻巧 · 高效 · 安心，正在为您准备' \
  -fill none -stroke 'rgba(255,255,255,0.55)' -strokewidth 3 -draw "ellipse 470,150 58,58 0,360" \
  -stroke none -fill white -draw "circle 512,110 519,110" \
  "$img/install_banner.png"

# --- Animated banner (600 x 300, 8 frames, 120 ms each, looping) ------------------------------
# The same picture with the satellite dot running round the orbit. Every frame carries a
# non-zero delay: a delay of 0 would make a player spin without pause.
frames=()
for k in 0 1 2 3 4 5 6 7; do
  angle=$(awk -v k="$k" 'BEGIN { printf "%.4f", -0.785398 + k * 0.785398 }')
  x=$(awk -v a="$angle" 'BEGIN { printf "%.1f", 470 + 58 * cos(a) }')
  y=$(awk -v a="$angle" 'BEGIN { printf "%.1f", 150 + 58 * sin(a) }')
  convert "$tmp/banner.png" \
    -fill white -font "$bold" -pointsize 46 -gravity northwest -annotate +56+96 'Tavrin Orvik' \
    -fill 'rgba(255,255,255,0.82)' -font "$cjk" -pointsize 20 -annotate +58+162 '轻巧 · 高效 · 安心，正在为您准备' \
    -fill none -stroke 'rgba(255,255,255,0.55)' -strokewidth 3 -draw "ellipse 470,150 58,58 0,360" \
    -stroke none -fill white -draw "circle $x,$y $(awk -v x="$x" 'BEGIN { printf "%.1f", x + 7 }'),$y" \
    "$tmp/frame$k.png"
  frames+=("$tmp/frame$k.png")
done
convert -delay 12 -loop 0 "${frames[@]}" -dither None -colors 96 -layers Optimize \
  "$tmp/banner.gif"
# ImageMagick writes an "ImageMagick" application extension between each frame's graphic control
# extension and its image; a reader that expects the control block right before the image (Wine's
# GDI+) then loses every frame delay but the first. Copy the file without those extensions.
python3 - "$tmp/banner.gif" "$ban/tavrin_banner.gif" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
out = bytearray(data[:13])
pos = 13
if data[10] & 0x80:                                  # global colour table
    size = 3 * (2 << (data[10] & 7))
    out += data[pos:pos + size]
    pos += size
def sub_blocks(at):
    while data[at]:
        at += 1 + data[at]
    return at + 1
while pos < len(data):
    kind = data[pos]
    if kind == 0x3B:                                 # trailer
        out.append(kind)
        break
    if kind == 0x21:                                 # extension
        end = sub_blocks(pos + 2)
        if not (data[pos + 1] == 0xFF and data[pos + 3:pos + 14] == b"ImageMagick"):
            out += data[pos:end]
        pos = end
    elif kind == 0x2C:                               # image descriptor
        end = pos + 10
        if data[pos + 9] & 0x80:
            end += 3 * (2 << (data[pos + 9] & 7))
        end = sub_blocks(end + 1)                    # LZW minimum code size, then the data
        out += data[pos:end]
        pos = end
    else:
        sys.exit("unexpected GIF block %#x at %d" % (kind, pos))
open(sys.argv[2], "wb").write(bytes(out))
PY

echo "skin drawn into $img and $ban"
