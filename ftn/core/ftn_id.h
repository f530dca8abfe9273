// Internet names made from FTN message ids (the values of MSGID and REPLY
// kludges, "2:5020/1234.5 0badcafe"): the gateway host labels of the
// address part, and the Message-ID by which the mail client links replies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::ftn {

// The gateway host labels of an FTN id: the id is cut at its first "@" and
// its first blank, then split into zone (before ":"), net (between ":" and
// "/"; without "/" the rest after ":"), node (after "/" up to ".") and point
// (after "."). The parts present are joined as "p" point, "f" node, "n" net,
// "z" zone with dots: "2:5020/1234.5 0badcafe" gives "p5.f1234.n5020.z2".
// The parts are taken as texts, not numbers, but a part holding anything
// other than letters, digits and "-" (which would break the mailbox or
// Message-ID it goes into) gives no labels. "" means no address.
std::string GatewayLabelsFromFtnId(std::string_view id);

// The serial of an FTN id: after the first blank (further blanks skipped),
// when exactly 8 characters remain or more than 8 with a blank as the
// ninth, those 8 read as hexadecimal ("0x" skipped; a character that is not
// a hexadecimal digit counts 0); otherwise 0.
uint32_t FtnIdSerial(std::string_view id);

// The Message-ID of an FTN id: an id that starts with "<" and holds ">" is
// taken up to its first ">"; otherwise "<" serial in decimal, then "@" labels
// ".ftn" when the id has labels, else "@" and the text before the first
// blank when the id has a blank, then ">".
//   "2:5020/1234.5 0badcafe" -> "<195939070@p5.f1234.n5020.z2.ftn>"
std::string MessageIdFromFtnId(std::string_view id);

}  // namespace qv::ftn
