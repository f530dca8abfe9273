// The binkd configuration template of the TYPE 1 transport. The active lines
// and their placeholders are what binkd is given for every poll; the comment
// lines are ours. A comment must never hold a percent sign directly followed
// by a placeholder name (in any case): it would be replaced too.
#include "ftn/engine/transport_template.h"

namespace qv::ftn {

namespace {

// The raw string with delimiter BINKD holds quotes, backslashes and brackets as they are and ends
// only at the closing )BINKD. The text therefore starts with its first "#" line and ends with the
// newline after the last node line. Placeholders are a percent sign and a name with no closing
// percent sign. Those of sysname, location and sysop sit inside double quotes, while the others
// form bare words or parts of one, as in the host, port and asterisk of the second node line.
// Their values therefore need escaping that reads right in both places. Lines beginning with "#"
// are skipped by binkd, so only the active lines reach its parser. The two node lines give the
// same address: the first has "-" where the second has the host, the port and "*".
constexpr char kBinkdTemplate[] = R"BINKD(# Nodeway generated Binkd sample configuration file
#
# This file is written anew each time the link is polled: edit the link in
# the gateway's setup instead of editing it here. It is the configuration of
# a point that calls its boss node, exchanges mail and files with it and
# quits; the command line that runs it is
#
#     binkd -p -C -P<boss address> <this file>
#
# -p   run the client only: process the polls and quit when the queue is empty
# -C   read this file again when it changes
# -P   create a poll for the boss, so that binkd calls it even with nothing
#      to send
#
# The lines below that do not begin with "#" are the configuration; the
# generator filled in its placeholders, each a percent sign followed by one
# of these names:
#
#   DEF_ZONE             the zone of the point's address
#   LOCAL_FTNADDR        the point's address (zone:net/node.point)
#   LOCAL_SYSNAME        the name of the link (shema)
#   LOCAL_LOCATION       the name of the link (shema) again
#   LOCAL_SYSOP          the point's own name
#   REMOTE_IPADDR        the boss's host: the p/f/n/z labels of its address
#                        and its domain, as in f1196.n5020.z2.fidonet.org
#   PORT                 the binkp port, 24554
#   REMOTE_FTNADDR       the boss's address
#   TMAIL_LIST_PASS      the password file of the link (.psw, beside this file)
#   PASS                 the link password ("-" when the link has none)
#   OUTBOUND             the outbound directory
#   INBOUND_ROOT         the inbound directory
#   INBOUND_UNKNOWN      the "Unknown" directory below the inbound directory
#   INBOUND_INCOMPLETE   the "Incomplete" directory below the inbound directory
#   TMAIL_FBOXES         the outbound directory, where the file boxes lie
#   FLAVOUR              the flavour of the outbound box, d (direct)
#   OBOX                 the outbound box of the link: files for the boss
#   IBOX                 the inbound box of the link: files from the boss
#
# Values are written as binkd reads its words: a backslash, a double quote,
# a percent sign, a blank or "#" in a value is preceded by a backslash, and a
# control character is written as a backslash and three octal digits. binkd
# would otherwise take "\" as an escape, "%NAME%" as the value of the
# environment variable NAME, a blank as the end of a word and "#" at the
# start of a word as a comment.

#
# The domain of the outbound: binkd looks for mail to the boss in the
# Binkley-style outbound directory of the default zone (other zones in
# directories beside it, named with a dot and the zone in hexadecimal).
#
domain fidonet %OUTBOUND %DEF_ZONE

#
# The point's own address, presented to the boss at the start of a session.
#
address %LOCAL_FTNADDR

#
# The system's name, place and operator, as the boss's log shows them.
#
sysname "%LOCAL_SYSNAME"
location "%LOCAL_LOCATION"
sysop "%LOCAL_SYSOP"

#
# The nodelist flags sent to the boss.
#
nodeinfo 115200,TCP,BINKP

#
# Look at the outbound again one second after a change.
#
rescan-delay 1

#
# At most two sessions answered and two calls made at a time.
#
maxservers 2
maxclients 2

#
# After 10 failed calls the boss is left alone for 600 seconds.
#
try 10
hold 600

#
# Send mail only in sessions protected by the link password.
#
send-if-pwd

#
# The log file, in binkd's working directory (the directory of this file),
# how much goes into it, how much is shown in the console, the progress of
# each file in percent, and the queue of mail to send. backresolv shows the
# host name of the other side in the log.
#
log binkd.log
loglevel 4
conlog 4
percents
printq
backresolv

#
# Where received files go: the inbound directory in sessions with the
# password, the "Unknown" directory otherwise, and the "Incomplete"
# directory while a file is still arriving.
#
inbound %INBOUND_ROOT
inbound-nonsecure %INBOUND_UNKNOWN
temp-inbound %INBOUND_INCOMPLETE

#
# Refuse files when less than 2048 kilobytes would be left free on the
# disk of the inbound directory.
#
minfree 2048
minfree-nonsecure 2048

#
# Delete a partly received file when it arrives again under another name,
# partly received files older than a day, and busy flags older than twelve
# hours (left behind by a binkd that was stopped).
#
kill-dup-partial-files
kill-old-partial-files 86400
kill-old-bsy 43200

#
# The directory of the T-Mail style file boxes: a box named by the boss's
# dotted address (zone.net.node.point) holds files sent to it.
#
filebox   %TMAIL_FBOXES

#
# Tell the boss at the start how much mail waits for it.
#
prescan

#
# The T-Mail style password list of the link: one line, the boss's address,
# a blank and the password ("-" for none).
#
passwords %TMAIL_LIST_PASS

#
# The boss: first its password for sessions it starts ("-": no host to
# call), then how to call it: its host and the binkp port (the asterisk lets
# binkd also try the host made of the address labels), the password, the
# flavour of the outbound box, and the link's outbound and inbound boxes.
#
node %REMOTE_FTNADDR - %PASS
node %REMOTE_FTNADDR %REMOTE_IPADDR:%PORT;* %PASS %FLAVOUR %OBOX %IBOX
)BINKD";

}  // namespace

// sizeof counts the array's terminating NUL, so subtracting one gives the exact text length at
// compile time with no strlen scan. For a literal "ab\n", sizeof is 4 and the view is 3 bytes
// long. The view points into static storage and stays valid for the whole run.
std::string_view BinkdTemplate() { return {kBinkdTemplate, sizeof kBinkdTemplate - 1}; }

}  // namespace qv::ftn
