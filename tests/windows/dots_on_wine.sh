#!/usr/bin/env bash
# The zip's window under Wine at the display scales of Windows' settings: 125 %,
# 150 %, 175 %, 200 % and 250 % (LogPixels 120, 144, 168, 192, 240; 100 % is
# window_on_wine.sh's). At each, printed lines are written into the window's COM
# port, and in a grab of the window the paper must be as large as fits its place
# with every dot the same whole number of device pixels and every gap too (a dot
# of 2 and a gap of 1 at 125 %, 3 and 1 at 150 %, 3 and 2 at 175 %, 4 and 2 at
# 200 %, 5 and 2 at 250 %), each dot on the paper's grid. And the window comes
# back where the settings put it in screen pixels (its left edge at Left, at every
# scale) and writes the same place back when it closes. Runs on an X display of
# its own, tall enough for the window at 250 %. Leaves the grabs in
# OUT/dots-<LogPixels>.png.
# Usage: dots_on_wine.sh ZIP OUT HOST-TOOLS-DIR
set -euo pipefail
zip="$(realpath "$1")"
out="$(realpath -m "$2")"
tools="$(realpath "$3")"
t0=$(date +%s)
say() { echo "dots_on_wine: [$(($(date +%s) - t0)) s] $*"; }
fail() {
  echo "dots_on_wine: FAILED: $*" >&2
  [ -f "$out/host.log" ] && sed 's/^/  host: /' "$out/host.log" | tail -20 >&2
  set_dpi 96 || true
  exit 1
}
. "$(dirname "$0")/wine_window.sh"

# The scale for programs started afterwards; the registry is saved when the
# server has stopped by itself.
set_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 &&
    wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
      /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 &&
    { timeout 60 wineserver -w || { wineserver -k; wineserver -w; }; } >/dev/null 2>&1
}

rm -rf "$out"
mkdir -p "$out/unzipped"
# A screen of its own, high enough for the window at 250 % (1455 pixels and its
# title bar).
exec 5< <(exec Xvfb -displayfd 1 -screen 0 1200x1640x24 -nolisten tcp -ac 2>"$out/xvfb.log")
xvfb_pid=$!
trap 'stop_host; kill $xvfb_pid 2>/dev/null || true' EXIT
read -r -t 30 -u 5 display || fail "Xvfb did not start ($out/xvfb.log)"
export DISPLAY=":$display"
unzip -q "$zip" -d "$out/unzipped"
app="$(find "$out/unzipped" -name lumetra-printer.exe | head -1)"
[ -n "$app" ] || fail "no lumetra-printer.exe in $zip"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM QT_SCALE_FACTOR
# Every glyph, twenty to a line.
{
  for line in 0 1 2; do
    printf '\x1b\xf7'
    for i in $(seq 0 19); do printf "\\x$(printf %02x $((0x20 + (line * 20 + i) % 64)))"; done
    printf '\n'
  done
} >"$out/glyphs.bin"

# LogPixels, then the dot and the gap in device pixels (read from fd 3: what
# runs in the loop may read its standard input).
while read -r dpi dot gap <&3; do
  set_dpi "$dpi" || fail "could not set LogPixels to $dpi"
  # (210 screen pixels are whole logical pixels at every one of these scales,
  # the only places Qt can put a window.)
  printf '[Interface]\r\nPort=COM5\r\n[Printer]\r\nLeft=210\r\nTop=20\r\n' \
    >"$(dirname "$app")/lumetra-printer.ini"
  start_window "$app"
  # The window's own X window begins at its frame's left edge (Wine draws no
  # border of its own there).
  left="$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left X: *//p')"
  [ "$left" = 210 ] || fail "at LogPixels $dpi the window is at x $left, not at Left=210"
  feed "$out/glyphs.bin"
  "$tools/paper_on_screen" --even-dots "$window" "$dot" "$gap" 400 "$out/dots-$dpi.png" 90 ||
    fail "at LogPixels $dpi the dots are not all $dot and the gaps $gap pixels (see $out/dots-$dpi.png)"
  close_window "$app"
  saved="$(tr -d '\r' <"$(dirname "$app")/lumetra-printer.ini")"
  grep -qx 'Left=210' <<<"$saved" && grep -qx 'Top=20' <<<"$saved" ||
    fail "at LogPixels $dpi the window wrote another place: $(cat "$(dirname "$app")/lumetra-printer.ini")"
  say "LogPixels $dpi: every dot $dot x $dot device pixels, every gap $gap; the window at Left=210 and saved there"
done 3<<'SCALES'
120 2 1
144 3 1
168 3 2
192 4 2
240 5 2
SCALES
set_dpi 96 || fail "could not set LogPixels back to 96"
