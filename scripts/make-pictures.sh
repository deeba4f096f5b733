#!/usr/bin/env bash
# Draws the bench's button pictures (our own, simple shapes and words) into a folder with the
# built tools/pictures/orvane-pictures (no image program needed). The build already draws them
# into build/pictures, and the package installs them under /usr/share/orvane/pictures.
# Usage: scripts/make-pictures.sh FOLDER
set -euo pipefail
out=${1:?usage: make-pictures.sh FOLDER}
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$root/build/tools/pictures/orvane-pictures"
[ -x "$tool" ] || cmake --build "$root/build" --target orvane-pictures > /dev/null
QT_QPA_PLATFORM=offscreen "$tool" "$out"
