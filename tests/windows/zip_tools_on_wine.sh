#!/usr/bin/env bash
# The zip's lumetra-render.exe and lumetra-feed.exe under Wine with nothing but
# what the zip brings (no build folders on the DLL path, no Qt variables), on
# files whose names no ANSI code page holds: input, output, and PDF, including
# the options that print (--pdf, --sheet --pdf), which need the zip's Windows
# platform plugin; --text to standard output as to a file; inputs that cannot be
# read, and why. Also what the zip holds besides: text files with CR LF line
# ends, README's pictures where its links lead.
# Usage: zip_tools_on_wine.sh ZIP OUT
set -euo pipefail
zip="$(realpath "$1")"
out="$(realpath -m "$2")"
t0=$(date +%s)
say() { echo "zip_tools_on_wine: [$(($(date +%s) - t0)) s] $*"; }
fail() {
  echo "zip_tools_on_wine: FAILED: $*" >&2
  exit 1
}
rm -rf "$out"
mkdir -p "$out/unzipped"
unzip -q "$zip" -d "$out/unzipped"
render="$(find "$out/unzipped" -name lumetra-render.exe | head -1)"
feed="$(find "$out/unzipped" -name lumetra-feed.exe | head -1)"
[ -n "$render" ] && [ -n "$feed" ] || fail "no lumetra-render.exe and lumetra-feed.exe in $zip"
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM

# The text files read as Windows editors read them (CR LF everywhere), and every
# picture README.md shows is in the zip where its link leads.
top="$(dirname "$render")"
while IFS= read -r -d '' text; do
  if grep -q $'[^\r]$' "$text" || grep -q '^$' "$text"; then
    fail "$(basename "$text") in the zip has lines without CR LF"
  fi
done < <(find "$top" -type f \( -name '*.md' -o -name '*.txt' \) -print0)
grep -o '](docs/[^)]*\.png)' "$top/README.md" | sed 's/^](//; s/)$//' | sort -u | while read -r picture; do
  [ -s "$top/$picture" ] || fail "README.md shows $picture, which the zip lacks"
done
say "the text files have CR LF line ends, and README's pictures are in the zip"
run() { (cd "$out" && timeout 180 wine "$@") >"$out/run.log" 2>&1; }

in="$out/Ωmega ü"
made="$out/Zählung ñ"
mkdir -p "$in" "$made"
printf '\x1b\xf7\x3b\x3d\x3a\x32\x20\x21\x22\n\x1b\xf7\x2b\x2c\x2d\n' >"$in/in ß.bin"
cp "$in/in ß.bin" "$out/plain.bin"

# The same pictures and text as from plain names.
run "$render" plain.bin plain.png || fail "lumetra-render.exe plain.bin: $(cat "$out/run.log")"
run "$render" "$in/in ß.bin" "$made/out ü ñ.png" ||
  fail "lumetra-render.exe on non-ASCII names: $(cat "$out/run.log")"
cmp -s "$out/plain.png" "$made/out ü ñ.png" || fail "the picture under a non-ASCII name differs"
run "$render" --text plain.bin plain.txt || fail "--text: $(cat "$out/run.log")"
run "$render" --text "$in/in ß.bin" "$made/text Ω.txt" || fail "--text: $(cat "$out/run.log")"
cmp -s "$out/plain.txt" "$made/text Ω.txt" || fail "the text under a non-ASCII name differs"
say "pictures and text read from and written to non-ASCII names"

# --text to standard output: the very bytes of the file (LF line ends).
(cd "$out" && timeout 180 wine "$render" --text "$in/in ß.bin" -) >"$out/stdout.txt" 2>"$out/run.log" ||
  fail "--text to standard output: $(cat "$out/run.log")"
cmp -s "$out/plain.txt" "$out/stdout.txt" || fail "--text to standard output differs from --text to a file"
! grep -q $'\r' "$out/stdout.txt" || fail "--text wrote CR LF line ends"
say "--text writes the same bytes to standard output as to a file"

# An input that cannot be read is named as it was given, and why.
if run "$render" "$in/fehlt ß.bin" "$made/x.png"; then fail "a missing input was not reported"; fi
grep -qF "$in/fehlt ß.bin': no such file" "$out/run.log" ||
  fail "the message does not name the file and why: $(cat "$out/run.log")"
if run "$render" "$in" "$made/x.png"; then fail "a folder as input was not reported"; fi
grep -qF "$in': it is a folder" "$out/run.log" || fail "the message does not say it is a folder: $(cat "$out/run.log")"

# Every option that prints, with the zip's plugins only.
check_pdf() {
  head -c 5 "$1" | grep -q '%PDF-' || fail "$2 wrote no PDF"
  tail -c 64 "$1" | grep -q '%%EOF' || fail "$2 wrote a partial PDF"
}
run "$render" --pdf "$made/listing Ω.pdf" "$in/in ß.bin" "$made/listing.png" ||
  fail "--pdf: $(cat "$out/run.log")"
check_pdf "$made/listing Ω.pdf" "--pdf"
run "$render" --sheet --pdf "$made/sheet ü.pdf" "$in/in ß.bin" "$made/sheet ü.png" ||
  fail "--sheet --pdf: $(cat "$out/run.log")"
check_pdf "$made/sheet ü.pdf" "--sheet --pdf"
[ -s "$made/sheet ü.png" ] || fail "--sheet --pdf wrote no picture"
say "--pdf and --sheet --pdf print with the zip's own plugins"

# The feed reads a non-ASCII name too.
(cd "$out" && timeout 60 wine "$feed" --raw --fast "$in/in ß.bin") >"$out/fed.bin" 2>"$out/run.log" ||
  fail "lumetra-feed.exe: $(cat "$out/run.log")"
cmp -s "$in/in ß.bin" "$out/fed.bin" || fail "lumetra-feed.exe did not send the file's bytes"
say "lumetra-feed.exe reads a non-ASCII name"
