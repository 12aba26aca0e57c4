#!/usr/bin/env bash
# The zip's window under Wine at the display scales of Windows' settings: 125 %,
# 150 %, 175 % and 200 % (LogPixels 120, 144, 168, 192). At each, printed lines
# are written into the window's COM port and every dot on the paper in a grab of
# the window must be the same number of device pixels across and down: twice the
# whole number of device pixels per paper pixel that fits the scale (a dot is
# 2 x 2 paper pixels). Runs on an X display of its own, tall enough for the
# window at 200 %. Leaves the grabs in OUT/dots-<LogPixels>.png.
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
# A screen of its own, high enough for the window at 200 % (1164 pixels).
exec 5< <(exec Xvfb -displayfd 1 -screen 0 1400x1400x24 -nolisten tcp -ac 2>"$out/xvfb.log")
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

for dpi in 120 144 168 192; do
  set_dpi "$dpi" || fail "could not set LogPixels to $dpi"
  printf '[Interface]\r\nPort=COM5\r\n' >"$(dirname "$app")/lumetra-printer.ini"
  start_window "$app"
  feed "$out/glyphs.bin"
  dot=$((2 * (dpi / 96)))
  "$tools/paper_on_screen" --even-dots "$window" "$dot" 400 "$out/dots-$dpi.png" 90 ||
    fail "at LogPixels $dpi the dots are not all $dot pixels (see $out/dots-$dpi.png)"
  close_window "$app"
  say "LogPixels $dpi: every dot $dot x $dot device pixels"
done
set_dpi 96 || fail "could not set LogPixels back to 96"
