// Conversion between two single-byte code pages (866, KOI8-R, 1251) through
// a table of 256 entries that is made once from ConvertCodePage, fallback
// replacements included. The message mapping converts every name, header
// and text it touches; the table spares it a converter set-up per piece.
#pragma once

#include <string>
#include <string_view>

namespace qv::ftn {

// `in` converted from code page `from` to `to`, as ConvertText would give
// it. Pairs that are not both single-byte, or whose characters do not all
// map to one byte, go through ConvertText.
std::string ConvertBytes(int from, int to, std::string_view in);

// The same conversion of the bytes of *text, in place where the table
// serves (no copy is made).
void ConvertBytesInPlace(int from, int to, std::string* text);

}  // namespace qv::ftn
