#!/usr/bin/env bash
# The installed window as X11 sees it, under Xvfb: its WM_CLASS is the one the
# menu entry's StartupWMClass names (so docks group the window with its entry) and
# it carries the program's icon (_NET_WM_ICON) in the built-in sizes.
# usage: window_class.sh STAGE APP_ID
source "$(dirname "$0")/common.sh"
stage=$1 id=$2
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb

# A port that opens: a pseudo-terminal from the installed feed, which waits for the
# window to open it.
coproc FEED { "$stage/bin/lumetra-feed" --pty --fast </dev/null; }
pids+=("$FEED_PID")
read -r port <&"${FEED[0]}"
# An installed program keeps its settings in the user's folder.
mkdir -p "$XDG_CONFIG_HOME/lumetra-printer"
printf '[Interface]\nPort=%s\n' "$port" >"$XDG_CONFIG_HOME/lumetra-printer/lumetra-printer.ini"
"$stage/bin/lumetra-printer" >"$work/app.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 600); do
  window=$(xwininfo -root -tree 2>/dev/null | awk '/"Korvale Lumetra Thermal Printer/ {print $1; exit}')
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { fail "the window did not appear: $(cat "$work/app.log")"; finish; }

class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\2/p')
wanted=$(sed -n 's/^StartupWMClass=//p' "$stage/share/applications/$id.desktop")
[ "$class" = "$wanted" ] || fail "WM_CLASS class is '$class', the menu entry says '$wanted'"

# _NET_WM_ICON is width, height, then the pixels, for each size in turn (-len: xprop
# shows only the first 250 kB of a property unless told otherwise).
xprop -len 100000000 -id "$window" -notype 32c _NET_WM_ICON >"$work/icon" 2>&1
sizes=$(sed 's/^[^=]*= *//' "$work/icon" | tr -d ' \n' | tr ',' '\n' | awk '
  { v[NR] = $1 }
  END { i = 1; while (i < NR) { printf "%dx%d ", v[i], v[i + 1]; i += 2 + v[i] * v[i + 1] } }')
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256; do
  case " $sizes " in *" $size "*) ;; *) fail "no $size window icon (has: $sizes)" ;; esac
done
finish
