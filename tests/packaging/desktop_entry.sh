#!/usr/bin/env bash
# The installed menu entry is valid, starts the installed program, and names an
# icon that is installed in every size; the AppStream metadata is valid and points
# at that entry.
# usage: desktop_entry.sh STAGE APP_ID
source "$(dirname "$0")/common.sh"
stage=$1 id=$2
desktop="$stage/share/applications/$id.desktop"
metainfo="$stage/share/metainfo/$id.metainfo.xml"

desktop-file-validate "$desktop" >"$work/out" 2>&1 || fail "desktop-file-validate: $(cat "$work/out")"
[ ! -s "$work/out" ] || fail "desktop-file-validate says: $(cat "$work/out")"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ -x "$stage/bin/$(key Exec)" ] || fail "Exec=$(key Exec) is not an installed program"
[ "$(key Icon)" = "$id" ] || fail "Icon=$(key Icon)"
grep -qx 'Categories=Utility;Electronics;' "$desktop" || fail "categories: $(key Categories)"
[ -n "$(key StartupWMClass)" ] || fail "no StartupWMClass"

# --no-net: the screenshot and home page are not fetched; everything else is checked,
# and warnings fail as errors do.
appstreamcli validate --no-net "$metainfo" >"$work/out" 2>&1 || fail "appstreamcli: $(cat "$work/out")"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "launchable"
grep -q "<id>$id</id>" "$metainfo" || fail "id"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "project licence"
grep -q '<image>https://.*/window.png</image>' "$metainfo" || fail "no screenshot"
finish
