# Sourced by the packaging tests: stop at the first error, report failures, and
# keep HOME and the XDG folders inside the build folder ($LUMETRA_TEST_TMP).
set -euo pipefail
: "${LUMETRA_TEST_TMP:?set by CTest}"
mkdir -p "$LUMETRA_TEST_TMP"
work=$(mktemp -d "$LUMETRA_TEST_TMP/run.XXXXXX")
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  rm -rf "$work"
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
  echo "all checks passed"
}
