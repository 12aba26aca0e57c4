#!/usr/bin/env bash
# What `cmake --install` puts where (GNUInstallDirs under the prefix), and that the
# installed programs run from there.
# usage: installed_files.sh STAGE APP_ID VERSION
source "$(dirname "$0")/common.sh"
stage=$1 id=$2 version=$3
expected=(
  bin/lumetra-printer bin/lumetra-feed bin/lumetra-render
  "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man1/lumetra-printer.1.gz share/man/man1/lumetra-feed.1.gz
  share/man/man1/lumetra-render.1.gz
  share/doc/lumetra-printer/copyright share/doc/lumetra-printer/changelog.gz
  share/doc/lumetra-printer/README.md share/doc/lumetra-printer/CHANGELOG.md
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for file in "${expected[@]}"; do
  [ -s "$stage/$file" ] || fail "not installed: $file"
done
for program in lumetra-printer lumetra-feed lumetra-render; do
  [ -x "$stage/bin/$program" ] || { fail "$program is not executable"; continue; }
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$stage/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "installed $program says '$out'"
done
# Each PNG is the size its folder says.
for png in "$stage"/share/icons/hicolor/*x*/apps/"$id.png"; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  w=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$w" = "$size" ] || fail "$png is $w"
done
finish
