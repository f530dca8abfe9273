#!/bin/bash
# Damaged registry hives through `qv` as the user meets them: every command
# names the file, the line and what to do; a hive read only in part is never
# rewritten (writes are refused, the file stays byte for byte) until
# `qv reg repair` keeps what could be read and the original beside it.
#
#   tests/damaged_hives.sh [BUILD]        default: build
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QV="$(cd "$BUILD/dist" && pwd)/qv"
export QUORVALE_HOME=$(mktemp -d /tmp/qv-hives.XXXXXX)
cleanup() { [ -n "${KEEP:-}" ] || rm -rf "$QUORVALE_HOME"; }
trap cleanup EXIT
WORK=$(mktemp -d /tmp/qv-hives-work.XXXXXX)
trap 'cleanup; rm -rf "$WORK"' EXIT
HKCU="$QUORVALE_HOME/HKCU.reg"
FAILS=0

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
expect_eq() {  # what, got, wanted
  if [ "$2" != "$3" ]; then fail "$1: got '$2', wanted '$3'"; else echo "ok: $1"; fi
}
expect_line() {  # what, file, fixed text
  if grep -qF -- "$3" "$2"; then echo "ok: $1"; else fail "$1: no '$3' in: $(cat "$2")"; fi
}
run() {  # log, qv args...: the exit status
  local log=$1 status=0
  shift
  "$QV" "$@" >"$WORK/$log.out" 2>"$WORK/$log.err" || status=$?
  echo "$status"
}

# ---- A profile with the point setup; its sound hive is the model.
"$QV" init --user "Ivan Petrov" >/dev/null
ID=$("$QV" reg get 'HKCU\Identities' 'Last User ID')
sed "s/{C0FFEE00-5020-1196-0102-000000000001}/$ID/g" "$ROOT/docs/point-setup.reg" >"$WORK/point.reg"
"$QV" reg import "$WORK/point.reg" >/dev/null
cp "$HKCU" "$WORK/sound.reg"
SIZE=$(stat -c %s "$WORK/sound.reg")

# ---- Saved as UTF-8 by an editor: sound, read whole; the next write keeps
# every value and writes UTF-16 again.
iconv -f UTF-16 -t UTF-8 "$WORK/sound.reg" >"$HKCU"
expect_eq "utf-8: ftn config runs" "$(run utf8 ftn config)" 0
expect_eq "utf-8: no complaint" "$(cat "$WORK/utf8.err")" ""
expect_eq "utf-8: a write succeeds" "$(run utf8set reg set 'HKCU\Test' n dword 7)" 0
expect_eq "utf-8: written back as UTF-16" "$(head -c 2 "$HKCU" | od -An -tx1 | tr -d ' ')" "fffe"
expect_eq "utf-8: the identity is kept" "$("$QV" reg get 'HKCU\Identities' 'Last User ID')" "$ID"

# ---- Damaged hives, each made by its function: unreadable ones (nothing is
# read) and ones read in part. A hive cut in the middle of a line keeps
# everything before the cut: the identity at its start.
make_empty() { : >"$HKCU"; }
make_not_a_hive() { printf 'a note, not a hive\n' >"$HKCU"; }
make_cut() { head -c $((SIZE / 2 * 2 - 41)) "$WORK/sound.reg" >"$HKCU"; }
make_typo() { { cat "$WORK/sound.reg"; printf '"X"=dwrd:1\r\n' | iconv -t UTF-16LE; } >"$HKCU"; }
for c in "empty 1" "not_a_hive 1" "cut 0" "typo 0"; do
  read -r name unreadable <<<"$c"
  "make_$name"
  cp "$HKCU" "$WORK/$name.reg"
  # Every command names the file and the line and tells what to do.
  for cmd in "ftn config" "ftn receive" "store folders" "reg get HKCU\\Identities"; do
    status=$(run "$name" $cmd)
    expect_line "$name: qv $cmd names the file" "$WORK/$name.err" "registry hive $HKCU"
    expect_line "$name: qv $cmd names the line" "$WORK/$name.err" "line "
    expect_line "$name: qv $cmd tells what to do" "$WORK/$name.err" "qv reg repair"
    [ "$unreadable" = 1 ] && expect_eq "$name: qv $cmd stops" "$status" 1
  done
  if [ "$unreadable" = 0 ]; then
    expect_eq "$name: what parsed is read" "$("$QV" reg get 'HKCU\Identities' 'Last User ID' 2>/dev/null)" "$ID"
  fi
  # Writes are refused and leave the file as it was.
  expect_eq "$name: reg set refused" "$(run "$name-set" reg set 'HKCU\Test' n dword 8)" 1
  expect_eq "$name: init refused" "$(run "$name-init" init)" 1
  expect_eq "$name: import refused" "$(run "$name-import" reg import "$WORK/point.reg")" 1
  cmp -s "$HKCU" "$WORK/$name.reg" && echo "ok: $name: the file is untouched" ||
    fail "$name: the damaged file was rewritten"
  # Repair: the original beside it, what parsed kept, writes work again.
  expect_eq "$name: reg repair" "$(run "$name-repair" reg repair)" 0
  saved=$(sed -n 's/.*repaired; the damaged file is kept as //p' "$WORK/$name-repair.out")
  [ -n "$saved" ] && cmp -s "$saved" "$WORK/$name.reg" && echo "ok: $name: the original is kept" ||
    fail "$name: no copy of the original: $(cat "$WORK/$name-repair.out")"
  expect_eq "$name: a write succeeds" "$(run "$name-set2" reg set 'HKCU\Test' n dword 9)" 0
  expect_eq "$name: no complaint after repair" "$(cat "$WORK/$name-set2.err")" ""
  if [ "$unreadable" = 0 ]; then
    expect_eq "$name: the identity is kept" "$("$QV" reg get 'HKCU\Identities' 'Last User ID')" "$ID"
  fi
  rm -f "$saved"
done

if [ "$FAILS" -ne 0 ]; then
  echo "damaged_hives: $FAILS check(s) failed"
  exit 1
fi
echo "damaged_hives: OK"
