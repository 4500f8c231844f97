#!/usr/bin/env bash
# Draws the updater's window icon (icon 129): a dark-blue shield with a golden arrow.
# Deterministic; the result is committed, so builds do not need ImageMagick.
set -euo pipefail
out=${1:-"$(dirname "$0")/../resources/updater/icon129.png"}
convert -size 48x48 xc:none \
  -fill '#1b2a4a' -stroke '#d8b45a' -strokewidth 2 -draw 'roundrectangle 3,3 44,44 9,9' \
  -fill '#f2d27a' -stroke none -draw 'polygon 24,10 36,24 28,24 28,38 20,38 20,24 12,24' \
  -define png:exclude-chunks=date,time "$out"
