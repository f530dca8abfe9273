// GatewayName: one FTN person as the mail client sees him: a display name, an
// Internet mailbox whose host is made of the p/f/n/z labels of his FTN
// address followed by a domain, and the FTN address itself.
//
//   "Ivan Petrov" <Ivan.Petrov@p5.f10.n5020.z2.fidonet.org>
//    displayName   mailAddress                    domain = "fidonet.org"
//                  address = 2:5020/10.5, hasFtnAddress = true
#pragma once

#include <string>

#include "ftn/core/ftn_address.h"
#include "platform/status.h"

namespace qv::ftn {

// The longest text that setFromFtn builds for each of its strings.
inline constexpr size_t kMaxGatewayText = 260;

struct GatewayName {
  std::string fullText;     // the whole mailbox text: "name" <mailbox>
  std::string mailAddress;  // local part "@" host
  std::string domain;       // what follows the zone label of the host; may be ""
  std::string displayName;  // the person's name
  FtnAddress address;       // read from or written into the host
  bool hasFtnAddress = false;

  // Empties every string, clears the address and the flag.
  void clear();

  // Each setter clears the object first, then fills it. S_OK when the
  // mailbox's host carried a valid FTN address (hasFtnAddress), S_FALSE when
  // the object was filled without one, E_POINTER for a null argument.
  //
  // Trimming below removes characters 7 to 13 and blanks from both ends; a
  // mailbox is cleaned of one enclosing "<" ">" and of double quotes around
  // its local part, its host and the whole; a name of enclosing "<" ">",
  // "(" ")" and double quotes, then \" \' \( \) \? \\ stand for the character.

  // From a whole mailbox text ("Name" <mailbox>, Name <mailbox>, <mailbox>
  // Name, a bare mailbox, mailbox Name, ...). Only the text before the first
  // ";" is split into name and mailbox; fullText keeps it all (trimmed).
  HRESULT setFromText(const char* text);

  // From a name and a mailbox; fullText becomes "name" <mailbox>.
  HRESULT setFromPair(const char* name, const char* mailbox);

  // From a name, an FTN address text (zone:net/node.point) and a domain:
  // mailAddress = name "@" gateway host ["." domain], the name taken as it is
  // into the local part. Each string is cut to kMaxGatewayText characters.
  HRESULT setFromFtn(const char* name, const char* addressText, const char* domain);

  // The preview of the Internet name shown in the setup: "name" <name@host.domain>
  // with a valid address (S_OK); otherwise "name" <name>, or the warning
  // "You MUST assign valid fidonet address!" when the name is empty (S_FALSE).
  // E_POINTER for null.
  HRESULT formatForDisplay(std::string* out) const;

  // True when the display names are equal ignoring case and then either both
  // have FTN addresses and these are equal, or (otherwise) the mailboxes are
  // equal ignoring case. Case is folded for ASCII letters only.
  bool matches(const GatewayName& other) const;
};

}  // namespace qv::ftn
