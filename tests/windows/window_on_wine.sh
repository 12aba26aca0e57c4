#!/usr/bin/env bash
# The Windows program as a user gets it, under Wine on the X display in $DISPLAY:
# unzips the download into a folder whose name has a space, starts
# lumetra-printer.exe from there on COM5, which wine_port_host maps to a
# pseudo-terminal, writes printed lines into the pty, and checks that the paper in
# the window is, pixel for pixel, what the zip's own lumetra-render.exe draws from
# the same bytes. Then closes the window as a user would and checks that the
# settings were written beside the exe. Leaves the screenshot in OUT/window.png.
# Usage: window_on_wine.sh ZIP OUT HOST-TOOLS-DIR
set -euo pipefail
zip="$(realpath "$1")"
out="$(realpath -m "$2")"
tools="$(realpath "$3")"
title="Korvale Lumetra Thermal Printer"
t0=$(date +%s)
say() { echo "window_on_wine: [$(($(date +%s) - t0)) s] $*"; }
fail() {
  echo "window_on_wine: FAILED: $*" >&2
  [ -f "$out/host.log" ] && sed 's/^/  host: /' "$out/host.log" | tail -20 >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display in DISPLAY"

rm -rf "$out"
mkdir -p "$out/unzipped here"
unzip -q "$zip" -d "$out/unzipped here"
app="$(find "$out/unzipped here" -name lumetra-printer.exe | head -1)"
[ -n "$app" ] || fail "no lumetra-printer.exe in $zip"
dir="$(dirname "$app")"
# Only what the zip brings: no build folders on the DLL path.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM

# The port only: the window's position is added when the program closes.
printf '[Interface]\r\nPort=COM5\r\n' >"$dir/lumetra-printer.ini"
# A short listing and a calculation, as the calculator prints them.
printf '\x1b\xf7\x3b\x3d\x3a\x32\x20\x21\x22\n\x1b\xf7\x2b\x2c\x2d\n\x1b\xf7\x24\x47\x25\x54\x28\n' >"$out/printed.bin"

# No window of an earlier run may be taken for this one's.
{ timeout 60 wineserver -k; timeout 60 wineserver -w; } >/dev/null 2>&1 || true
mkfifo "$out/control"
host_pid=""
stop_host() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
}
trap stop_host EXIT
say "starting $(basename "$app") from '$dir'"
(cd "$dir" && exec timeout 300 "$tools/wine_port_host" --control "$out/control" COM5 \
  "$app") >"$out/host.log" 2>&1 &
host_pid=$!

window=""
for _ in $(seq 1 240); do
  window="$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title" | awk '{ print $1 }' | head -1 || true)"
  [ -n "$window" ] && break
  kill -0 "$host_pid" 2>/dev/null || fail "the program ended before its window showed"
  sleep 0.5
done
[ -n "$window" ] || fail "no window titled '$title' within 120 s"
say "window $window is up"

# The bytes the paper should show, drawn by the zip's own renderer.
(cd "$out" && timeout 120 wine "$dir/lumetra-render.exe" printed.bin rendered.png) \
  >"$out/render.log" 2>&1 || fail "lumetra-render.exe: $(cat "$out/render.log")"
[ -f "$out/rendered.png" ] || fail "lumetra-render.exe wrote no image"

echo "FEED $out/printed.bin" >"$out/control"
"$tools/paper_on_screen" "$window" "$out/rendered.png" "$out/window.png" 90 ||
  fail "the window's paper is not what lumetra-render.exe draws (see $out/window.png)"
say "the paper on screen is lumetra-render.exe's image, pixel for pixel"

# Closing the window, as its close box does; the program writes its settings.
(cd "$dir" && timeout 60 wine taskkill /im lumetra-printer.exe) >/dev/null 2>&1 || true
for _ in $(seq 1 120); do
  kill -0 "$host_pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$host_pid" 2>/dev/null; then
  fail "the program did not end within 60 s of being closed"
fi
wait "$host_pid" || fail "the program ended with status $?"
host_pid=""
ini="$(tr -d '\r' <"$dir/lumetra-printer.ini")"
grep -qx 'Port=COM5' <<<"$ini" || fail "the settings beside the exe lost the port: $ini"
grep -q '^Left=' <<<"$ini" || fail "the window position was not written beside the exe: $ini"
say "closed; the settings beside the exe were written back"
