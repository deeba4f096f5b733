#!/usr/bin/env bash
# Prints, per source folder, the folders its files include (quoted includes only), with counts.
cd "$(dirname "$0")/.." || exit 1
for dir in $(find src -type d | sort); do
    files=$(find "$dir" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h')
    [ -n "$files" ] || continue
    own=${dir#src/}
    targets=$(grep -ho '^#include "[^"]*/' $files | sed 's/#include "//; s/\/$//' | sort | uniq -c |
        awk -v own="$own" '$2 != own { printf "%s(%d) ", $2, $1 }')
    printf '%-14s -> %s\n' "$own" "${targets:-(nothing)}"
done
