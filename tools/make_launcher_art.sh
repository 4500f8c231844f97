#!/usr/bin/env bash
# Draws the launcher's artwork: bitmap 130, the 600 x 202 picture of the bootstrap window
# (a night sky over mountains, a castle and the game's name), and icons 129 (the program) and
# 131 (the bootstrap window). Deterministic: the stars come from a fixed-seed generator and
# no time stamp is stored. The results are committed, so builds need none of this.
# Needs ImageMagick 6, fonts-urw-base35 (P052, the title) and fonts-wqy-microhei.
set -euo pipefail
out=${1:-"$(dirname "$0")/../resources/launcher"}
title_font=/usr/share/fonts/opentype/urw-base35/P052-Bold.otf
cjk_font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
png_opts=(-define png:exclude-chunks=date,time,tIME -strip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stars: a linear congruential generator with a fixed seed, the same on every machine.
seed=20240611
next() { seed=$(((seed * 1103515245 + 12345) % 2147483648)); }
stars=()
for _ in $(seq 1 90); do
  next; x=$((seed % 600))
  next; y=$((seed % 118))
  next; b=$((150 + seed % 106))
  next; r=$((seed % 7 == 0 ? 1 : 0))
  stars+=(-fill "rgb($b,$b,$((b > 235 ? 255 : b + 20)))" -draw "circle $x,$y $((x + r)),$y")
done

# Sky: deep night at the top, dusk at the horizon, a warm glow behind the hills.
convert \
  \( -size 600x112 gradient:'#050720-#33184a' \) \
  \( -size 600x90 gradient:'#33184a-#d86a2c' \) -append \
  \( -size 600x202 xc:none -fill 'rgba(255,168,84,0.7)' -draw 'ellipse 390,128 230,46 0,360' \
     -blur 0x30 \) -composite \
  "${stars[@]}" \
  "$work/sky.png"

# Moon with a soft halo.
convert "$work/sky.png" \
  \( -size 600x202 xc:none -fill 'rgba(255,236,190,0.55)' -draw 'circle 560,38 560,70' \
     -blur 0x12 \) -compose screen -composite -compose over \
  -fill '#fff3d2' -draw 'circle 560,38 560,56' \
  -fill 'rgba(214,196,160,0.55)' -draw 'circle 554,34 554,38' -draw 'circle 566,45 566,48' \
  "$work/sky.png"

# Three ranges of mountains, far to near, and a castle on the near peak.
convert "$work/sky.png" \
  -fill '#5a2c5e' -draw 'polygon 0,120 40,98 85,112 130,84 175,104 230,90 290,112 340,92 395,110 450,86 505,106 560,94 600,104 600,202 0,202' \
  -fill '#2c1638' -draw 'polygon 0,140 55,118 95,128 150,96 205,126 250,116 300,134 360,110 420,130 470,114 530,136 600,118 600,202 0,202' \
  -fill '#110a1c' -draw 'polygon 0,164 60,150 118,120 140,112 170,122 215,146 290,158 360,150 430,160 500,146 560,156 600,150 600,202 0,202' \
  -fill '#110a1c' \
  -draw 'rectangle 122,92 160,124' \
  -draw 'rectangle 116,80 126,124' -draw 'polygon 114,80 121,62 128,80' \
  -draw 'rectangle 156,84 166,124' -draw 'polygon 154,84 161,68 168,84' \
  -draw 'rectangle 135,70 147,100' -draw 'polygon 132,70 141,46 150,70' \
  -draw 'rectangle 122,88 126,92' -draw 'rectangle 130,88 134,92' -draw 'rectangle 148,88 152,92' \
  -fill '#ffc35a' \
  -draw 'rectangle 139,78 142,84' -draw 'rectangle 120,92 122,96' -draw 'rectangle 159,95 161,99' \
  -draw 'rectangle 129,104 131,108' -draw 'rectangle 150,104 152,108' \
  -fill '#e3a343' -draw 'polygon 141,46 141,38 148,41 141,44' \
  "$work/scene.png"

# The game's name in gold with a dark edge and a warm glow, and a line beneath it.
convert -size 600x202 xc:none -font "$title_font" -pointsize 58 -gravity north \
  -fill white -annotate +40+22 'MAROVIA' "$work/title_mask.png"
convert "$work/title_mask.png" -alpha extract -morphology dilate disk:2.5 \
  -background black -alpha shape "$work/title_edge.png"
convert "$work/title_mask.png" -alpha extract -blur 0x7 -level 0,60% \
  -background '#ff9d3a' -alpha shape "$work/title_glow.png"
convert \( -size 600x60 gradient:'#fff6c8-#f0c050' \) \( -size 600x142 gradient:'#d89a2c-#8a5210' \) \
  -append "$work/gold.png"
convert "$work/gold.png" "$work/title_mask.png" -compose copy-opacity -composite "$work/title.png"
convert -size 600x202 xc:none -font "$cjk_font" -pointsize 15 -gravity north \
  -fill '#f6e2a8' -annotate +40+88 '传 奇 之 旅  ·  即 将 启 程' "$work/subtitle.png"
convert "$work/subtitle.png" -alpha extract -morphology dilate disk:1.5 \
  -background '#1a0c20' -alpha shape "$work/subtitle_edge.png"

# Darkened lower band, so the bar and the white texts stand out.
convert -size 600x202 xc:none \
  \( -size 600x44 gradient:'rgba(0,0,0,0)-rgba(4,2,10,0.82)' \) -geometry +0+158 -composite \
  "$work/band.png"

convert "$work/scene.png" \
  "$work/title_glow.png" -compose screen -composite -compose over \
  "$work/title_edge.png" -composite "$work/title.png" -composite \
  "$work/subtitle_edge.png" -composite "$work/subtitle.png" -composite \
  "$work/band.png" -composite \
  -alpha off -depth 8 -type TrueColor -define png:color-type=2 "${png_opts[@]}" "$out/bitmap130.png"

# Icons: a golden "M" on a dark shield-like tile, with a small peak.
icon() {
  local size=$1 file=$2
  convert -size 96x96 xc:none \
    -fill '#2a1538' -stroke '#e2b458' -strokewidth 4 -draw 'roundrectangle 6,6 89,89 18,18' \
    -stroke none -fill '#4a2450' -draw 'polygon 12,84 36,56 52,70 66,50 84,84' \
    -font "$title_font" -pointsize 64 -gravity center -fill '#f3c95c' -stroke '#5a3008' \
    -strokewidth 2 -annotate +0-4 'M' \
    -resize "${size}x${size}" "${png_opts[@]}" "PNG32:$out/$file"
}
icon 64 icon129.png
icon 48 icon131.png
