# The window under Wine, for the scripts that start the real program: sourced,
# after `out` (the script's folder), `tools` (wine_port_host and paper_on_screen)
# and `say`/`fail` are set. DISPLAY must lead to an X display.
#   start_window EXE [ARGS]  starts EXE from its folder on COM5, which
#                            wine_port_host maps to a pseudo-terminal; sets
#                            `window` (the X id) and `host_pid`
#   feed FILE                writes FILE's bytes into the pty, as the calculator
#   close_window             closes it as its close box does, waits for its end
title="Korvale Lumetra Thermal Printer"
host_pid=""
window=""
stop_host() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; fi
}
trap stop_host EXIT

start_window() {
  local exe="$1"
  shift
  # No window of an earlier run may be taken for this one's.
  { timeout 60 wineserver -k; timeout 60 wineserver -w; } >/dev/null 2>&1 || true
  rm -f "$out/control"
  mkfifo "$out/control"
  say "starting $(basename "$exe") from '$(dirname "$exe")'"
  (cd "$(dirname "$exe")" && exec timeout 300 "$tools/wine_port_host" --control "$out/control" \
    COM5 "$exe" "$@") >"$out/host.log" 2>&1 &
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
}

feed() {
  echo "FEED $1" >"$out/control"
}

close_window() {
  local name
  name="$(basename "$1")"
  (cd "$(dirname "$1")" && timeout 60 wine taskkill /im "$name") >/dev/null 2>&1 || true
  for _ in $(seq 1 120); do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$host_pid" 2>/dev/null; then
    fail "the program did not end within 60 s of being closed"
  fi
  wait "$host_pid" || fail "the program ended with status $?"
  host_pid=""
}
