#!/bin/bash
# Runs as root inside the fresh Debian 12 chroot that scripts/test-deb makes, with
# the package in /tmp/lumetra-printer.deb: installs it with apt, uses it as an
# ordinary user, purges it, and checks that it left nothing behind.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

echo "== apt-get install ./lumetra-printer.deb"
apt-get update -qq
apt-get install -y -qq --no-install-recommends /tmp/lumetra-printer.deb >/tmp/apt.log 2>&1 ||
  { tail -n 30 /tmp/apt.log; exit 1; }
mapfile -t files < <(dpkg -L lumetra-printer | while read -r f; do [ -d "$f" ] || echo "$f"; done)
id=$(basename "$(ls /usr/share/applications/*.desktop | grep -v mimeinfo | head -n 1)" .desktop)
for f in /usr/bin/lumetra-printer /usr/bin/lumetra-feed /usr/bin/lumetra-render \
  "/usr/share/applications/$id.desktop" "/usr/share/icons/hicolor/48x48/apps/$id.png" \
  "/usr/share/metainfo/$id.metainfo.xml" /usr/share/man/man1/lumetra-printer.1.gz; do
  [ -e "$f" ] || fail "not installed: $f"
done
grep -qx "Icon=$id" "/usr/share/applications/$id.desktop" || fail "the menu entry's icon is not $id"

echo "== as an ordinary user"
useradd --create-home lumetra
cat >/tmp/as-user.sh <<'USER'
#!/bin/bash
set -euo pipefail
cd "$HOME"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$HOME/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
[ "$(env -u DISPLAY lumetra-printer --version)" = "$(lumetra-feed --version | sed 's/feed/printer/')" ]

# The calculator side: the installed feed on a pseudo-terminal.
coproc FEED { lumetra-feed --pty --baud 115200 /tmp/listing.txt; }
read -r port <&"${FEED[0]}"
mkdir -p "$HOME/.config/lumetra-printer"
printf '[Interface]\nPort=%s\n' "$port" >"$HOME/.config/lumetra-printer/lumetra-printer.ini"
lumetra-printer >"$HOME/window.log" 2>&1 &
window=$!
# Up and listening once it holds the port open (construction opens it last).
for _ in $(seq 600); do
  ls -l "/proc/$window/fd" 2>/dev/null | grep -q -- "-> $port\$" && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.1
done
ls -l "/proc/$window/fd" 2>/dev/null | grep -q -- "-> $port\$" ||
  { cat "$HOME/window.log"; echo "the window did not open $port"; exit 1; }
kill -TERM "$window"
status=0
wait "$window" || status=$?
[ "$status" -eq 0 ] || { cat "$HOME/window.log"; echo "SIGTERM: exit $status"; exit 1; }
wait "$FEED_PID" || true
ini="$HOME/.config/lumetra-printer/lumetra-printer.ini"
grep -qx "Port=$port" "$ini" || { cat "$ini"; echo "the port was not kept"; exit 1; }
grep -q '^Left=' "$ini" && grep -q '^Top=' "$ini" || { cat "$ini"; echo "no position written"; exit 1; }

# The installed renderer: image and text from the same stream.
lumetra-feed --fast /tmp/listing.txt >stream.bin
lumetra-render stream.bin paper.png
[ "$(head -c 4 paper.png | tail -c 3)" = PNG ] || { echo "lumetra-render made no PNG"; exit 1; }
lumetra-render --text stream.bin - >listing.txt
[ "$(tr '[:lower:]' '[:upper:]' </tmp/listing.txt | tr -d '\r')" = "$(tr -d '\r' <listing.txt)" ] ||
  { diff /tmp/listing.txt listing.txt; echo "the transcript differs"; exit 1; }
USER
chmod 755 /tmp/as-user.sh
touch /tmp/before-run
if ! su lumetra -s /bin/bash -c /tmp/as-user.sh; then
  fail "the installed programs did not work for an ordinary user"
fi
written=$(find /usr -newer /tmp/before-run -print 2>/dev/null | head -n 5)
[ -z "$written" ] || fail "the programs wrote into /usr: $written"

# Root may write into /usr/bin, and still gets settings and history of its own.
echo "== as root"
touch /tmp/before-root
if ! env HOME=/root bash /tmp/as-user.sh; then
  fail "the installed programs did not work for root"
fi
written=$(find /usr -newer /tmp/before-root -print 2>/dev/null | head -n 5)
[ -z "$written" ] || fail "run as root, the programs wrote into /usr: $written"
[ -d /root/.config/lumetra-printer/lumetra-printer.journal ] ||
  fail "run as root, no history in /root/.config/lumetra-printer"

echo "== apt-get purge lumetra-printer"
apt-get purge -y -qq lumetra-printer >>/tmp/apt.log 2>&1 || { tail -n 20 /tmp/apt.log; exit 1; }
dpkg-query -W lumetra-printer >/dev/null 2>&1 && fail "still known to dpkg after purge"
for f in "${files[@]}"; do
  [ ! -e "$f" ] || fail "left behind: $f"
done
[ ! -e /usr/share/doc/lumetra-printer ] || fail "left behind: /usr/share/doc/lumetra-printer"
[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "installed, ran as a user and as root, purged without a trace"
