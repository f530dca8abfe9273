#!/bin/bash
# Receiving when things go wrong, through `qv ftn receive` as the user runs
# it: a packet that fails, a file another program holds, and full disks
# (the working directory DIR_TEMP, the store) on a small tmpfs in a private
# mount namespace. A file that cannot be taken now stays in the inbound
# (never in BadPacks), a line names the cause, and the exit status is 1;
# once there is space again the next receive takes it. Last, `qv ftn send`
# with DIR_TEMP or the outbound full fails the same way and leaves nothing.
#
#   tests/receive_faults.sh [BUILD]        default: build
#
# The full-disk cases need root (or user namespaces open to every user);
# without them they are skipped with a note.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QV="$(cd "$BUILD/dist" && pwd)/qv"
export QUORVALE_HOME=$(mktemp -d /tmp/qv-faults.XXXXXX)
HOLDER=
cleanup() {
  [ -n "$HOLDER" ] && kill "$HOLDER" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$QUORVALE_HOME"
}
trap cleanup EXIT
WORK=$QUORVALE_HOME/work
mkdir -p "$WORK"
NW="$QUORVALE_HOME/drive_c/\$Nodeway"
INBOUND="$NW/Inbound"
TEMP="$NW/Temp"
STORE="$QUORVALE_HOME/Store"
FAILS=0

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
expect_eq() {  # what, got, wanted
  if [ "$2" != "$3" ]; then fail "$1: got '$2', wanted '$3'"; else echo "ok: $1"; fi
}
expect_line() {  # what, log, fixed text
  if grep -qF -- "$3" "$2"; then echo "ok: $1"; else fail "$1: no '$3' in: $(cat "$2")"; fi
}
count() {  # messages in a folder of the FTN root ("-" when it is missing)
  "$QV" store folders | awk -v n="$1" '$1 == n { print $3; found = 1 } END { if (!found) print "-" }'
}
files_in() { find "$1" -maxdepth 1 -type f 2>/dev/null | wc -l; }
# Runs `qv ftn receive`, its output in $WORK/$1.log; prints the exit status.
receive() {
  local status=0
  (cd "$WORK" && "$QV" ftn receive >"$WORK/$1.log" 2>&1) || status=$?
  echo "$status"
}

# ---- The point 2:5020/1196.102 under the boss 2:5020/1196, and its store.
"$QV" init --user "Ivan Petrov" >/dev/null
ID=$("$QV" reg get 'HKCU\Identities' 'Last User ID')
sed "s/{C0FFEE00-5020-1196-0102-000000000001}/$ID/g" "$ROOT/docs/point-setup.reg" >"$WORK/point.reg"
"$QV" reg import "$WORK/point.reg" >/dev/null
mkdir -p "$INBOUND" "$TEMP"
"$QV" store folders >/dev/null

# Echomail packets of the boss's tosser: a small one, and one of 300 KB of
# text that zips into a few KB.
mkdir -p "$WORK/boss" "$WORK/big"
printf 'Hello, All!\r' >"$WORK/small.txt"
crashwrite DIR "$WORK/boss" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 TONAME All \
  SUBJECT "Small" AREA SU.GENERAL ORIGIN "The boss node" TEXT "$WORK/small.txt" >/dev/null
for i in $(seq 1 5000); do printf 'Line %05d of a long text that compresses well.\r' "$i"; done \
  >"$WORK/big.txt"
sleep 1  # crashwrite names its packets (and numbers its MSGIDs) by the second
crashwrite DIR "$WORK/big" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 TONAME All \
  SUBJECT "Big" AREA SU.GENERAL ORIGIN "The boss node" TEXT "$WORK/big.txt" >/dev/null
SMALL=$(ls "$WORK"/boss/*.pkt)
BIG=$(ls "$WORK"/big/*.pkt)
zip -q -j "$WORK/0000fff1.mo0" "$SMALL"
zip -q -j "$WORK/0000fff2.mo1" "$BIG"

# ---- A packet cut in the middle of its message: "failed: 1" and exit 1.
head -c $(($(stat -c %s "$SMALL") - 20)) "$SMALL" >"$INBOUND/cut.pkt"
expect_eq "a failed packet: exit 1" "$(receive failed)" 1
expect_line "the pass reports the failed packet" "$WORK/failed.log" "failed: 1"
expect_line "an exit line says why" "$WORK/failed.log" "qv: 1 packet(s) failed"
expect_eq "the cut packet left the inbound" "$(files_in "$INBOUND")" 0
[ "$(files_in "$INBOUND/BadPacks")" -gt 0 ] && echo "ok: the cut packet is in BadPacks" ||
  fail "BadPacks is empty"
rm -f "$INBOUND"/BadPacks/*

# ---- A packet another program holds: it stays, with the line and exit 1.
cp "$SMALL" "$INBOUND/held.pkt"
(exec 9<"$INBOUND/held.pkt" && flock -x 9 && exec sleep 30) &
HOLDER=$!
for _ in $(seq 1 50); do flock -n -s "$INBOUND/held.pkt" true 2>/dev/null || break; sleep 0.1; done
expect_eq "a held packet: exit 1" "$(receive held)" 1
expect_line "the sharing line" "$WORK/held.log" "There is sharing violation - try late."
expect_line "an exit line says a file is left" "$WORK/held.log" "1 file(s) left in the inbound"
expect_eq "the held packet stays in the inbound" "$(files_in "$INBOUND")" 1
kill "$HOLDER" 2>/dev/null || true
wait "$HOLDER" 2>/dev/null || true
HOLDER=
expect_eq "released, it is received: exit 0" "$(receive released)" 0
expect_eq "its message is filed" "$(count SU.GENERAL)" 1
expect_eq "the inbound is empty" "$(files_in "$INBOUND")" 0

# ---- Full disks. Each case runs in a mount namespace of its own, where a
# 1 MiB tmpfs lies over a directory (DIR_TEMP, the store, the outbound) and
# is filled up to FREE_KB left; the directory's own files are copied onto
# the tmpfs first, and whatever the command wrote there is gone afterwards.
# full DIR FREE_KB LOG QV-ARGS...: the output in LOG.log, the exit status
# in LOG.status ("status 77": no namespace could be made).
full() {
  local dir=$1 free=$2 log=$3
  shift 3
  unshare -m --propagation private bash -c '
    set -e
    dir=$1 free=$2 log=$3 qv=$4 work=$5
    shift 5
    cp -a "$dir" "$work/saved"
    mount -t tmpfs -o size=1m qv-full "$dir" || exit 77
    cp -a "$work/saved/." "$dir/"
    rm -rf "$work/saved"
    mkdir -p "$dir/fill"
    dd if=/dev/zero of="$dir/fill/filler" bs=4k 2>/dev/null || true
    [ "$free" -gt 0 ] && truncate -s "-${free}K" "$dir/fill/filler"
    status=0
    (cd "$work" && "$qv" "$@" >"$work/$log.log" 2>&1) || status=$?
    rm -rf "$dir/fill"
    exit "$status"' full "$dir" "$free" "$log" "$QV" "$WORK" "$@" ||
    echo "status $?" >"$WORK/$log.status"
  [ -e "$WORK/$log.status" ] || echo "status 0" >"$WORK/$log.status"
}
# check LOG DIR FILES_LEFT: the receive gave exit 1, named ENOSPC and DIR,
# left the files in the inbound and nothing in BadPacks.
check() {
  local log=$1 dir=$2 left=$3
  expect_eq "$log: exit 1" "$(cat "$WORK/$log.status")" "status 1"
  expect_line "$log: the line names the cause and the path" "$WORK/$log.log" \
    "No space left on device: '$dir"
  expect_eq "$log: the files stay in the inbound" "$(files_in "$INBOUND")" "$left"
  expect_eq "$log: nothing in BadPacks" "$(files_in "$INBOUND/BadPacks")" 0
}

# Each case starts with an empty inbound; what it left waits in $WORK/later.
mkdir -p "$WORK/later"
set_aside() { find "$INBOUND" -maxdepth 1 -type f -exec mv -t "$WORK/later" {} +; }

cp "$SMALL" "$INBOUND/"
full "$TEMP" 0 probe ftn receive
if [ "$(cat "$WORK/probe.status")" = "status 77" ] || ! [ -e "$WORK/probe.log" ]; then
  echo "SKIP: no mount namespace with a tmpfs could be made (root is needed);" \
    "the full-disk cases did not run"
else
  check probe "$TEMP" 1  # DIR_TEMP full: a bare packet cannot be copied in
  set_aside
  cp "$WORK/0000fff1.mo0" "$INBOUND/"
  full "$TEMP" 0 temp-archive ftn receive
  check temp-archive "$TEMP" 1  # the bundle cannot be placed for the archiver
  set_aside
  cp "$WORK/0000fff2.mo1" "$INBOUND/"
  full "$TEMP" 100 temp-unzip ftn receive
  check temp-unzip "$TEMP" 1  # the bundle fits, the 300 KB packet in it not
  set_aside
  cp "$BIG" "$INBOUND/"
  full "$STORE" 0 store ftn receive
  check store "$STORE" 1  # the store cannot take the message
  set_aside
  expect_eq "nothing was filed meanwhile" "$(count SU.GENERAL)" 1
  mv "$WORK"/later/* "$INBOUND/"
  expect_eq "with space again every file is taken: exit 0" "$(receive after)" 0
  expect_eq "the inbound is empty" "$(files_in "$INBOUND")" 0
  expect_eq "nothing went to BadPacks" "$(files_in "$INBOUND/BadPacks")" 0
  expect_eq "the big message is filed once" "$(count SU.GENERAL)" 2

  # A send that finds DIR_TEMP or the outbound full fails with the line and
  # exit 1 and files nothing; with space again it goes out.
  OUTBOUND="$NW/Outbound"
  mkdir -p "$OUTBOUND"
  "$QV" ftn compose --out "$WORK/post.eml" new-post SU.GENERAL >/dev/null
  printf 'A new post.\r\n' >>"$WORK/post.eml"
  for dir in "$TEMP" "$OUTBOUND"; do
    log=send-$(basename "$dir")
    full "$dir" 0 "$log" ftn send "$WORK/post.eml"
    expect_eq "$log: exit 1" "$(cat "$WORK/$log.status")" "status 1"
    expect_line "$log: the line names the cause and the path" "$WORK/$log.log" \
      "No space left on device: '$dir"
    expect_eq "$log: nothing in the outbound" "$(find "$OUTBOUND" -type f | wc -l)" 0
    expect_eq "$log: nothing filed" "$(count SU.GENERAL)" 2
  done
  expect_eq "with space again the send goes out: exit 0" \
    "$("$QV" ftn send "$WORK/post.eml" >/dev/null 2>&1; echo $?)" 0
  expect_eq "its packet is in the outbound" "$(find "$OUTBOUND" -iname '*.pkt' | wc -l)" 1
  expect_eq "and filed" "$(count SU.GENERAL)" 3
  "$QV" store check >/dev/null && echo "ok: store check" || fail "store check"
fi

if [ "$FAILS" -ne 0 ]; then
  echo "receive_faults: $FAILS check(s) failed"
  exit 1
fi
echo "receive_faults: OK"
