/*
 * Chooses the code page for reading a received FTN message from its CHRS and CODEPAGE kludge
 * lines. CodePageOfCharsetName maps the first word of a value to a code page through a name table.
 * CharsetOfMessage takes the first known CHRS, then the first known CODEPAGE, else CP866. It falls
 * back to CP866 with a warning when a UTF-8 mark does not fit the text.
 */
#include "ftn/core/ftn_charset.h"

#include <cctype>

#include "ftn/core/ftn_message.h"
#include "ftn/core/text_trim.h"

namespace qv::ftn {
namespace {

struct NamedCodePage {
  std::string_view name;
  int codePage;
};

constexpr NamedCodePage kNames[] = {
    {"CP866", kCodePage866},       {"IBMPC", kCodePage866},
    {"+7_FIDO", kCodePage866},     {"+7", kCodePage866},
    {"ASCII", kCodePage866},       {"CP437", kCodePage437},
    {"CP850", kCodePage850},       {"CP1125", kCodePage1125},
    {"LATIN-1", kCodePageLatin1},  {"LATIN1", kCodePageLatin1},
    {"ISO-8859-1", kCodePageLatin1}, {"ISO-8859-5", kCodePageIso88595},
    {"KOI8-R", kCodePageKoi8r},    {"CP1251", kCodePage1251},
    {"WINDOWS-1251", kCodePage1251}, {"UTF-8", kCodePageUtf8},
    {"UTF8", kCodePageUtf8},
};

// The value of a kludge control line called `name` ("X-FTN-CHRS:" and the
// value), trimmed; false when the line is another one.
bool KludgeValue(const ControlLine& c, std::string_view name, std::string_view* value) {
  std::string_view h = c.headerText;
  // The length check makes sure the character after the name exists before it is read. The ':'
  // test then rejects lines such as X-FTN-CHRSX:.
  if (!c.isKludge || !StartsWithNoCase(h, "X-FTN-") || h.size() < 6 + name.size() + 1) return false;
  h.remove_prefix(6);
  if (!StartsWithNoCase(h, name) || h[name.size()] != ':') return false;
  *value = Trim(h.substr(name.size() + 1));
  return true;
}

bool ValidUtf8(std::string_view text) {
  std::string ignored;
  return Succeeded(ConvertCodePage(kCodePageUtf8, kCodePageUtf8, text, &ignored));
}

}  // namespace

int CodePageOfCharsetName(std::string_view value) {
  value = Trim(value);
  // Only the first word counts: "CP437 2" reads as CP437.
  std::string_view word = value.substr(0, value.find_first_of(" \t"));
  if (word.empty()) return 0;
  std::string name(word);
  bool digits = true;
  for (char c : name) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  // A bare number gets the CP prefix, so "437" matches CP437.
  if (digits) name.insert(0, "CP");
  for (const NamedCodePage& n : kNames)
    if (EqualsNoCase(name, n.name)) return n.codePage;
  return 0;
}

FtnCharset CharsetOfMessage(const FtnMessage& m) {
  FtnCharset cs;
  int chrs = 0, codepage = 0;
  std::string unknown;
  for (const ControlLine& c : m.controlLines) {
    std::string_view value;
    for (std::string_view name : {"CHRS", "CODEPAGE"}) {
      if (!KludgeValue(c, name, &value)) continue;
      int& known = name == "CHRS" ? chrs : codepage;
      int cp = CodePageOfCharsetName(value);
      // A later known value of the same kludge does not replace the first, and only the first
      // unknown value is kept, cut to 40 characters.
      if (cp && !known) known = cp;
      if (!cp && unknown.empty())
        unknown = std::string(name) + " \"" + std::string(value.substr(0, 40)) + "\"";
    }
  }
  cs.codePage = chrs ? chrs : codepage ? codepage : kCodePage866;
  if (!chrs && !codepage && !unknown.empty())
    cs.warning = unknown + " names no character set known here; the text is read as CP866";
  // Text counts as valid UTF-8 when converting it from UTF-8 to UTF-8 succeeds; every shown field
  // must pass.
  if (cs.codePage == kCodePageUtf8 &&
      !(ValidUtf8(m.text) && ValidUtf8(m.toUserName) && ValidUtf8(m.fromUserName) &&
        ValidUtf8(m.subject) && ValidUtf8(m.date))) {
    cs.codePage = kCodePage866;
    cs.warning = "the text is marked UTF-8 but is not valid UTF-8; it is read as CP866";
  }
  return cs;
}

}  // namespace qv::ftn
