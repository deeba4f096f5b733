#!/usr/bin/env bash
# Takes screenshots of the bench's main windows on the demo laboratory under a virtual X
# display (Xvfb), into docs/screenshots (or the folder given).
# Usage: scripts/screenshots.sh [OUTPUT_FOLDER]     (after scripts/run-bench.sh or test.sh built it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(realpath -m "${1:-docs/screenshots}")
tool="$root/build/tools/screenshots/orvane-screenshots"
[ -x "$tool" ] || { cmake -S . -B build -G Ninja && cmake --build build --target orvane-screenshots pictures; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/build/pictures/*.gif "$root"/build/pictures/*.jpg "$work"/
sed -e 's/^SAMPLE_SHAKE_TIME;[^;]*;/SAMPLE_SHAKE_TIME;10;/' \
    -e 's/^SAMPLE_BATH_TIME;[^;]*;/SAMPLE_BATH_TIME;30;/' assets/settings.txt > "$work/settings.txt"
echo "lims.embedded_database = $work/orvane-lims.sqlite" > "$work/orvane.conf"
cd "$work"
ORVANE_CONFIG="$work/orvane.conf" "$root/build/tools/admin/orvane-admin" lims seed --force
ORVANE_CONFIG="$work/orvane.conf" xvfb-run -a -s "-screen 0 1920x1080x24" "$tool" "$out"
# The laboratory's page of the check counts the run above logged.
ORVANE_CONFIG="$work/orvane.conf" "$root/build/tools/admin/orvane-admin" checks --folder "$work" \
    --html "$out/checks.html"
