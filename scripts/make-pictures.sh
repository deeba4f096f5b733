#!/usr/bin/env bash
# Draws the bench's button pictures (our own, simple shapes and words) into a folder.
# Usage: scripts/make-pictures.sh FOLDER      (needs ImageMagick's convert)
set -euo pipefail
out=${1:?usage: make-pictures.sh FOLDER}
mkdir -p "$out"
font=DejaVu-Sans-Bold

button() { # file width height fill border text textcolour
    convert -size "$2x$3" xc:none -fill "$4" -stroke "$5" -strokewidth 3 \
        -draw "roundrectangle 2,2 $(($2 - 3)),$(($3 - 3)) 10,10" \
        -stroke none -fill "$7" -font "$font" -pointsize 15 -gravity center \
        -annotate +0+0 "$6" "$out/$1"
}
flat() { # file width height fill border text textcolour (no transparency, for JPEG)
    convert -size "$2x$3" xc:"#292e35" -fill "$4" -stroke "$5" -strokewidth 3 \
        -draw "roundrectangle 2,2 $(($2 - 3)),$(($3 - 3)) 10,10" \
        -stroke none -fill "$7" -font "$font" -pointsize 15 -gravity center \
        -annotate +0+0 "$6" "$out/$1"
}

# Bath positions: free, occupied (normal, retest) and ready to count.
button bttn_bath_idle.gif 100 34 "#2c3d4d" "#57636e" "FREE" "#82bef7"
button bttn_bath_normal.gif 100 34 "#17314a" "#41cb51" "IN BATH" "#ffffff"
button bttn_bath_retest.gif 100 34 "#17314a" "#f9fe65" "RETEST" "#f9fe65"
button bttn_bath_ready.gif 100 34 "#009a3c" "#ffffff" "READY" "#ffffff"

# Save button.
flat bttn_save_idle.jpg 110 44 "#2c3d4d" "#57636e" "SAVE" "#82bef7"
flat bttn_save_on.jpg 110 44 "#e9b019" "#ffffff" "SAVE" "#17314a"

# Priority filter buttons.
for p in RETEST:#f9fe65 RUSH:#fa4fb0 URGENT:#e60000 CRITICAL:#ffa500; do
    name=${p%%:*}
    colour=${p#*:}
    button "bttn_${name}_off.gif" 110 44 "#2c3d4d" "$colour" "$name" "#ffffff"
    button "bttn_${name}_on.gif" 110 44 "$colour" "#ffffff" "$name" "#17314a"
done

# Screening status pictures.
for kind in s w p; do
    flat "cs_${kind}_ready.jpg" 28 28 "#2c3d4d" "#82bef7" "" "#ffffff"
    flat "cs_${kind}_done.jpg" 28 28 "#41cb51" "#ffffff" "" "#ffffff"
done
echo "pictures written to $out"
