#!/usr/bin/env bash
# Draws the main window's artwork: the 1561 x 738 background denglubgnew.png (a shaped panel
# on transparent surroundings with soft, half-transparent edges: a night scene with the
# game's name on the left, a gold-framed place for the operator's page, a bar for the link
# buttons and a plate for the window buttons), the four 85 x 29 link buttons (gold lettering
# on dark wood, PNG with alpha, fully opaque: 143 官方网站, 140 系统充值, 138 游戏论坛,
# 141 客服中心) and the 25 x 39 window buttons (a cream cross, 139, and a cream bar, 142, on
# red, PNG without alpha). Deterministic: noise and stars come from fixed seeds and no time
# stamp is stored. The results are committed, so builds need none of this.
# Needs ImageMagick 6, fonts-urw-base35 (P052, the title) and fonts-wqy-microhei.
set -euo pipefail
out=${1:-"$(dirname "$0")/../resources/launcher"}
title_font=/usr/share/fonts/opentype/urw-base35/P052-Bold.otf
cjk_font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
# About 96 dpi (3780 pixels per metre), no time stamps.
png_opts=(-units PixelsPerCentimeter -density 37.8
  -define png:exclude-chunks=date,time,tIME,bKGD,gAMA,cHRM,tEXt,zTXt,iTXt,iCCP,sRGB,EXIF)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- Link buttons: dark wood with a gold rim and gold lettering with a dark edge. ---
convert -size 85x29 xc:'#3b2213' -seed 11 -attenuate 0.6 +noise Gaussian \
  -motion-blur 0x14+0 -modulate 100,70 \
  \( -size 85x29 gradient:'rgba(255,220,160,0.18)-rgba(0,0,0,0.35)' \) -composite \
  -fill none -stroke '#1a0d05' -draw 'rectangle 0,0 84,28' \
  -stroke '#c8963a' -draw 'roundrectangle 1,1 83,27 3,3' \
  -stroke 'rgba(255,226,150,0.35)' -draw 'line 3,3 81,3' \
  "$work/wood.png"
convert -size 85x29 gradient:'#fff2b0-#d49a2a' "$work/gold_small.png"
link_button() {
  local text=$1 file=$2
  convert -size 85x29 xc:none -font "$cjk_font" -pointsize 15 -gravity center \
    -fill white -annotate +0+0 "$text" "$work/text_mask.png"
  convert "$work/text_mask.png" -alpha extract -morphology dilate disk:1.2 \
    -background '#1c0c02' -alpha shape "$work/text_edge.png"
  convert "$work/gold_small.png" "$work/text_mask.png" -compose copy-opacity -composite \
    "$work/text_gold.png"
  convert "$work/wood.png" "$work/text_edge.png" -composite "$work/text_gold.png" -composite \
    -alpha set -channel A -evaluate set 100% +channel \
    -depth 8 -define png:color-type=6 "${png_opts[@]}" "PNG32:$out/$file"
}
link_button '官方网站' png143.png
link_button '系统充值' png140.png
link_button '游戏论坛' png138.png
link_button '客服中心' png141.png

# --- Window buttons: cream marks on a red plate with a darker rim. ---
window_button() {
  local file=$1
  shift
  convert -size 25x39 gradient:'#d23a2a-#7a120c' \
    -fill none -stroke '#4a0804' -draw 'rectangle 0,0 24,38' \
    -stroke 'rgba(255,190,160,0.5)' -draw 'line 1,1 23,1' \
    -stroke '#f6e8c4' -strokewidth 2.6 "$@" \
    -alpha off -depth 8 -define png:color-type=2 "${png_opts[@]}" "PNG24:$out/$file"
}
window_button png139.png -draw 'stroke-linecap round line 8,14.5 17,23.5' -draw 'stroke-linecap round line 17,14.5 8,23.5'
window_button png142.png -draw 'stroke-linecap round line 7.5,19.5 17.5,19.5'

# --- Background. The shape: a wide panel and a crest above the game's name. ---
W=1561
H=738
convert -size ${W}x${H} xc:black -fill white \
  -draw 'roundrectangle 60,140 1440,690 30,30' \
  -draw 'ellipse 320,165 250,120 0,360' \
  "$work/shape.png"
# Soft edges: a few pixels of ramp from transparent to opaque.
convert "$work/shape.png" -blur 0x3 -level 20%,80% "$work/alpha.png"

# Stars over the left part, from a fixed seed.
seed=20240921
next() { seed=$(((seed * 1103515245 + 12345) % 2147483648)); }
stars=()
for _ in $(seq 1 140); do
  next; x=$((80 + seed % 520))
  next; y=$((50 + seed % 300))
  next; b=$((150 + seed % 106))
  next; r=$((seed % 6 == 0 ? 1 : 0))
  stars+=(-fill "rgb($b,$b,$((b > 235 ? 255 : b + 20)))" -draw "circle $x,$y $((x + r)),$y")
done

# The scene: night sky down to a warm horizon, a moon, mountains and a castle.
convert \
  \( -size ${W}x330 gradient:'#05071e-#341a4c' \) \
  \( -size ${W}x$((H - 330)) gradient:'#341a4c-#c9622a' \) -append \
  \( -size ${W}x${H} xc:none -fill 'rgba(255,168,84,0.65)' -draw 'ellipse 330,520 330,90 0,360' \
     -blur 0x40 \) -composite \
  "${stars[@]}" \
  \( -size ${W}x${H} xc:none -fill 'rgba(255,236,190,0.5)' -draw 'circle 470,120 470,160' \
     -blur 0x14 \) -compose screen -composite -compose over \
  -fill '#fff3d2' -draw 'circle 470,120 470,142' \
  -fill 'rgba(214,196,160,0.55)' -draw 'circle 462,114 462,119' -draw 'circle 477,128 477,131' \
  -fill '#5a2c5e' -draw 'polygon 60,470 120,420 190,450 260,380 330,430 400,400 470,440 540,410 640,450 640,738 60,738' \
  -fill '#2c1638' -draw 'polygon 60,530 140,480 210,500 290,450 360,495 430,470 500,505 640,480 640,738 60,738' \
  -fill '#110a1c' -draw 'polygon 60,600 130,560 200,520 240,505 280,520 340,570 420,585 500,570 640,590 640,738 60,738' \
  -draw 'rectangle 205,455 275,525' \
  -draw 'rectangle 195,430 213,525' -draw 'polygon 192,430 204,398 216,430' \
  -draw 'rectangle 267,440 285,525' -draw 'polygon 264,440 276,410 288,440' \
  -draw 'rectangle 228,412 252,470' -draw 'polygon 223,412 240,366 257,412' \
  -fill '#ffc35a' \
  -draw 'rectangle 237,428 241,438' -draw 'rectangle 201,450 204,456' \
  -draw 'rectangle 273,458 276,464' -draw 'rectangle 216,490 219,496' -draw 'rectangle 258,490 261,496' \
  -fill '#e3a343' -draw 'polygon 240,366 240,352 252,357 240,362' \
  "$work/scene.png"

# The right part: a dark, faintly grained panel that the scene fades into.
convert -size ${W}x${H} xc:'#1d1022' -seed 5 -attenuate 0.25 +noise Gaussian \
  -motion-blur 0x30+0 -modulate 100,60 \
  \( -size ${W}x${H} gradient:'#4a2c52-#1a0c20' \) -compose multiply -composite -compose over \
  "$work/panel.png"
convert -size 470x${H} xc:white \( -size ${H}x150 gradient:white-black -rotate -90 \) \
  -size $((W - 620))x${H} xc:black +append "$work/fade.png"
convert "$work/panel.png" "$work/scene.png" "$work/fade.png" -composite "$work/body.png"

# The game's name and a line beneath it, in the crest.
convert -size ${W}x${H} xc:none -font "$title_font" -pointsize 74 \
  -fill white -annotate +150+160 'MAROVIA' "$work/title_mask.png"
convert "$work/title_mask.png" -alpha extract -morphology dilate disk:3 \
  -background black -alpha shape "$work/title_edge.png"
convert "$work/title_mask.png" -alpha extract -blur 0x9 -level 0,60% \
  -background '#ff9d3a' -alpha shape "$work/title_glow.png"
convert \( -size ${W}x110 xc:'#fff6c8' \) \( -size ${W}x60 gradient:'#fff6c8-#d89a2c' \) \
  \( -size ${W}x$((H - 170)) gradient:'#d89a2c-#8a5210' \) -append "$work/gold.png"
convert "$work/gold.png" "$work/title_mask.png" -compose copy-opacity -composite "$work/title.png"
convert -size ${W}x${H} xc:none -font "$cjk_font" -pointsize 20 \
  -fill '#f6e2a8' -annotate +190+205 '传 奇 之 旅  ·  即 将 启 程' "$work/subtitle.png"
convert "$work/subtitle.png" -alpha extract -morphology dilate disk:1.5 \
  -background '#1a0c20' -alpha shape "$work/subtitle_edge.png"

# Gold rim along the shape's edge, the page's frame, the button bar and the buttons' plate.
convert "$work/shape.png" -morphology EdgeIn disk:4 -blur 0x0.6 "$work/rim_mask.png"
convert "$work/gold.png" "$work/rim_mask.png" -alpha off -compose copy-opacity -composite \
  "$work/rim.png"
convert -size ${W}x${H} xc:none \
  -fill 'rgba(8,4,12,0.85)' -stroke '#6e4a1c' -strokewidth 2 \
  -draw 'roundrectangle 600,180 1310,221 10,10' \
  -draw 'roundrectangle 1368,188 1417,310 8,8' \
  -fill '#07040a' -stroke '#c8963a' -strokewidth 3 -draw 'rectangle 533,224 1377,628' \
  "$work/frames.png"

convert "$work/body.png" \
  "$work/title_glow.png" -compose screen -composite -compose over \
  "$work/title_edge.png" -composite "$work/title.png" -composite \
  "$work/subtitle_edge.png" -composite "$work/subtitle.png" -composite \
  "$work/frames.png" -composite "$work/rim.png" -composite \
  "$work/alpha.png" -alpha off -compose copy-opacity -composite \
  -depth 8 -define png:color-type=6 "${png_opts[@]}" "PNG32:$out/denglubgnew.png"
