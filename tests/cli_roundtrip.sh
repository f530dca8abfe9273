#!/bin/bash
# The console commands end to end, through the gateway plug-in as `qv` loads
# it: receive (a zip bundle, a bare packet and hostile files beside them),
# the same bundle again as duplicates, the menu, compose, send,
# make-packet, purge, automatic receiving woken by a new file and
# stopped with Ctrl-C, gateway commands whose threads still run when qv
# ends, and a store that lost its folder list (check and --repair). Every step checks what it left in the store, the
# inbound and the outbound, and its exit status.
#
#   tests/cli_roundtrip.sh [BUILD]        default: build
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QV="$(cd "$BUILD/dist" && pwd)/qv"
export QUORVALE_HOME=$(mktemp -d /tmp/qv-cli.XXXXXX)
AUTO_PID=
cleanup() {
  [ -n "$AUTO_PID" ] && kill -KILL "$AUTO_PID" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$QUORVALE_HOME"
}
trap cleanup EXIT
WORK=$QUORVALE_HOME/work
mkdir -p "$WORK"
NW="$QUORVALE_HOME/drive_c/\$Nodeway"
INBOUND="$NW/Inbound"
FAILS=0

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
expect_eq() {  # what, got, wanted
  if [ "$2" != "$3" ]; then fail "$1: got '$2', wanted '$3'"; else echo "ok: $1"; fi
}
# The number of messages in a folder of the FTN root ("-" when it is missing).
count() {
  "$QV" store folders | awk -v n="$1" '$1 == n { print $3; found = 1 } END { if (!found) print "-" }'
}
files_in() { find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l; }

# ---- The point 2:5020/1196.102 under the boss 2:5020/1196.
"$QV" init --user "Ivan Petrov" >/dev/null
ID=$("$QV" reg get 'HKCU\Identities' 'Last User ID')
sed "s/{C0FFEE00-5020-1196-0102-000000000001}/$ID/g" "$ROOT/docs/point-setup.reg" >"$WORK/point.reg"
"$QV" reg import "$WORK/point.reg" >/dev/null

# ---- The boss's tosser writes an echomail and a netmail packet.
printf 'Hello, All!\r' >"$WORK/echo.txt"
printf 'Hi Ivan,\r\ryour netmail arrived.\r' >"$WORK/net.txt"
mkdir -p "$WORK/boss" "$INBOUND"
crashwrite DIR "$WORK/boss" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 TONAME All \
  SUBJECT "Welcome" AREA SU.GENERAL ORIGIN "The boss node" TEXT "$WORK/echo.txt" >/dev/null
sleep 1  # crashwrite names its packets by the second
crashwrite DIR "$WORK/boss" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 \
  TONAME "Ivan Petrov" TOADDR 2:5020/1196.102 SUBJECT "Re: your letter" \
  TEXT "$WORK/net.txt" >/dev/null
ECHO_PKT=$(ls "$WORK"/boss/*.pkt | head -1)
NET_PKT=$(ls "$WORK"/boss/*.pkt | tail -1)
zip -q -j "$WORK/0000fff1.mo0" "$ECHO_PKT"

# ---- Receive: the bundle, the bare packet, and files that must not hurt:
# 5 bytes, names that a shell would run or an archiver take as an option.
cp "$WORK/0000fff1.mo0" "$NET_PKT" "$INBOUND/"
printf 'abcde' >"$INBOUND/tiny.mo1"
head -c 300 /dev/urandom >"$INBOUND/-rf \$(touch pwned) 'q\".su0"
cd "$WORK"
status=0
"$QV" ftn receive >"$WORK/receive1.log" 2>&1 || status=$?
cd - >/dev/null
expect_eq "receive exits 0 when every task finished" "$status" 0
expect_eq "echomail filed in its area" "$(count SU.GENERAL)" 1
expect_eq "netmail filed" "$(count '$$Netmail$$')" 1
expect_eq "the inbound is empty" "$(files_in "$INBOUND")" 0
expect_eq "the two bad files went to BadPacks" "$(files_in "$INBOUND/BadPacks")" 2
[ ! -e "$WORK/pwned" ] && [ ! -e "$INBOUND/pwned" ] && echo "ok: no file name ran as a command" ||
  fail "a file name ran as a command"
grep -q "Packets received: 1" "$WORK/receive1.log" && echo "ok: progress lines on stdout" ||
  fail "no 'Packets received' line: $(cat "$WORK/receive1.log")"

# ---- The menu while nothing waits in the inbound.
"$QV" ftn menu >"$WORK/menu.log"
grep -q "&Receive All \[greyed\]" "$WORK/menu.log" && echo "ok: Receive All greyed" ||
  fail "menu: $(cat "$WORK/menu.log")"

# ---- The same bundle again: a duplicate.
cp "$WORK/0000fff1.mo0" "$INBOUND/"
"$QV" ftn receive >/dev/null
expect_eq "the second copy is a duplicate" "$(count '$$Duplicates$$')" 1
expect_eq "the area still holds one message" "$(count SU.GENERAL)" 1

# ---- Compose a reply and send it.
"$QV" ftn compose --out "$WORK/reply.eml" reply-group '$$FTN$$/SU.GENERAL' 1 >/dev/null
printf 'Thank you.\r\n' >>"$WORK/reply.eml"
grep -q "^X-FTN-AREA: SU.GENERAL" "$WORK/reply.eml" && echo "ok: the draft names the area" ||
  fail "draft: $(cat "$WORK/reply.eml")"
status=0
"$QV" ftn send "$WORK/reply.eml" >"$WORK/send.log" 2>&1 || status=$?
expect_eq "send exits 0" "$status" 0
expect_eq "one packet in the outbound" "$(ls "$NW/Outbound"/*.PKT 2>/dev/null | wc -l)" 1
expect_eq "one flow file" "$(ls "$NW/Outbound"/*.dlo 2>/dev/null | wc -l)" 1
"$QV" pkt dump "$(ls "$NW/Outbound"/*.PKT)" | grep -q "^subject: Re: Welcome" &&
  echo "ok: the packet holds the reply" || fail "the packet lacks the reply"
expect_eq "the reply is filed beside the message" "$(count SU.GENERAL)" 2

# ---- Make a packet of the reply alone.
status=0
"$QV" ftn make-packet '$$FTN$$/SU.GENERAL' 2 >/dev/null 2>&1 || status=$?
expect_eq "make-packet exits 0" "$status" 0
expect_eq "one packet in the working directory" "$(ls "$NW/Temp"/*.PKT 2>/dev/null | wc -l)" 1
"$QV" pkt dump "$(ls "$NW/Temp"/*.PKT)" | grep -q "^area: SU.GENERAL" &&
  echo "ok: the packet is echomail of the area" || fail "make-packet's packet"

# Several messages (and a message that is not there, left out) take the
# same route through the plug-in.
status=0
OUT=$("$QV" ftn make-packet '$$FTN$$/SU.GENERAL' 2 1 99 2>&1) || status=$?
expect_eq "make-packet of several exits 0" "$status" 0
expect_eq "make-packet of several reports them" "$(echo "$OUT" | grep '^messages')" \
  "messages 2 written, 1 left out"
expect_eq "their packet in the working directory" "$(ls "$NW/Temp"/*.PKT 2>/dev/null | wc -l)" 1
status=0
OUT=$("$QV" ftn make-packet '$$FTN$$/SU.GENERAL' 2>&1) || status=$?
expect_eq "make-packet of a whole folder reports both" "$status $(echo "$OUT" | grep '^messages')" \
  "0 messages 2 written, 0 left out"

# A store that cannot be opened: every route says why, with the same text
# and exit status.
BROKEN=$(mktemp -d /tmp/qv-broken.XXXXXX)
mkdir -p "$BROKEN/home"
cp -a "$QUORVALE_HOME/." "$BROKEN/home/" 2>/dev/null || true
BROKEN_STORE=$(find "$BROKEN/home" -maxdepth 3 -type d -name Store | head -1)
rm -rf "$BROKEN_STORE" && echo x >"$BROKEN_STORE"
WANT="qv: cannot open the store in '$BROKEN_STORE': not a directory"
for cmd in "store folders" "ftn make-packet SU.GENERAL 2" "ftn compose new-mail"; do
  status=0
  OUT=$(QUORVALE_HOME="$BROKEN/home" "$QV" $cmd 2>&1 >/dev/null) || status=$?
  expect_eq "qv $cmd with a broken store" "$status $(echo "$OUT" | tail -1)" "1 $WANT"
done
rm -rf "$BROKEN"

# ---- Purge a message older than DAYS_OLD.
P="HKCU\\Identities\\$ID\\Software\\Corvix\\Nodeway\\Purger\\00000001"
printf 'From: old@example.org\r\nDate: Mon, 01 Jan 2001 10:00:00 +0000\r\nSubject: old\r\n\r\nold\r\n' \
  >"$WORK/old.eml"
"$QV" store add '$$FTN$$/SU.GENERAL' "$WORK/old.eml" >/dev/null
for v in "DAYS_OLD 30" "SAVE_UNREAD 0" "MOVE_TO_DELETED_ITEMS 0"; do
  set -- $v
  "$QV" reg set "$P" "$1" dword "$2" >/dev/null
done
status=0
"$QV" ftn purge >/dev/null 2>&1 || status=$?
expect_eq "purge exits 0" "$status" 0
expect_eq "the old message is gone, the new ones stay" "$(count SU.GENERAL)" 2

# ---- Automatic receiving: a new file wakes it; Ctrl-C stops it.
mkdir -p "$WORK/late"
sleep 1  # crashwrite's MSGID serial counts seconds: a later second, a new message
crashwrite DIR "$WORK/late" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 \
  TONAME "Ivan Petrov" TOADDR 2:5020/1196.102 SUBJECT "Later" TEXT "$WORK/net.txt" >/dev/null
"$QV" ftn receive --auto >"$WORK/auto.log" 2>&1 &
AUTO_PID=$!
sleep 2
cp "$WORK"/late/*.pkt "$INBOUND/late.pkt"
for _ in $(seq 1 100); do
  [ "$(count '$$Netmail$$')" = 2 ] && break
  sleep 0.2
done
expect_eq "the new packet was received without a new command" "$(count '$$Netmail$$')" 2
kill -INT "$AUTO_PID"
status=0
for _ in $(seq 1 100); do kill -0 "$AUTO_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$AUTO_PID" 2>/dev/null; then
  fail "receive --auto still runs after Ctrl-C"
else
  wait "$AUTO_PID" || status=$?
  expect_eq "receive --auto ends after Ctrl-C with exit 0" "$status" 0
  grep -q "Thread interrapted by user." "$WORK/auto.log" && echo "ok: the stop is logged" ||
    fail "auto log: $(cat "$WORK/auto.log")"
fi
AUTO_PID=

# ---- A gateway command whose thread still runs when qv ends: the window
# goes away, the watchdogs stop the threads, qv exits after them (20 rounds,
# a packet waiting in the inbound for each receive).
bad=0
for round in $(seq 1 20); do
  for c in 4 17 18; do
    [ "$c" = 4 ] && cp "$NET_PKT" "$INBOUND/round$round.pkt"
    status=0
    "$QV" ftn do "$c" >"$WORK/do.log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
      bad=$((bad + 1))
      echo "ftn do $c, round $round: exit $status"; tail -5 "$WORK/do.log"
    fi
  done
done
expect_eq "ftn do 4, 17, 18 end cleanly 20 times" "$bad" 0
# --wait ends once the thread has ended (timeout only guards against a hang).
cp "$NET_PKT" "$INBOUND/waited.pkt"
status=0
timeout 300 "$QV" ftn do 4 --wait 86400 >"$WORK/wait.log" 2>&1 || status=$?
expect_eq "ftn do 4 --wait ends with the receive thread" "$status" 0
expect_eq "the waited receive took the packet" "$(files_in "$INBOUND")" 0
grep -q "All tasks complete. Good bye!" "$WORK/wait.log" && echo "ok: the pass ran through" ||
  fail "wait log: $(cat "$WORK/wait.log")"

# ---- The command groups list their commands.
for g in ftn store reg pkt; do
  "$QV" $g --help | grep -q "^  $g [a-z]" && echo "ok: qv $g --help lists its commands" ||
    fail "qv $g --help: $("$QV" $g --help 2>&1 | head -3)"
done

# ---- Every store file is sound.
"$QV" store check >/dev/null && echo "ok: store check" || fail "store check"

# ---- A lost folder list: check names every message file with its count
# and changes nothing; --repair attaches them under Recovered, each message
# once.
STORE=$QUORVALE_HOME/Store
total() { "$QV" store folders | awk 'NR > 1 && $NF ~ /^[0-9]+$/ { s += $NF } END { print s + 0 }'; }
snapshot() { find "$STORE" -printf '%P %s %T@\n' | sort | md5sum; }
MESSAGES=$(total)
: >"$STORE/Folders.dbx"
BEFORE=$(snapshot)
rc=0; "$QV" store check >"$WORK/check.txt" || rc=$?
expect_eq "check without a folder list fails" "$rc" 1
expect_eq "check lists every message" \
  "$(sed -n 's/.*no folder names, \([0-9]*\) message.*/\1/p' "$WORK/check.txt" | awk '{ s += $1 } END { print s + 0 }')" "$MESSAGES"
expect_eq "check changes nothing" "$(snapshot)" "$BEFORE"
rc=0; "$QV" store check --repair >/dev/null || rc=$?
expect_eq "check --repair" "$rc" 0
expect_eq "every message once after the repair" "$(total)" "$MESSAGES"
"$QV" store check >/dev/null && echo "ok: store check after the repair" || fail "store check after the repair"

if [ "$FAILS" -ne 0 ]; then
  echo "cli_roundtrip: $FAILS check(s) failed"
  exit 1
fi
echo "cli_roundtrip: OK"
