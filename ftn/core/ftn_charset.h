// The character set of a received FTN message: the code page that its CHRS
// kludge ("CHRS: CP437 2") or, without a known one, its CODEPAGE kludge
// ("CODEPAGE: 437") names; code page 866 when it names none.
//
//   FtnCharset cs = CharsetOfMessage(message);  // after the control lines are built
//   if (!cs.warning.empty()) progress->report(cs.warning);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ftn/core/control_line.h"
#include "platform/codepage.h"

namespace qv::ftn {

struct FtnMessage;

struct FtnCharset {
  int codePage = kCodePage866;
  // A line for the report when a kludge named a character set that is not
  // read here, or the text is not valid in it; empty otherwise.
  std::string warning;
};

// The code page of a CHRS or CODEPAGE value, from its first word without
// regard to case: CP866 (also IBMPC, +7_FIDO, +7 and ASCII, which Russian
// editors write over code page 866 text), CP437, CP850, CP1125, LATIN-1
// (ISO-8859-1), ISO-8859-5, KOI8-R, CP1251 (WINDOWS-1251), UTF-8; a bare
// number N reads as CPN. 0 for any other name.
int CodePageOfCharsetName(std::string_view value);

// The character set of a message whose control lines are built: the first
// CHRS kludge whose name is known, else the first such CODEPAGE kludge,
// else code page 866; the warning names a CHRS or CODEPAGE value that is not
// known when neither gave a code page. A message marked UTF-8 whose text,
// names, subject or date are not valid UTF-8 is read as code page 866, with
// a warning.
FtnCharset CharsetOfMessage(const FtnMessage& message);

}  // namespace qv::ftn
