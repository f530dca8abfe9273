#!/bin/bash
# Reliability of receiving: large bundles are tossed by `qv ftn receive`,
# which is killed with SIGKILL at random moments (KILLS times, at least 20)
# and started again each time; whenever the inbound holds no bundle the next
# one is put there (after the last, the first again: its messages are then
# duplicates). Then one run goes through. Afterwards every message of
# every bundle is in the store (its area or the duplicates folder) or its
# file is still in the inbound, GoodPacks or BadPacks, and every store file
# opens cleanly ('qv store check').
#
#   tests/toss_kill.sh [BUILD] [KILLS]        defaults: build 25
set -euo pipefail
BUILD=${1:-build}
KILLS=${2:-25}
((KILLS >= 20)) || { echo "toss_kill.sh: at least 20 kills" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QV="$(cd "$BUILD/dist" && pwd)/qv"
export QUORVALE_HOME=$(mktemp -d /tmp/qv-tosskill.XXXXXX)
trap 'rm -rf "$QUORVALE_HOME"' EXIT
WORK=$QUORVALE_HOME/work
mkdir -p "$WORK"

BUNDLES=2          # bundles of distinct messages
PACKETS=4          # packets in a bundle
PER_PACKET=600     # messages per packet
AREAS=7

# ---- The point 2:5020/1196.102 of docs/point-setup.reg, keeping nothing of
# what it receives (so that only the store can hold the messages).
"$QV" init --user "Ivan Petrov" >/dev/null
ID=$("$QV" reg get 'HKCU\Identities' 'Last User ID')
sed "s/{C0FFEE00-5020-1196-0102-000000000001}/$ID/g" "$ROOT/docs/point-setup.reg" >"$WORK/point.reg"
"$QV" reg import "$WORK/point.reg" >/dev/null
"$QV" reg set "HKCU\\Identities\\$ID\\Software\\Corvix\\Nodeway\\Dirs\\00000001" \
  SAVE_RECEIVED dword 0 >/dev/null
INBOUND="$QUORVALE_HOME/drive_c/\$Nodeway/Inbound"
mkdir -p "$INBOUND"

# ---- The bundles: packets from the boss 2:5020/1196 to the point, written
# byte by byte (little-endian numbers), every message with its own MSGID
# and subject.
u16() { printf "\\\\x%02x\\\\x%02x" $(($1 & 255)) $(($1 >> 8)); }
BODY=$(for i in $(seq 1 12); do printf 'This line of the reliability test fills the message body up. %02d\r' "$i"; done)
MESSAGE_HEAD="$(u16 2)$(u16 1196)$(u16 1196)$(u16 5020)$(u16 5020)$(u16 0)$(u16 0)"
write_packet() {  # FILE FIRST COUNT
  local file=$1 first=$2 count=$3 n
  {
    # Header: nodes, date, baud, type 2, nets, product, password, zones,
    # capability words, zones, points, product data.
    printf "$(u16 1196)$(u16 1196)$(u16 2026)$(u16 11)$(u16 12)$(u16 18)$(u16 10)$(u16 58)"
    printf "$(u16 0)$(u16 2)$(u16 5020)$(u16 5020)\\x4d\\x00"
    printf '\0\0\0\0\0\0\0\0'
    printf "$(u16 2)$(u16 2)$(u16 0)$(u16 0)\\x4d\\x00$(u16 0)$(u16 2)$(u16 2)$(u16 0)$(u16 102)"
    printf '\0\0\0\0'
    for ((n = first; n < first + count; n++)); do
      printf "$MESSAGE_HEAD"
      printf '12 Dec 26  18:10:58\0All\0Kill Tester\0Kill test %06d\0' "$n"
      printf 'AREA:KILL.TEST.%d\r\001MSGID: 2:5020/1196 %08x\r%s--- test\r * Origin: test (2:5020/1196)\rSEEN-BY: 5020/1196\r\001PATH: 5020/1196\r\0' \
        $((n % AREAS)) "$n" "$BODY"
    done
    printf '\0\0'
  } >"$file"
}
for ((b = 0; b < BUNDLES; b++)); do
  mkdir -p "$WORK/pkt$b"
  for ((p = 0; p < PACKETS; p++)); do
    write_packet "$WORK/pkt$b/$(printf '%08x' $((0xabc00 + b * 16 + p))).pkt" \
      $(((b * PACKETS + p) * PER_PACKET + 1)) "$PER_PACKET"
  done
  (cd "$WORK/pkt$b" && zip -q -j "$WORK/0000fff$b.mo0" ./*.pkt)
done
TOTAL=$((BUNDLES * PACKETS * PER_PACKET))
echo "bundles: $BUNDLES of $((PACKETS * PER_PACKET)) messages in $PACKETS packets"
next=0
feed() {  # puts the next bundle into an inbound that holds none
  if ! compgen -G "$INBOUND/*.mo0" >/dev/null; then
    cp "$WORK/0000fff$((next % BUNDLES)).mo0" "$INBOUND/"
    next=$((next + 1))
  fi
}

# ---- Kill the receiver at random moments, starting it again each time.
for ((k = 1; k <= KILLS; k++)); do
  feed
  "$QV" ftn receive >"$WORK/run.log" 2>&1 &
  pid=$!
  sleep "0.$(printf '%03d' $((RANDOM % 700 + 20)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -n "${VERBOSE:-}" ] && echo "kill $k: $(grep -c "^-- " "$WORK/run.log") message lines; $(tail -1 "$WORK/run.log")"
done
echo "killed $KILLS times"
# Bundles never put into the inbound yet go there now.
for ((b = next; b < BUNDLES; b++)); do cp "$WORK/0000fff$b.mo0" "$INBOUND/"; done
"$QV" ftn receive >"$WORK/final.log" 2>&1 || { cat "$WORK/final.log"; echo "FAIL: the last run failed"; exit 1; }

# ---- Every message accounted for.
fail=0
if ! "$QV" store check >"$WORK/check.log" 2>&1; then
  cat "$WORK/check.log"
  echo "FAIL: store check"
  fail=1
fi
: >"$WORK/subjects"
for ((a = 0; a < AREAS; a++)); do
  "$QV" store list "\$\$FTN\$\$/KILL.TEST.$a" >>"$WORK/subjects" 2>/dev/null || true
done
"$QV" store list '$$FTN$$/$$Duplicates$$' >"$WORK/dupes" 2>/dev/null || true
kept=$(find "$INBOUND" -type f -name '*.mo0' | wc -l)
seq -f 'Kill test %06g' 1 "$TOTAL" | sort >"$WORK/all"
grep -oh 'Kill test [0-9]*$' "$WORK/subjects" "$WORK/dupes" | sort -u >"$WORK/have" || true
missing=$(comm -23 "$WORK/all" "$WORK/have" | wc -l)
stored=$(grep -c 'Kill test' "$WORK/subjects" || true)
dupes=$(grep -c 'Kill test' "$WORK/dupes" || true)
echo "messages: $TOTAL; in areas: $stored, duplicates: $dupes, missing: $missing; bundles left in the inbound, GoodPacks or BadPacks: $kept"
if ((missing > 0 && kept == 0)); then
  echo "FAIL: $missing messages are neither in the store nor in a kept file"
  fail=1
fi
if ((stored != TOTAL)) && ((kept == 0)); then
  echo "FAIL: the areas hold $stored messages, not each of the $TOTAL once"
  fail=1
fi
((fail == 0)) && echo "OK"
exit "$fail"
