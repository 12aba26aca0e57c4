#!/usr/bin/env bash
# The Windows program as a user gets it, under Wine on the X display in $DISPLAY:
# unzips the download into a folder named "Jürgen Ωmega" (a space, and letters
# that no ANSI code page has together), starts lumetra-printer.exe from there on
# COM5, which wine_port_host maps to a pseudo-terminal, writes printed lines into
# the pty, and checks that the paper in the window is, pixel for pixel, what the
# zip's own lumetra-render.exe draws from the same bytes. Then closes the window
# as a user would and checks that the settings were written beside the exe and
# that the history beside them holds what was printed: lumetra-render.exe reads
# it back (--journal) as text and prints it to a PDF with the zip's plugins only.
# The paper at 100 % is checked as dots_on_wine.sh checks the other scales.
# Leaves the screenshot in OUT/window.png.
# Usage: window_on_wine.sh ZIP OUT HOST-TOOLS-DIR
set -euo pipefail
zip="$(realpath "$1")"
out="$(realpath -m "$2")"
tools="$(realpath "$3")"
t0=$(date +%s)
say() { echo "window_on_wine: [$(($(date +%s) - t0)) s] $*"; }
fail() {
  echo "window_on_wine: FAILED: $*" >&2
  [ -f "$out/host.log" ] && sed 's/^/  host: /' "$out/host.log" | tail -20 >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display in DISPLAY"
. "$(dirname "$0")/wine_window.sh"

rm -rf "$out"
folder="$out/Jürgen Ωmega"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
app="$(find "$folder" -name lumetra-printer.exe | head -1)"
[ -n "$app" ] || fail "no lumetra-printer.exe in $zip"
dir="$(dirname "$app")"
# Only what the zip brings: no build folders on the DLL path.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM

# The port only: the window's position is added when the program closes.
printf '[Interface]\r\nPort=COM5\r\n' >"$dir/lumetra-printer.ini"
# A short listing and a calculation, as the calculator prints them.
printf '\x1b\xf7\x3b\x3d\x3a\x32\x20\x21\x22\n\x1b\xf7\x2b\x2c\x2d\n\x1b\xf7\x24\x47\x25\x54\x28\n' >"$out/printed.bin"

start_window "$app"

# The bytes the paper should show, drawn by the zip's own renderer.
(cd "$out" && timeout 120 wine "$dir/lumetra-render.exe" printed.bin rendered.png) \
  >"$out/render.log" 2>&1 || fail "lumetra-render.exe: $(cat "$out/render.log")"
[ -f "$out/rendered.png" ] || fail "lumetra-render.exe wrote no image"

feed "$out/printed.bin"
"$tools/paper_on_screen" "$window" "$out/rendered.png" "$out/window.png" 90 ||
  fail "the window's paper is not what lumetra-render.exe draws (see $out/window.png)"
say "the paper on screen is lumetra-render.exe's image, pixel for pixel"
# At 100 % the paper's own dots and gaps (dots_on_wine.sh checks the other scales).
"$tools/paper_on_screen" --even-dots "$window" 2 1 60 "$out/dots-96.png" 30 ||
  fail "at 100 % the dots are not all 2 and the gaps 1 pixel (see $out/dots-96.png)"

close_window "$app"
ini="$(tr -d '\r' <"$dir/lumetra-printer.ini")"
grep -qx 'Port=COM5' <<<"$ini" || fail "the settings beside the exe lost the port: $ini"
grep -q '^Left=' <<<"$ini" || fail "the window position was not written beside the exe: $ini"
say "closed; the settings beside the exe were written back"

# The history, kept beside the settings in the folder with the unusual name.
journal="$dir/lumetra-printer.journal"
[ -d "$journal" ] || fail "no history folder $journal"
(cd "$out" && timeout 120 wine "$dir/lumetra-render.exe" --text printed.bin expected.txt) \
  >"$out/render.log" 2>&1 || fail "lumetra-render.exe --text: $(cat "$out/render.log")"
(cd "$out" && timeout 120 wine "$dir/lumetra-render.exe" --journal "$journal" --text \
  "$out/Ωmega history ü.txt") >"$out/render.log" 2>&1 ||
  fail "lumetra-render.exe --journal: $(cat "$out/render.log")"
cmp -s "$out/expected.txt" "$out/Ωmega history ü.txt" ||
  fail "the history reads back as '$(cat "$out/Ωmega history ü.txt")', not '$(cat "$out/expected.txt")'"
say "the history in '$journal' holds what was printed"
(cd "$out" && timeout 180 wine "$dir/lumetra-render.exe" --journal "$journal" \
  --pdf "$out/Jürgen history.pdf" "$out/history ñ.png") >"$out/render.log" 2>&1 ||
  fail "lumetra-render.exe --journal --pdf: $(cat "$out/render.log")"
head -c 5 "$out/Jürgen history.pdf" | grep -q '%PDF-' || fail "--journal --pdf wrote no PDF"
tail -c 64 "$out/Jürgen history.pdf" | grep -q '%%EOF' || fail "--journal --pdf wrote a partial PDF"
[ -s "$out/history ñ.png" ] || fail "--journal --pdf wrote no picture"
say "--journal --pdf printed the history with the zip's plugins only"
