// Code page conversion through glibc iconv, with the Windows code page numbers
// the system uses. Conversion into a single-byte code page never depends on
// the locale: a character that the target lacks becomes the entry of our own
// fallback table (the Ukrainian and Belarusian letters, "No" and the currency
// sign of code page 866 when going to KOI8-R) or "?".
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace qv {

constexpr int kCodePage866 = 866;      // DOS Cyrillic, FTN text
constexpr int kCodePageKoi8r = 20866;  // KOI8-R, stored messages
constexpr int kCodePage1251 = 1251;    // Windows Cyrillic, the ANSI code page
constexpr int kCodePage437 = 437;      // DOS Latin (IBM PC)
constexpr int kCodePage850 = 850;      // DOS Western European
constexpr int kCodePage1125 = 1125;    // DOS Ukrainian
constexpr int kCodePageLatin1 = 28591;    // ISO-8859-1
constexpr int kCodePageIso88595 = 28595;  // ISO-8859-5 Cyrillic
constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageUtf16le = 1200;  // UTF-16LE without byte-order mark

// The ANSI code page of this system (1251 unless set otherwise).
int AnsiCodePage();
void SetAnsiCodePage(int cp);

// iconv's name of a code page ("CP866", "KOI8-R", ...), or nullptr when the
// number is not one we know.
const char* IconvCodePageName(int cp);

// Converts `in` from code page `from` into code page `to`, replacing *out.
// S_OK; E_FAIL when a code page is unknown or the input is not valid in a
// multi-byte source code page (UTF-8, UTF-16LE): then *out is empty.
// E_POINTER for a null out.
HRESULT ConvertCodePage(int from, int to, std::string_view in, std::string* out);

// Shorthand that answers the converted text, or "" on failure.
std::string ConvertText(int from, int to, std::string_view in);

// Appends the UTF-8 bytes of the code point `c` (at most 0x10FFFF) to *out.
void AppendUtf8(std::string* out, char32_t c);

}  // namespace qv
