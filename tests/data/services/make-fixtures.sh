#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Rebuilds the image fixtures of the services tests. Needs imagemagick, exiftool, qrencode, zint.
set -eu
cd "$(dirname "$0")"

# A 64x32 picture with one colour per quadrant (red, green / blue, white), stored upright, then
# one copy per EXIF orientation 1 to 8.
convert -size 32x16 xc:'#ff0000' -size 32x16 xc:'#00ff00' +append \
        \( -size 32x16 xc:'#0000ff' -size 32x16 xc:'#ffffff' +append \) -append \
        -quality 95 quadrants.jpg
for n in 1 2 3 4 5 6 7 8; do
    cp quadrants.jpg "orientation-$n.jpg"
    exiftool -q -overwrite_original -n -Orientation="$n" "orientation-$n.jpg"
done
rm quadrants.jpg

# Barcodes.
qrencode -s 6 -m 4 -o qr-link.png 'https://example.org/mopsel?q=剪貼簿'
qrencode -s 6 -m 4 -o qr-text.png 'Mopsel 剪貼簿 text'
convert qr-link.png qr-text.png +append qr-two.png
convert qr-link.png qr-link.png +append qr-same-twice.png
zint -b 20 -d 'MOPSEL-128-xyz' --scale=2 -o code128.png
zint -b 55 -d 'BOARDING PASS MOPSEL 42' --scale=2 -o pdf417.png
zint -b 71 -d 'Mopsel DataMatrix' --scale=4 --whitesp=4 --vwhitesp=4 -o datamatrix.png
zint -b 92 -d 'Mopsel Aztec' --scale=4 -o aztec.png
