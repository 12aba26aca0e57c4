#!/usr/bin/env bash
# The committed PNGs are what scripts/make-icons renders from the drawing, so the
# icon in the menu, the window and the drawing never drift apart.
# usage: icons_current.sh SOURCE_DIR
source "$(dirname "$0")/common.sh"
icons=$1/packaging/icons
for png in "$icons"/*x*/lumetra-printer.png; do
  size=$(basename "$(dirname "$png")")
  rsvg-convert -w "${size%x*}" -h "${size#*x}" "$icons/lumetra-printer.svg" -o "$work/icon.png"
  cmp -s "$work/icon.png" "$png" || fail "$size differs from the drawing: run scripts/make-icons"
done
finish
