#!/bin/bash
# Reliability of sending: `qv ftn send` is killed with SIGKILL at random
# moments (KILLS times, at least 50); after each kill a send that is left to
# run finishes what the killed one left, and then the outbound, the flow
# file and the store must agree:
#  - every packet in the outbound is named by exactly one flow line and
#    every flow line names a packet there;
#  - the message of every packet in the outbound or the file box is filed
#    in its area exactly once, and the area holds no message of a packet
#    that was not placed (the killed send left all or nothing);
#  - no busy flag, nothing pending, no stray file is left, and nothing went
#    to the duplicates folder.
# Before the kills: a busy flag of a live process is respected (the packet
# goes to the file box) and one that a dead process of ours left is removed.
#
#   tests/send_kill.sh [BUILD] [KILLS]        defaults: build 50
set -euo pipefail
BUILD=${1:-build}
KILLS=${2:-50}
((KILLS >= 50)) || { echo "send_kill.sh: at least 50 kills" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QV="$(cd "$BUILD/dist" && pwd)/qv"
export QUORVALE_HOME=$(mktemp -d /tmp/qv-sendkill.XXXXXX)
SLEEPER=
cleanup() {
  [ -n "$SLEEPER" ] && kill "$SLEEPER" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$QUORVALE_HOME"
}
trap cleanup EXIT
WORK=$QUORVALE_HOME/work
mkdir -p "$WORK"
NW="$QUORVALE_HOME/drive_c/\$Nodeway"
OUT="$NW/Outbound"
BOX="$OUT/2.5020.1196.0"
FLOW="$OUT/139C04AC.dlo"
FLAG="$OUT/139c04ac.bsy"
AREA='$$FTN$$/KILL.SEND'
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

# ---- The point 2:5020/1196.102 of docs/point-setup.reg (boss 2:5020/1196).
"$QV" init --user "Ivan Petrov" >/dev/null
ID=$("$QV" reg get 'HKCU\Identities' 'Last User ID')
sed "s/{C0FFEE00-5020-1196-0102-000000000001}/$ID/g" "$ROOT/docs/point-setup.reg" >"$WORK/point.reg"
"$QV" reg import "$WORK/point.reg" >/dev/null

# An echomail draft of the point with its own subject.
draft() {  # SUBJECT → $WORK/draft.eml
  printf '%s\r\n' \
    'From: "Ivan Petrov" <Ivan_Petrov@p102.f1196.n5020.z2.fidonet.org>' \
    'To: All' "Subject: $1" 'X-FTN-AREA: KILL.SEND' 'X-FTN-MSGID: <UNDER CONSTRUCTION>' \
    'Content-Type: text/plain; charset="koi8-r"' 'Content-Transfer-Encoding: 8bit' '' \
    "A message of the kill test." >"$WORK/draft.eml"
}
send() {  # SUBJECT: a send that must succeed
  draft "$1"
  "$QV" ftn send "$WORK/draft.eml" >"$WORK/send.log" 2>&1 || {
    cat "$WORK/send.log"
    fail "the send of '$1' failed"
  }
}

# The outbound, the flow file and the store agree (see above). WHAT names
# the moment in a failure.
check() {  # WHAT
  local what=$1 line path n
  shopt -s nullglob nocaseglob
  local flags=("$OUT"/*.bsy) stray=()
  shopt -u nocaseglob
  ((${#flags[@]} == 0)) || fail "$what: busy flag left: ${flags[*]}"
  [ -z "$(ls -A "$OUT/Pending")" ] || fail "$what: left pending: $(ls -A "$OUT/Pending")"
  for path in "$OUT"/* "$OUT"/.[!.]*; do
    case "$(basename "$path")" in
      *.PKT | 139C04AC.dlo | Pending | 2.5020.1196.0) ;;
      *) stray+=("$path") ;;
    esac
  done
  ((${#stray[@]} == 0)) || fail "$what: stray files: ${stray[*]}"
  # Flow lines and packets, one to one.
  : >"$WORK/named"
  if [ -e "$FLOW" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
      line=${line%$'\r'}
      [ -z "$line" ] && continue
      path=${line#^}
      [ -f "$path" ] || fail "$what: the flow line '$line' names no packet"
      echo "$path" >>"$WORK/named"
    done <"$FLOW"
  fi
  local packets=("$OUT"/*.PKT)
  printf '%s\n' "${packets[@]}" | sed '/^$/d' | sort >"$WORK/placed"
  sort "$WORK/named" >"$WORK/named.sorted"
  if ! cmp -s "$WORK/placed" "$WORK/named.sorted"; then
    fail "$what: packets and flow lines differ: $(diff "$WORK/placed" "$WORK/named.sorted" | grep '^[<>]' | tr '\n' ' ')"
  fi
  # The subjects of the placed packets, and those of the area: the same,
  # each once.
  local all=("$OUT"/*.PKT "$BOX"/*)
  shopt -u nullglob
  if ((${#all[@]} > 0)); then
    grep -a -o -h 'Kill send [0-9]*\|Resume [0-9]*\|Live flag\|Dead flag' "${all[@]}" | sort >"$WORK/sent"
  else
    : >"$WORK/sent"
  fi
  "$QV" store list "$AREA" 2>/dev/null | grep -o 'Kill send [0-9]*\|Resume [0-9]*\|Live flag\|Dead flag' |
    sort >"$WORK/filed" || true
  if ! cmp -s "$WORK/sent" "$WORK/filed"; then
    fail "$what: placed and filed differ: $(diff "$WORK/sent" "$WORK/filed" | grep '^[<>]' | tr '\n' ' ')"
  fi
  n=$("$QV" store list '$$FTN$$/$$Duplicates$$' 2>/dev/null | grep -c 'Kill send\|Resume' || true)
  ((n == 0)) || fail "$what: $n messages in the duplicates folder"
}

# ---- A busy flag of a live process of ours is respected; one that a dead
# process of ours left is removed.
send "First"
sleep 300 &
SLEEPER=$!
printf '%d\nqv\n' "$SLEEPER" >"$FLAG"
send "Live flag"
grep -q "placed in file box" "$WORK/send.log" && [ -n "$(ls -A "$BOX")" ] &&
  echo "ok: a live flag is respected, the packet went to the file box" ||
  fail "live flag: $(cat "$WORK/send.log")"
[ -e "$FLAG" ] && echo "ok: the live flag stays" || fail "the live flag was removed"
kill "$SLEEPER"
wait "$SLEEPER" 2>/dev/null || true
printf '%d\nqv\n' "$SLEEPER" >"$FLAG"  # now its process is gone
send "Dead flag"
grep -q "^outbound" "$WORK/send.log" && echo "ok: a dead process's flag is taken over" ||
  fail "dead flag: $(cat "$WORK/send.log")"
SLEEPER=
check "before the kills"

# ---- How long a send takes, so that the kills fall all over it.
start=$(date +%s%N)
for i in 1 2 3; do send "Resume 0$i"; done
span=$((($(date +%s%N) - start) / 3000000))  # milliseconds per send
((span > 0)) || span=1
echo "a send takes about $span ms"

# ---- Kill sends at random moments; after each, a send runs to its end.
resumed=0
for ((k = 1; k <= KILLS; k++)); do
  draft "Kill send $k"
  "$QV" ftn send "$WORK/draft.eml" >/dev/null 2>&1 &
  pid=$!
  delay=$((RANDOM % (span * 12 / 10 + 1)))
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  send "Resume $k"
  grep -q "^resumed" "$WORK/send.log" && resumed=$((resumed + 1))
  check "kill $k after $delay ms"
done
echo "killed $KILLS sends; $resumed were finished by the next send"
echo "placed packets: $(ls "$OUT"/*.PKT | wc -l), flow lines: $(grep -c '\^' "$FLOW" || true), filed: $(wc -l <"$WORK/filed")"
((FAILS == 0)) && echo "OK" || echo "$FAILS failures"
exit $((FAILS > 0))
