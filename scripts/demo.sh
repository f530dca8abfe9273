#!/bin/bash
# The main job: a point station's day in a throwaway profile. Every step runs
# the real programs: our `qv`, which runs the gateway's commands through its
# plug-in Exts/nodeway.so as the mail client does, crashmail's crashwrite in
# the role of the boss node's tosser that makes the packets the point
# receives, and binkd for both the boss and the point (scripts/demo_binkd.sh).
# The round trip: poll, receive, compose, send, poll again, purge.
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
QV="$(cd "$BUILD/dist" && pwd)/qv"
export QUORVALE_HOME=$(mktemp -d /tmp/quorvale-demo.XXXXXX)
WORK=$QUORVALE_HOME/demo
mkdir -p "$WORK"
trap 'rm -rf "$QUORVALE_HOME"' EXIT

step() { printf '\n=== %s\n' "$*"; }
run() { printf '$ qv %s\n' "$*"; "$QV" "$@"; }

step "A new profile with one identity"
run init --user "Ivan Petrov"

step "The point 2:5020/1196.102 under the boss 2:5020/1196 (docs/point-setup.reg)"
ID=$("$QV" reg get 'HKCU\Identities' 'Last User ID')
sed "s/{C0FFEE00-5020-1196-0102-000000000001}/$ID/g" "$ROOT/docs/point-setup.reg" >"$WORK/point.reg"
run reg import "$WORK/point.reg"
run ftn config
run ftn config check --verify-paths

step "FTN addresses and their Internet forms"
run addr 2:5020/1196.102
run addr '"Ivan Petrov" <Ivan_Petrov@p102.f1196.n5020.z2.fidonet.org>'

step "The boss's tosser writes a packet with one echomail and one netmail message"
printf 'Hello, All!\r\rThe first message of the demonstration.\r' >"$WORK/echo.txt"
printf '\001REPLY: 2:5020/1196.102 1a2b3c4d\rHi Ivan,\r\ryour netmail arrived.\r' >"$WORK/net.txt"
mkdir -p "$WORK/boss-out"
crashwrite DIR "$WORK/boss-out" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 \
  TONAME All SUBJECT "Welcome" AREA SU.GENERAL ORIGIN "The boss node" \
  TEXT "$WORK/echo.txt" >/dev/null
sleep 1  # crashwrite names its packets by the second
crashwrite DIR "$WORK/boss-out" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 \
  TONAME "Ivan Petrov" TOADDR 2:5020/1196.102 SUBJECT "Re: your letter" \
  TEXT "$WORK/net.txt" >/dev/null
for pkt in "$WORK"/boss-out/*.pkt; do
  step "qv pkt dump $(basename "$pkt")"
  "$QV" pkt dump "$pkt"
done

step "The same messages as the gateway files them (Internet messages, KOI8-R)"
first=$(ls "$WORK"/boss-out/*.pkt | head -1)
run pkt convert "$first" "$WORK/eml"
for eml in "$WORK"/eml/*; do
  printf -- '--- %s\n' "$(basename "$eml")"
  cat "$eml" | tr -d '\r'
done

step "Poll: a real binkd plays the boss on 127.0.0.1 and holds the echomail packet zipped into a bundle and the netmail packet bare; the point's binkd, configured and started by the gateway plug-in, fetches them"
INBOUND="$QUORVALE_HOME/drive_c/\$Nodeway/Inbound"
zip -q -j "$WORK/0000fff1.mo0" "$(ls "$WORK"/boss-out/*.pkt | head -1)"
"$ROOT/scripts/demo_binkd.sh" "$BUILD" "$WORK/0000fff1.mo0" "$(ls "$WORK"/boss-out/*.pkt | tail -1)"

step "Receive: the plug-in's \"&Receive All\" unpacks the bundle with unzip and files both messages"
run ftn receive
run store folders

step "The same bundle again: its message is filed as a duplicate"
mkdir -p "$INBOUND"
cp "$WORK/0000fff1.mo0" "$INBOUND/"
run ftn receive
run store folders
run store check

step "The gateway's menu as the plug-in Exts/nodeway.so builds it"
run ftn menu

step "Compose: a reply to the echomail message, with the headers of the plug-in's \"Reply &Group\""
run ftn compose --out "$WORK/reply.eml" reply-group '$$FTN$$/SU.GENERAL' 1
printf 'Hello, Sergey!\r\n\r\nThank you for the welcome.\r\n' >>"$WORK/reply.eml"
tr -d '\r' <"$WORK/reply.eml"

step "Send: the host hands the reply to the plug-in, which packs it for the boss into the outbound and names it in the boss's flow file"
run ftn send "$WORK/reply.eml"
OUT="$QUORVALE_HOME/drive_c/\$Nodeway/Outbound"
ls -l "$OUT"
for flo in "$OUT"/*.dlo; do printf -- '--- %s\n' "$(basename "$flo")"; cat "$flo"; echo; done
for pkt in "$OUT"/*.PKT; do step "qv pkt dump $(basename "$pkt")"; "$QV" pkt dump "$pkt"; done

step "The reply is filed in its area folder beside the message it answers"
run store list '$$FTN$$/SU.GENERAL'

step "Ma&ke packet: the plug-in writes the reply alone into a packet that stays in its working directory"
run ftn make-packet '$$FTN$$/SU.GENERAL' 2
"$QV" pkt dump "$(ls "$QUORVALE_HOME"/drive_c/\$Nodeway/Temp/*.PKT)" | sed -n '1,5p'

step "Poll again: the point's binkd takes the reply to the boss and fetches a new bundle"
printf 'Second message, fetched from the boss by binkd.\r' >"$WORK/echo2.txt"
mkdir -p "$WORK/boss-out2"
crashwrite DIR "$WORK/boss-out2" FROMNAME "Sergey Sidorov" FROMADDR 2:5020/1196 \
  TONAME All SUBJECT "Polled" AREA SU.GENERAL ORIGIN "The boss node" \
  TEXT "$WORK/echo2.txt" >/dev/null
zip -q -j "$WORK/0000fff2.mo0" "$WORK"/boss-out2/*.pkt
"$ROOT/scripts/demo_binkd.sh" "$BUILD" "$WORK/0000fff2.mo0"
if ! compgen -G "$OUT/*.PKT" >/dev/null; then
  echo "The reply's packet left the outbound: binkd sent it and deleted it (\"^\" in the flow file)."
fi

step "What the poll brought is received and filed"
run ftn receive
run store list '$$FTN$$/SU.GENERAL'

step "Purge: the plug-in's \"Run &Purger\" removes messages older than DAYS_OLD days from the area and compacts it"
P="HKCU\\Identities\\$ID\\Software\\Corvix\\Nodeway\\Purger\\00000001"
printf 'From: "Old Sysop" <sysop@f1196.n5020.z2.fidonet.org>\r\nDate: Mon, 01 Jan 2001 10:00:00 +0000\r\nSubject: An old message\r\nNewsgroups: SU.GENERAL\r\n\r\nWritten long ago.\r\n' >"$WORK/old.eml"
run store add '$$FTN$$/SU.GENERAL' "$WORK/old.eml"
run reg set "$P" DAYS_OLD dword 30
run reg set "$P" SAVE_UNREAD dword 0
run reg set "$P" COMPACT dword 1
run reg set "$P" MOVE_TO_DELETED_ITEMS dword 0
run store list '$$FTN$$/SU.GENERAL'
run ftn purge
run store list '$$FTN$$/SU.GENERAL'
echo
echo "Demonstration finished."
