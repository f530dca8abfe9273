#!/bin/bash
# The install tree links one mail client: qv and the gateway plug-in both
# load client/libqvmail.so (the store, MIME messages, accounts) and carry no
# copy of their own; qv carries none of the gateway's engines (it reaches
# them through the plug-in); and the tree still runs once moved elsewhere
# (every RUNPATH is relative to $ORIGIN).
#
#   tests/one_client.sh [BUILD]        default: build
set -euo pipefail
BUILD=${1:-build}
DIST=$(cd "$BUILD/dist" && pwd)
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
ok() { echo "ok: $*"; }

# Where the dynamic loader finds libqvmail.so for a binary ("" when not).
client_of() { ldd "$1" | awk '$1 == "libqvmail.so" { print $3 }'; }
# Symbols of a class that a binary defines itself (its own copy).
defined() { nm -C --defined-only "$1" 2>/dev/null | grep -c "$2" || true; }

WANT=$(readlink -f "$DIST/client/libqvmail.so")
for bin in qv Exts/nodeway.so; do
  got=$(client_of "$DIST/$bin")
  [ -n "$got" ] && [ "$(readlink -f "$got")" = "$WANT" ] &&
    ok "$bin loads client/libqvmail.so" || fail "$bin loads '$got' for libqvmail.so"
  [ "$(nm -D -C --undefined-only "$DIST/$bin" | grep -c 'qv::client::Store::Open')" != 0 ] &&
    ok "$bin takes the store from a shared library" || fail "$bin does not import the store"
  # The code of the store and of the messages (inline members of their
  # headers may be emitted anywhere).
  for fn in 'qv::client::Store::Open(' 'qv::client::Store::openFolder(' \
            'qv::client::Folder::saveMessageAs(' 'qv::client::Folder::rows(' \
            'qv::client::MimeMessage::Load(' 'qv::client::RecordFile::commit('; do
    n=$(defined "$DIST/$bin" "$fn")
    [ "$n" = 0 ] && ok "$bin has no copy of ${fn%(}" || fail "$bin defines ${fn%(} ($n)"
  done
done
for fn in 'qv::client::Store::Open(' 'qv::client::Store::openFolder(' \
          'qv::client::Folder::saveMessageAs(' 'qv::client::Folder::rows(' \
          'qv::client::MimeMessage::Load(' 'qv::client::RecordFile::commit('; do
  [ "$(defined "$DIST/client/libqvmail.so" "$fn")" != 0 ] &&
    ok "libqvmail.so holds ${fn%(}" || fail "libqvmail.so lacks ${fn%(}"
done

# qv's own code is the console and the offline tools; the engines live in
# the plug-in only.
for cls in 'qv::ftn::TransportRunner::' 'qv::ftn::ReceiveEngine::' 'qv::ftn::PurgerEngine::' \
           'qv::ftn::makePacket' 'qv::ftn::sendMessage'; do
  n=$(defined "$DIST/qv" "$cls")
  [ "$n" = 0 ] && ok "qv has no $cls" || fail "qv defines $n symbols of $cls"
done

# The tree moved: qv and the plug-in find their libraries beside them.
MOVED=$(mktemp -d /tmp/qv-moved.XXXXXX)
trap 'rm -rf "$MOVED"' EXIT
cp -a "$DIST" "$MOVED/dist"
for bin in qv Exts/nodeway.so; do
  got=$(client_of "$MOVED/dist/$bin")
  [ "$(readlink -f "$got")" = "$(readlink -f "$MOVED/dist/client/libqvmail.so")" ] &&
    ok "moved $bin loads the moved libqvmail.so" || fail "moved $bin loads '$got'"
done
QUORVALE_HOME="$MOVED/home" "$MOVED/dist/qv" init --user "Ivan Petrov" >/dev/null &&
  QUORVALE_HOME="$MOVED/home" "$MOVED/dist/qv" ftn menu >/dev/null &&
  ok "the moved qv runs and loads the moved plug-in" || fail "the moved qv does not run"

[ "$FAILS" = 0 ] && echo "one_client: all passed" || { echo "one_client: $FAILS failed"; exit 1; }
