#!/usr/bin/env bash
# The installer as a user runs it, under Wine on the X display in $DISPLAY:
# installs silently (/S) for this user without administrator rights, checks the
# program's folder, the Start-menu entry and the Apps & features entry; starts
# the installed program on COM5 (mapped to a pseudo-terminal by wine_port_host),
# prints a few lines and closes it, and checks that its settings and history are
# kept in %LOCALAPPDATA%\lumetra-printer, not beside the program; then
# uninstalls silently and checks that nothing of ours is left but that data.
# Usage: installer_on_wine.sh SETUP.exe OUT HOST-TOOLS-DIR
set -euo pipefail
setup="$(realpath "$1")"
out="$(realpath -m "$2")"
tools="$(realpath "$3")"
t0=$(date +%s)
say() { echo "installer_on_wine: [$(($(date +%s) - t0)) s] $*"; }
fail() {
  echo "installer_on_wine: FAILED: $*" >&2
  [ -f "$out/host.log" ] && sed 's/^/  host: /' "$out/host.log" | tail -20 >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display in DISPLAY"
. "$(dirname "$0")/wine_window.sh"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
rm -rf "$out"
mkdir -p "$out"

# A Windows folder as seen from here.
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
folder_of() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
local_app_data="$(unix_path "$(folder_of LOCALAPPDATA)")"
start_menu="$(unix_path "$(folder_of APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")"
[ -d "$local_app_data" ] || fail "no %LOCALAPPDATA% folder ($local_app_data)"
installed="$local_app_data/Programs/lumetra-printer"
data="$local_app_data/lumetra-printer"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\lumetra-printer'
shortcut="$start_menu/Korvale Lumetra Thermal Printer.lnk"
rm -rf "$installed" "$data" "$shortcut"
wine reg delete "$key" /f >/dev/null 2>&1 || true

timeout 300 wine "$setup" /S >"$out/setup.log" 2>&1 || fail "the installer failed: $(cat "$out/setup.log")"
{ timeout 120 wineserver -w; } >/dev/null 2>&1 || true
for file in lumetra-printer.exe lumetra-feed.exe lumetra-render.exe uninstall.exe \
  platforms/qwindows.dll Qt6Core.dll README.md LICENSE.txt; do
  [ -f "$installed/$file" ] || fail "the installer left out $file (in $installed)"
done
[ -f "$shortcut" ] || fail "no Start-menu entry $shortcut"
entry="$(wine reg query "$key" 2>/dev/null | tr -d '\r')"
version="$(sed -n 's/^project(lumetra-printer VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
for wanted in "DisplayName.*Korvale Lumetra Thermal Printer" "DisplayVersion.*$version" \
  "Publisher.*The lumetra-printer developers" "UninstallString.*uninstall.exe" \
  "QuietUninstallString.*uninstall.exe\" /S"; do
  grep -q "$wanted" <<<"$entry" || fail "the Apps & features entry lacks '$wanted': $entry"
done
say "installed into $installed, with its Start-menu and Apps & features entries"

# The installed program keeps the user's things in %LOCALAPPDATA%\lumetra-printer.
mkdir -p "$data"
printf '[Interface]\r\nPort=COM5\r\n' >"$data/lumetra-printer.ini"
printf '\x1b\xf7\x3b\x3d\x3a\x32\x20\x21\x22\n\x1b\xf7\x2b\x2c\x2d\n' >"$out/printed.bin"
(cd "$out" && timeout 120 wine "$installed/lumetra-render.exe" printed.bin rendered.png) \
  >"$out/render.log" 2>&1 || fail "the installed lumetra-render.exe: $(cat "$out/render.log")"
start_window "$installed/lumetra-printer.exe"
feed "$out/printed.bin"
"$tools/paper_on_screen" "$window" "$out/rendered.png" "$out/window.png" 90 ||
  fail "the installed window does not show what was printed (see $out/window.png)"
close_window "$installed/lumetra-printer.exe"
tr -d '\r' <"$data/lumetra-printer.ini" | grep -q '^Left=' ||
  fail "the installed program did not write its settings into $data: $(cat "$data/lumetra-printer.ini")"
[ -d "$data/lumetra-printer.journal" ] || fail "the installed program kept no history in $data"
[ ! -e "$installed/lumetra-printer.ini" ] || fail "the installed program wrote settings beside itself"
[ ! -e "$installed/lumetra-printer.journal" ] || fail "the installed program kept its history beside itself"
say "the installed program ran; its settings and history are in $data"

# Uninstalled silently: the program, its entries and its folder go, the user's data stays.
timeout 300 wine "$installed/uninstall.exe" /S >"$out/uninstall.log" 2>&1 ||
  fail "the uninstaller failed: $(cat "$out/uninstall.log")"
# (It runs from a copy of itself in the temporary folder, which goes on after this returns.)
{ timeout 120 wineserver -w; } >/dev/null 2>&1 || true
if [ -e "$installed" ]; then
  fail "the uninstaller left $(find "$installed" | head -20 | tr '\n' ' ')"
fi
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstaller left the Apps & features entry"; fi
[ -f "$data/lumetra-printer.ini" ] && [ -d "$data/lumetra-printer.journal" ] ||
  fail "the uninstaller took the user's settings or history from $data"
say "uninstalled; the settings and history in $data are still there"
