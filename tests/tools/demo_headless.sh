#!/usr/bin/env bash
# Runs scripts/demo with no display and checks that it made the image it names.
set -euo pipefail
out=$("$1/scripts/demo")
echo "$out"
image=$(printf '%s\n' "$out" | grep -o '/[^ ]*\.png' | tail -n 1)
[ -s "$image" ] || { echo "no image at '$image'"; exit 1; }
head -c 8 "$image" | grep -q PNG || { echo "not a PNG: $image"; exit 1; }
rm -rf "$(dirname "$image")"
