#!/usr/bin/env bash
# Draws the two pictures of the About tab with ImageMagick: the 468x60
# banner with the program's name and the 200x50 sponsor picture. Writes
# ui/images/banner.jpg and ui/images/sponsor.jpg (built into the program
# through ui/artwork.qrc), and the program's icon in the banner's colours at
# the hicolor theme's usual sizes, packaging/linux/icons/NxN/apps/varniskii.png.
# Needs imagemagick and fonts-wqy-microhei.
set -euo pipefail
cd "$(dirname "$0")/.."
latin=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
cjk=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
out=ui/images
mkdir -p "$out"

convert -size 60x468 gradient:'#0b3d91-#1f8a70' -rotate 90 \
  -fill '#ffffff22' -draw 'circle 420,30 470,30' \
  -fill '#ffffff22' -draw 'circle 455,8 480,8' \
  -font "$latin" -pointsize 30 -fill white \
  -annotate +16+41 'VarniskII 1.0' \
  -font "$cjk" -pointsize 17 -fill '#e8f4ff' \
  -annotate +262+38 '灰色软件特征扫描' \
  -strip -quality 92 "$out/banner.jpg"

convert -size 200x50 xc:'#fff6d5' \
  -fill none -stroke '#c98a00' -strokewidth 2 \
  -draw 'roundrectangle 1,1 198,48 8,8' -stroke none \
  -font "$latin" -pointsize 20 -fill '#7a4a00' -annotate +14+33 'Sponsor' \
  -font "$cjk" -pointsize 20 -fill '#b03000' -annotate +112+33 '赞助' \
  -fill '#c98a00' -draw 'circle 178,25 184,25' \
  -strip -quality 92 "$out/sponsor.jpg"

# The icon: the banner's gradient on a rounded square, its two circles and
# a white V, drawn at 256 and scaled down.
icons=packaging/linux/icons
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT
convert -size 364x364 gradient:'#0b3d91-#1f8a70' -rotate -45 +repage -gravity center \
  -crop 256x256+0+0 +repage \
  -fill '#ffffff22' -draw 'circle 196,60 236,60' \
  -fill '#ffffff22' -draw 'circle 222,30 236,30' \
  -font "$latin" -pointsize 190 -fill white -annotate +0+6 'V' \
  \( -size 256x256 xc:none -fill white -draw 'roundrectangle 8,8 247,247 44,44' \) \
  -compose DstIn -composite "$master"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}/apps"
  convert "$master" -resize "${size}x${size}" -strip \
    "PNG32:$icons/${size}x${size}/apps/varniskii.png"
done

identify "$out/banner.jpg" "$out/sponsor.jpg" "$icons"/*/apps/varniskii.png
