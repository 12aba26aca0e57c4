#!/usr/bin/env bash
# The installed manual pages format without a single warning from man and groff
# (the check lintian makes), name the project's version, and describe every option
# that the program's --help lists, so that a new option cannot go unmentioned.
# usage: manual_pages.sh STAGE VERSION
source "$(dirname "$0")/common.sh"
stage=$1 version=$2
for program in lumetra-printer lumetra-feed lumetra-render; do
  page="$stage/share/man/man1/$program.1.gz"
  [ -s "$page" ] || { fail "no page for $program"; continue; }
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >"$work/out" 2>"$work/err" || fail "$program: man failed"
  [ ! -s "$work/err" ] || fail "$program: $(cat "$work/err")"
  [ -s "$work/out" ] || fail "$program: formats to nothing"
  zcat "$page" | head -n 1 | grep -q "\"lumetra-printer $version\"" || fail "$program: not version $version"
  zcat "$page" | sed 's/\\-/-/g; s/\\f[BIRP]//g' >"$work/source"
  for option in $(env -u DISPLAY "$stage/bin/$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" "$work/source" ||
      fail "$program: --help lists $option, the manual page does not"
  done
done

# Every form the window's port takes, in its --help, its manual page and README.
help=$(env -u DISPLAY "$stage/bin/lumetra-printer" --help)
zcat "$stage/share/man/man1/lumetra-printer.1.gz" | sed 's/\\-/-/g; s/\\f[BIRP]//g' >"$work/source"
readme="$(dirname "$0")/../../README.md"
for form in COM3 COM12 /dev/ttyUSB0 /dev/pts/ /dev/serial/by-id/ tcp-listen:// tcp:// rfc2217:// udp://; do
  grep -qF -- "$form" <<<"$help" || fail "lumetra-printer --help does not name the port form $form"
  grep -qF -- "$form" "$work/source" || fail "the manual page does not name the port form $form"
  grep -qF -- "$form" "$readme" || fail "README does not name the port form $form"
done
finish
