#!/bin/bash
# A poll against a real boss node: a boss binkd on 127.0.0.1:24554 holds
# files for the point; the point's default shema is polled with `qv ftn
# poll`, which writes the link's binkd configuration and starts binkd; then
# the script shows what arrived in the point's inbound and what the boss got
# from the point.
#
# Usage: scripts/demo_binkd.sh [BUILD [FILE...]]
#   BUILD  the build directory (default: build)
#   FILE   files the boss holds for the point (default: a short greeting)
#
# The profile is $QUORVALE_HOME when it is set and its default shema has a
# transport to configure; otherwise a throwaway profile is made from
# docs/point-setup.reg, and a greeting for the boss is put into the link's
# outbound box. The boss's address, host name and password are read from the
# link's generated configuration. The host name is made to mean 127.0.0.1
# only inside a network and mount namespace of the script's own (root, or
# user namespaces open to every user); nothing on the machine is changed.
# Without binkd or namespaces the demonstration is skipped with a note (exit
# status 0). Every process it starts is ended before it returns.
set -euo pipefail

BUILD=${1:-build}
[ $# -gt 0 ] && shift
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QV="$(cd "$BUILD/dist" && pwd)/qv"

if [ -z "${QV_DEMO_BINKD_INSIDE:-}" ]; then
  BINKD=$(command -v binkd || echo /usr/sbin/binkd)
  if [ ! -x "$BINKD" ]; then
    echo "binkd is not installed: the poll demonstration is skipped."
    exit 0
  fi
  if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "unshare or ip is missing: the poll demonstration is skipped."
    exit 0
  fi
  if [ "$(id -u)" = 0 ]; then NS=(unshare --mount --net); else NS=(unshare --user --map-root-user --mount --net); fi
  if ! "${NS[@]}" true 2>/dev/null; then
    echo "No network namespace can be made here: the poll demonstration is skipped."
    exit 0
  fi
  export QV_DEMO_BINKD_INSIDE=1 BINKD
  exec "${NS[@]}" -- bash "$0" "$BUILD" "$@"
fi

# --- Inside the namespaces from here on.
WORK=$(mktemp -d /tmp/quorvale-binkd.XXXXXX)
BOSS_PID=
cleanup() {
  if [ -n "$BOSS_PID" ]; then
    kill "$BOSS_PID" 2>/dev/null || true
    wait "$BOSS_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# Waits until process $1 has ended (or is a zombie), at most $2 tenths of a second.
wait_ended() {
  local i
  for ((i = 0; i < $2; i++)); do
    [ -r "/proc/$1/stat" ] || return 0
    [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -c1)" = Z ] && return 0
    sleep 0.1
  done
  return 1
}

# Binkd's words with its escapes taken away (the generated file escapes "\",
# '"', "%", blank and "#").
unescape() { sed 's/\\\(.\)/\1/g'; }

THROWAWAY=
if [ -z "${QUORVALE_HOME:-}" ] || ! "$QV" ftn transport-config >/dev/null 2>&1; then
  export QUORVALE_HOME=$WORK/profile
  THROWAWAY=1
  "$QV" init >/dev/null
  ID=$("$QV" reg get 'HKCU\Identities' 'Last User ID')
  sed "s/{C0FFEE00-5020-1196-0102-000000000001}/$ID/g" "$ROOT/docs/point-setup.reg" >"$WORK/point.reg"
  "$QV" reg import "$WORK/point.reg" >/dev/null
fi
echo "Profile: $QUORVALE_HOME"

# The link as the generated configuration gives it.
"$QV" ftn transport-config >"$WORK/link.txt"
CFG=$(sed -n 's/^configuration: //p' "$WORK/link.txt")
PSW=$(sed -n 's/^password file: //p' "$WORK/link.txt")
NODE=$(grep '^node .*;\* ' "$CFG")
BOSS_ADDR=$(echo "$NODE" | awk '{print $2}')
BOSS_HOST=$(echo "$NODE" | awk '{print $3}' | sed 's/:.*//')
POINT_ADDR=$(awk '/^address /{print $2}' "$CFG")
INBOUND=$(sed -n 's/^inbound //p' "$CFG" | unescape)
OUTBOUND=$(sed -n 's/^filebox  *//p' "$CFG" | unescape)
PASSWORD=$(cut -d' ' -f2- "$PSW")
echo "Link: point $POINT_ADDR polls boss $BOSS_ADDR at $BOSS_HOST:24554"

# The boss's host name means 127.0.0.1 here.
printf '127.0.0.1 localhost\n127.0.0.1 %s\n' "$BOSS_HOST" >"$WORK/hosts"
mount --make-rprivate /
mount --bind "$WORK/hosts" /etc/hosts
ip link set lo up

# The boss: files waiting for the point in its outbound box for it.
B=$WORK/boss
mkdir -p "$B/outbound" "$B/inbound" "$B/unsecure" "$B/temp" "$B/topoint"
cat >"$B/boss.cfg" <<CFG
domain fidonet $B/outbound ${BOSS_ADDR%%:*}
address $BOSS_ADDR
sysname "Demo boss"
location "Loopback"
sysop "Boss Sysop"
nodeinfo 115200,TCP,BINKP
log $B/binkd.log
loglevel 4
iport 24554
inbound $B/inbound
inbound-nonsecure $B/unsecure
temp-inbound $B/temp
node $POINT_ADDR - $(printf '%s' "$PASSWORD" | sed 's/[\\"%# ]/\\&/g') h $B/topoint
CFG
if [ $# -gt 0 ]; then
  cp -- "$@" "$B/topoint/"
else
  printf 'Hello, point %s! This file waited at your boss.\n' "$POINT_ADDR" >"$B/topoint/greeting.txt"
fi
if [ -n "$THROWAWAY" ]; then
  BOX="$OUTBOUND/$(basename "$CFG" .cfg)"  # the link's outbound box, named like its files
  mkdir -p "$BOX"
  printf 'Hello, boss! Greetings from %s.\n' "$POINT_ADDR" >"$BOX/hello-boss.txt"
fi
echo "The boss holds for the point:"
(cd "$B/topoint" && ls -l | sed 1d)

timeout 120 "$BINKD" -s "$B/boss.cfg" >"$B/console.log" 2>&1 &
BOSS_PID=$!
for ((i = 0; i < 100; i++)); do
  (exec 3<>/dev/tcp/127.0.0.1/24554) 2>/dev/null && break
  sleep 0.1
done

echo
echo "\$ qv ftn poll"
"$QV" ftn poll | tee "$WORK/poll.txt"
PID=$(sed -n 's/^process id: //p' "$WORK/poll.txt")
if [ -n "$PID" ] && ! wait_ended "$PID" 300; then
  echo "The point's binkd still runs after 30 seconds: ended."
  kill "$PID" 2>/dev/null || true
fi

echo
echo "The point's binkd log:"
grep -E 'session|rcvd:|sent:|done' "$(dirname "$CFG")/binkd.log" | sed 's/^/  /' || true
echo
echo "Arrived in the point's inbound ($INBOUND):"
(cd "$INBOUND" && find . -type f | sort | while read -r f; do printf '  %s (%s bytes)\n' "${f#./}" "$(stat -c %s "$f")"; done)
for f in "$INBOUND"/*/greeting.txt; do [ -f "$f" ] && sed 's/^/    /' "$f"; done
echo "The boss received from the point:"
(cd "$B" && find inbound unsecure -type f | sort | while read -r f; do printf '  %s (%s bytes)\n' "$f" "$(stat -c %s "$f")"; done)
