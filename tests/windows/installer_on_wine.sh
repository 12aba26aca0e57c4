#!/usr/bin/env bash
# The installer as a user runs it, under Wine on the X display in $DISPLAY, for
# one user without administrator rights:
#  1. through its pages (welcome, licence, folder, progress, finish; each grabbed
#     and compared with its reference in installer-pages/, see installer_pages)
#     into a folder of the user's own, "C:\Werkzeuge Ω\Lumetra"; the finish page
#     starts the program from there; the files are the zip's, with the Start-menu
#     and the Apps & features entries (InstallLocation: that folder);
#  2. through its pages again while that program runs: asked, the user lets it
#     close; it closes as its close box would (its settings written) and the
#     upgrade goes into the same folder;
#  3. silently (/S) while the installed program runs, printing on COM5 (mapped
#     to a pseudo-terminal by wine_port_host): it is closed the same way;
#     its settings and history are those in %LOCALAPPDATA%\lumetra-printer, never
#     beside the program;
#  4. the uninstaller while the program runs: answered Cancel, it changes
#     nothing (exit status 1), the program goes on; silently, it closes the
#     program and removes everything it installed, the folder too, and leaves
#     the user's settings and history, which hold all that was printed;
#  5. into the default folder (%LOCALAPPDATA%\Programs\lumetra-printer); again
#     over settings and history left beside the program (as versions that did not
#     know they were installed in any folder left them): they are handed on to
#     %LOCALAPPDATA%\lumetra-printer; and then, while a copy holds the running
#     program's mark and never closes, both the installer and the uninstaller give
#     up after their wait with exit status 2, having changed nothing; once it is
#     gone, the uninstaller removes it all.
# After every installing step the folder holds exactly the zip's files (and the
# uninstaller): never a mix of two versions.
# LUMETRA_UPDATE_REFERENCES=1 makes this run's page grabs the references.
# Usage: installer_on_wine.sh SETUP.exe ZIP OUT HOST-TOOLS-DIR WINE-DIALOG.exe
set -euo pipefail
setup="$(realpath "$1")"
zip="$(realpath "$2")"
out="$(realpath -m "$3")"
tools="$(realpath "$4")"
helper="$(realpath "$5")"
pages="$(cd "$(dirname "$0")" && pwd)/installer-pages"
t0=$(date +%s)
say() { echo "installer_on_wine: [$(($(date +%s) - t0)) s] $*"; }
fail() {
  echo "installer_on_wine: FAILED: $*" >&2
  [ -f "$out/host.log" ] && sed 's/^/  host: /' "$out/host.log" | tail -20 >&2
  [ -s "$out/dialog.log" ] && sed 's/^/  dialog: /' "$out/dialog.log" | tail -30 >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || fail "no X display in DISPLAY"
. "$(dirname "$0")/wine_window.sh"
holder_pid=""
stop_all() {
  stop_host
  if [ -n "$holder_pid" ]; then kill "$holder_pid" 2>/dev/null || true; fi
}
trap stop_all EXIT
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
rm -rf "$out"
mkdir -p "$out"
: >"$out/dialog.log"

# wine_dialog, its output without carriage returns. A Wine that could not start
# it at all (now and then, while a server starts) is tried again; its own
# answers are 0 (done), 1 (not found) and 2.
dialog() {
  local status answer
  for _ in 1 2 3; do
    status=0
    answer="$(timeout 150 wine "$helper" "$@" 2>>"$out/dialog.log")" || status=$?
    [ "$status" -le 2 ] || [ "$status" = 124 ] && break
    echo "(wine_dialog $1 ended with $status: again)" >>"$out/dialog.log"
  done
  printf '%s' "${answer//$'\r'/}"
  [ -n "$answer" ] && echo
  return "$status"
}
# Waits up to $2 seconds for process $1 to end; its exit status in `ended`.
ended=""
wait_end() {
  for _ in $(seq 1 $(($2 * 4))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.25
  done
  kill -0 "$1" 2>/dev/null && return 1
  ended=0
  wait "$1" || ended=$?
}
# Runs a Windows program in the background; its pid in `bg_pid`, its exit
# status in the file $1 when it ends.
run_bg() {
  local status="$1"
  shift
  rm -f "$status"
  (
    s=0
    timeout 600 "$@" >>"$out/bg.log" 2>&1 || s=$?
    echo "$s" >"$status"
  ) &
  bg_pid=$!
}
status_of() {
  for _ in $(seq 1 $(($2 * 4))); do
    [ -s "$1" ] && { cat "$1"; return 0; }
    sleep 0.25
  done
  return 1
}

# A Windows folder as seen from here.
unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
folder_of() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
local_app_data_win="$(folder_of LOCALAPPDATA)"
local_app_data="$(unix_path "$local_app_data_win")"
start_menu="$(unix_path "$(folder_of APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs")"
[ -d "$local_app_data" ] || fail "no %LOCALAPPDATA% folder ($local_app_data)"
default_win="$local_app_data_win\\Programs\\lumetra-printer"
default="$local_app_data/Programs/lumetra-printer"
chosen_win='C:\Werkzeuge Ω\Lumetra'
chosen="$(unix_path "$chosen_win")"
data="$local_app_data/lumetra-printer"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\lumetra-printer'
shortcut="$start_menu/Korvale Lumetra Thermal Printer.lnk"
version="$(sed -n 's/^project(lumetra-printer VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")"
setup_title="$title $version Setup"
uninstall_title="$title $version Uninstall"
rm -rf "$default" "$chosen" "$(dirname "$chosen")" "$data" "$shortcut"
wine reg delete "$key" /f >/dev/null 2>&1 || true

# The zip's files, which every install must hold exactly (and its uninstaller).
unzip -q "$zip" -d "$out/zip"
zipped="$(find "$out/zip" -mindepth 1 -maxdepth 1 -type d | head -1)"
render="$zipped/lumetra-render.exe"
(cd "$zipped" && find . -type f | sort) >"$out/zip-files"
same_as_zip() {
  (cd "$1" && find . -type f | sort) >"$out/installed-files"
  diff <(cat "$out/zip-files" <(echo ./uninstall.exe) | sort) "$out/installed-files" >"$out/files.diff" ||
    fail "$2: the files in $1 are not the zip's: $(cat "$out/files.diff")"
  while read -r file; do
    cmp -s "$zipped/$file" "$1/$file" || fail "$2: $file in $1 is not the zip's"
  done <"$out/zip-files"
}
# (reg.exe writes the console's code page, which has no Ω: wine_dialog reads it.)
entry() { dialog value "${key#HKCU\\}" "$1"; }
check_entries() {
  local name wanted got
  while IFS='|' read -r name wanted; do
    got="$(entry "$name")" || fail "$1: the Apps & features entry has no $name"
    [ "$got" = "$wanted" ] || fail "$1: the Apps & features entry's $name is '$got', not '$wanted'"
  done <<ENTRIES
DisplayName|$title
DisplayVersion|$version
Publisher|The lumetra-printer developers
InstallLocation|$2
UninstallString|"$2\uninstall.exe"
QuietUninstallString|"$2\uninstall.exe" /S
ENTRIES
  [ -f "$shortcut" ] || fail "$1: no Start-menu entry $shortcut"
}
# The installer's page showing TEXT, grabbed and compared with its reference.
page() {
  local name="$1" text="$2" id
  dialog wait "$setup_title" "$text" 60 >/dev/null || fail "the installer showed no page with '$text'"
  id="$(xwininfo -root -tree | grep -F "\"$setup_title" | awk '{ print $1 }' | head -1)"
  [ -n "$id" ] || fail "no X window for '$setup_title'"
  "$tools/installer_pages" "$id" "$pages/$name.png" "$out/page-$name.png" ||
    fail "the $name page is not as it should be (see $out/page-$name.png)"
}
settings_written() {
  tr -d '\r' <"$data/lumetra-printer.ini" | grep -q '^Left=' ||
    fail "$1: the program did not write its settings into $data: $(cat "$data/lumetra-printer.ini")"
}
nothing_beside() {
  [ ! -e "$1/lumetra-printer.ini" ] || fail "the installed program wrote settings beside itself in $1"
  [ ! -e "$1/lumetra-printer.journal" ] || fail "the installed program kept its history beside itself in $1"
}

# The user's settings: a port that opens no device (datagrams on the loopback),
# and no window position yet (it is written at a close).
mkdir -p "$data"
printf '[Interface]\r\nPort=udp://127.0.0.1:47391\r\n' >"$data/lumetra-printer.ini"

# 1. Through the pages into a folder of the user's own; the finish page starts
# the program.
run_bg "$out/setup-1.status" wine "$setup"
page welcome "Welcome to $title Setup"
dialog click "$setup_title" "Next >" 30 >/dev/null || fail "no Next on the welcome page"
page license "License Agreement"
dialog wait "$setup_title" "MIT License" 10 >/dev/null || fail "the licence page shows no licence"
dialog click "$setup_title" "I Agree" 30 >/dev/null || fail "no I Agree on the licence page"
dialog wait "$setup_title" "Choose Install Location" 60 >/dev/null || fail "no folder page"
[ "$(dialog text "$setup_title" 1019)" = "$default_win" ] ||
  fail "the folder page does not offer $default_win: $(dialog text "$setup_title" 1019)"
dialog settext "$setup_title" 1019 "$chosen_win" >/dev/null || fail "could not type the folder"
page folder "Choose Install Location"
dialog click "$setup_title" "Install" 30 >/dev/null || fail "no Install on the folder page"
page progress "Installation Complete"
dialog click "$setup_title" "Next >" 30 >/dev/null || fail "no Next on the progress page"
page finish "Start $title"
[ "$(dialog checked "$setup_title" "Start $title")" = 1 ] || fail "Start is not ticked on the finish page"
dialog click "$setup_title" "Finish" 30 >/dev/null || fail "no Finish on the finish page"
[ "$(status_of "$out/setup-1.status" 120)" = 0 ] || fail "the installer ended with $(cat "$out/setup-1.status" 2>/dev/null)"
started="$(dialog program "=$title" 120)" || fail "the finish page started no program"
[ "$started" = "$chosen_win\\lumetra-printer.exe" ] || fail "the finish page started $started"
same_as_zip "$chosen" "installed through its pages"
check_entries "installed through its pages" "$chosen_win"
say "installed through its pages into $chosen_win; the finish page started $started"

# 2. Through the pages again, while that program runs.
run_bg "$out/setup-2.status" wine "$setup"
dialog click "$setup_title" "Next >" 60 >/dev/null || fail "no welcome page the second time"
dialog click "$setup_title" "I Agree" 60 >/dev/null || fail "no licence page the second time"
dialog wait "$setup_title" "Choose Install Location" 60 >/dev/null || fail "no folder page the second time"
offered="$(dialog text "$setup_title" 1019)"
[ "${offered%\\}" = "$chosen_win" ] || fail "an upgrade does not go where it is installed: $offered"
dialog click "$setup_title" "Install" 30 >/dev/null || fail "no Install the second time"
dialog wait "$setup_title" "is running" 60 >/dev/null || fail "the installer did not ask to close the program"
dialog click "$setup_title" "OK" 30 >/dev/null || fail "no OK in the question"
dialog wait "$setup_title" "Installation Complete" 120 >/dev/null || fail "the upgrade did not complete"
dialog gone "=$title" 5 || fail "the program still runs after the upgrade"
dialog click "$setup_title" "Next >" 30 >/dev/null || fail "no Next after the upgrade"
dialog setcheck "$setup_title" "Start $title" 0 >/dev/null || fail "no Start on the finish page"
dialog click "$setup_title" "Finish" 30 >/dev/null || fail "no Finish after the upgrade"
[ "$(status_of "$out/setup-2.status" 120)" = 0 ] || fail "the upgrade ended with $(cat "$out/setup-2.status" 2>/dev/null)"
settings_written "closed by the interactive upgrade"
same_as_zip "$chosen" "upgraded through its pages while it ran"
check_entries "upgraded through its pages" "$chosen_win"
say "upgraded through its pages while it ran: asked, it closed and wrote its settings"

# 3. Silently, while the installed program prints.
printf '\x1b\xf7\x3b\x3d\x3a\x32\x20\x21\x22\n\x1b\xf7\x2b\x2c\x2d\n' >"$out/printed.bin"
(cd "$out" && timeout 120 wine "$render" printed.bin rendered.png) >"$out/render.log" 2>&1 ||
  fail "lumetra-render.exe: $(cat "$out/render.log")"
printf '[Interface]\r\nPort=COM5\r\n' >"$data/lumetra-printer.ini"
start_window "$chosen/lumetra-printer.exe"
feed "$out/printed.bin"
"$tools/paper_on_screen" "$window" "$out/rendered.png" "$out/window.png" 90 ||
  fail "the installed window does not show what was printed (see $out/window.png)"
timeout 300 wine "$setup" /S >"$out/setup-3.log" 2>&1 || fail "the silent upgrade ended with $?"
wait_end "$host_pid" 60 || fail "the program still runs after the silent upgrade"
host_pid=""
[ "$ended" = 0 ] || fail "the program closed by the silent upgrade ended with status $ended"
settings_written "closed by the silent upgrade"
[ -d "$data/lumetra-printer.journal" ] || fail "the installed program kept no history in $data"
nothing_beside "$chosen"
same_as_zip "$chosen" "upgraded silently while it ran"
say "upgraded silently while it printed: closed as by its close box; settings and history in $data"

# 4. The uninstaller while the program runs: Cancel, then silently.
printf '\x1b\xf7\x2e\x2f\x30\n' >"$out/second.bin"
start_window "$chosen/lumetra-printer.exe"
feed "$out/second.bin"
# (Run where it is, "_?=", so that its exit status is its own; a copy of it in
# the temporary folder does the work otherwise, and the first ends at once.)
run_bg "$out/uninstall-1.status" wine "$helper" run "\"$chosen_win\\uninstall.exe\" _?=$chosen_win"
dialog click "$uninstall_title" "Uninstall" 60 >/dev/null || fail "no Uninstall on the uninstaller's page"
dialog wait "$uninstall_title" "is running" 60 >/dev/null || fail "the uninstaller did not ask to close the program"
dialog click "$uninstall_title" "Cancel" 30 >/dev/null || fail "no Cancel in the uninstaller's question"
dialog click "$uninstall_title" "Cancel" 60 >/dev/null || fail "the uninstaller cannot be left"
[ "$(status_of "$out/uninstall-1.status" 60)" = 1 ] ||
  fail "the cancelled uninstaller ended with $(cat "$out/uninstall-1.status" 2>/dev/null), not 1"
kill -0 "$host_pid" 2>/dev/null || fail "the program ended although the uninstaller was cancelled"
same_as_zip "$chosen" "the cancelled uninstaller"
check_entries "the cancelled uninstaller" "$chosen_win"
say "the uninstaller, answered Cancel, changed nothing (exit status 1)"
timeout 300 wine "$chosen/uninstall.exe" /S >"$out/uninstall-2.log" 2>&1 || fail "the silent uninstaller ended with $?"
wait_end "$host_pid" 60 || fail "the program still runs while the silent uninstaller goes on"
host_pid=""
[ "$ended" = 0 ] || fail "the program closed by the uninstaller ended with status $ended"
# (It runs from a copy of itself in the temporary folder, which goes on after this returns.)
{ timeout 120 wineserver -w; } >/dev/null 2>&1 || true
if [ -e "$chosen" ]; then fail "the uninstaller left $(find "$chosen" | head -20 | tr '\n' ' ')"; fi
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
if entry DisplayName >/dev/null; then fail "the uninstaller left the Apps & features entry"; fi
settings_written "closed by the uninstaller"
(cd "$out" && timeout 120 wine "$render" --journal "$data/lumetra-printer.journal" --all --text kept.txt) \
  >"$out/kept.log" 2>&1 || fail "the history in $data cannot be read: $(cat "$out/kept.log")"
for printed in printed second; do
  (cd "$out" && timeout 120 wine "$render" --text "$printed.bin" "$printed.txt") >>"$out/kept.log" 2>&1 ||
    fail "lumetra-render.exe --text: $(cat "$out/kept.log")"
  while read -r line; do
    grep -qF -- "$line" "$out/kept.txt" || fail "the history in $data lacks '$line': $(cat "$out/kept.txt")"
  done <"$out/$printed.txt"
done
say "uninstalled silently while it ran; $chosen_win is gone, the history in $data holds all that was printed"

# 5. The default folder; an upgrade over a version that kept the user's things
# beside itself; and a copy that never closes.
timeout 300 wine "$setup" /S >"$out/setup-4.log" 2>&1 || fail "the silent install ended with $?"
same_as_zip "$default" "installed silently"
check_entries "installed silently" "$default_win"
mv "$data" "$out/data-before"
cp -r "$out/data-before/." "$default/"
timeout 300 wine "$setup" /S >"$out/setup-5.log" 2>&1 || fail "the silent upgrade ended with $?"
diff -r "$out/data-before" "$data" >"$out/data.diff" ||
  fail "the upgrade did not hand the settings and history beside the program on to $data: $(head -5 "$out/data.diff")"
nothing_beside "$default"
same_as_zip "$default" "upgraded over settings and history beside it"
say "installed silently into $default_win; an upgrade handed settings and history left beside it on to $data"
printf 'changed' >>"$default/README.md"
timeout 600 wine "$helper" hold >"$out/holder.log" 2>&1 &
holder_pid=$!
for _ in $(seq 1 120); do grep -q HOLDING "$out/holder.log" 2>/dev/null && break; sleep 0.25; done
grep -q HOLDING "$out/holder.log" || fail "the copy that never closes did not start"
began=$(date +%s)
run_bg "$out/setup-6.status" wine "$setup" /S
run_bg "$out/uninstall-3.status" wine "$helper" run "\"$default_win\\uninstall.exe\" /S _?=$default_win"
[ "$(status_of "$out/setup-6.status" 120)" = 2 ] ||
  fail "the installer, with a copy that stays, ended with $(cat "$out/setup-6.status" 2>/dev/null), not 2"
[ "$(status_of "$out/uninstall-3.status" 120)" = 2 ] ||
  fail "the uninstaller, with a copy that stays, ended with $(cat "$out/uninstall-3.status" 2>/dev/null), not 2"
took=$(($(date +%s) - began))
tail -c 7 "$default/README.md" | grep -q changed || fail "the installer changed files although a copy stayed"
truncate -s -7 "$default/README.md" # as it was, for the comparison
same_as_zip "$default" "a copy that stays"
check_entries "a copy that stays" "$default_win"
say "with a copy that never closes, the installer and the uninstaller gave up after $took s (exit status 2), nothing changed"
kill "$holder_pid" 2>/dev/null || true
holder_pid=""
timeout 300 wine "$default/uninstall.exe" /S >"$out/uninstall-4.log" 2>&1 || fail "the uninstaller ended with $?"
{ timeout 120 wineserver -w; } >/dev/null 2>&1 || true
if [ -e "$default" ]; then fail "the uninstaller left $(find "$default" | head -20 | tr '\n' ' ')"; fi
if entry DisplayName >/dev/null; then fail "the uninstaller left the Apps & features entry"; fi
[ -f "$data/lumetra-printer.ini" ] && [ -d "$data/lumetra-printer.journal" ] ||
  fail "the uninstaller took the user's settings or history from $data"
say "uninstalled; the settings and history in $data are still there"
