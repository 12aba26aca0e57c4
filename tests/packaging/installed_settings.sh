#!/usr/bin/env bash
# The program as `cmake --install` put it into STAGE, run by whoever runs the tests
# (root in CI, who may write into any folder): its settings and its history go to
# the user's own settings folder, nothing is written beside it, and a settings file
# found there is left alone. A copy of the same program in a folder of its own (a
# build tree, an unpacked zip) keeps both beside itself.
# usage: installed_settings.sh STAGE
source "$(dirname "$0")/common.sh"
stage=$1
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen

# Runs PROGRAM on a pseudo-terminal from the staged feed that SETTINGS_FILE names,
# until the port is open, then ends it with SIGTERM as a log-out does.
run() {
  local program=$1 settings=$2
  coproc FEED { "$stage/bin/lumetra-feed" --pty --fast </dev/null; }
  # Kept: bash unsets FEED_PID once the feed has ended (when the program closes).
  local feed=$FEED_PID
  pids+=("$feed")
  local port
  read -r port <&"${FEED[0]}"
  mkdir -p "$(dirname "$settings")"
  printf '[Interface]\nPort=%s\n' "$port" >"$settings"
  "$program" >"$work/app.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local opened=""
  # Up to two minutes: a sanitizer build on two loaded cores starts slowly.
  for _ in $(seq 1200); do
    if ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $port\$"; then opened=1; break; fi
    sleep 0.1
  done
  [ -n "$opened" ] || fail "$program did not open $port: $(cat "$work/app.log")"
  kill -TERM "$pid"
  wait "$pid" || fail "$program ended with status $?: $(cat "$work/app.log")"
  grep -q "^Port=$port\$" "$settings" || fail "the settings in $settings lost the port"
  grep -q '^\[Printer\]' "$settings" || fail "$program did not write its settings to $settings"
  kill "$feed" 2>/dev/null || true
  wait "$feed" 2>/dev/null || true
}

before=$(ls -A "$stage/bin" | sort | tr '\n' ' ')
printf '[Interface]\nPort=/dev/lumetra-stale\n' >"$work/stale.ini"
cp "$work/stale.ini" "$stage/bin/lumetra-printer.ini"
per_user="$XDG_CONFIG_HOME/lumetra-printer"
run "$stage/bin/lumetra-printer" "$per_user/lumetra-printer.ini"
[ -d "$per_user/lumetra-printer.journal" ] || fail "no history in $per_user"
cmp -s "$work/stale.ini" "$stage/bin/lumetra-printer.ini" ||
  fail "the settings file beside the installed program was changed"
rm -f "$stage/bin/lumetra-printer.ini"
after=$(ls -A "$stage/bin" | sort | tr '\n' ' ')
[ "$after" = "$before" ] || fail "written beside the installed program: $after (was: $before)"

# The same program copied into a folder of its own.
rm -rf "$per_user"
mkdir -p "$work/unpacked"
cp "$stage/bin/lumetra-printer" "$work/unpacked/"
run "$work/unpacked/lumetra-printer" "$work/unpacked/lumetra-printer.ini"
[ -d "$work/unpacked/lumetra-printer.journal" ] || fail "no history beside the copy"
[ ! -e "$per_user" ] || fail "the copy wrote into the user's settings folder"
finish
