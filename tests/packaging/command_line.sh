#!/usr/bin/env bash
# --help and --version of the three programs: exit 0, one version from CMake, an
# empty stderr, and no display needed. QT_QPA_PLATFORM=xcb with no DISPLAY makes a
# program abort if it started its GUI before answering.
# usage: command_line.sh BUILD_DIR VERSION
source "$(dirname "$0")/common.sh"
build=$1 version=$2
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# program | arguments | what the first line of standard output must be (a regex)
cases=(
  "app/lumetra-printer|--version|^lumetra-printer $version\$"
  "app/lumetra-printer|--help|^usage: lumetra-printer "
  "app/lumetra-printer|-h|^usage: lumetra-printer "
  "app/lumetra-printer|-platform offscreen --version|^lumetra-printer $version\$"
  "tools/lumetra-feed|--version|^lumetra-feed $version\$"
  "tools/lumetra-feed|--help|^usage: lumetra-feed "
  "tools/lumetra-render|--version|^lumetra-render $version\$"
  "tools/lumetra-render|--help|^usage: lumetra-render "
)
for case in "${cases[@]}"; do
  IFS='|' read -r program args expected <<<"$case"
  status=0
  # shellcheck disable=SC2086 # the arguments are split on purpose
  "$build/$program" $args >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$program $args: exit $status"
  head -n 1 "$work/out" | grep -Eq "$expected" || fail "$program $args: first line '$(head -n 1 "$work/out")'"
  [ ! -s "$work/err" ] || fail "$program $args: stderr: $(head -c 300 "$work/err")"
done

# As the manual says it: DISPLAY set but empty.
out=$(DISPLAY= "$build/app/lumetra-printer" --version 2>&1) || fail "DISPLAY= lumetra-printer --version: exit $?"
[ "$out" = "lumetra-printer $version" ] || fail "DISPLAY= lumetra-printer --version: '$out'"

# An answer that cannot be written is a failure, not a success.
status=0
"$build/app/lumetra-printer" --version >/dev/full 2>/dev/null || status=$?
[ "$status" -ne 0 ] || fail "lumetra-printer --version >/dev/full: exit 0"
finish
