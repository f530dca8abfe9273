// The hexadecimal rules of the configuration: element subkey names ("%08X"
// of the ID) and the magic fields of the codec page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::ftn {

// The lenient reading of a hexadecimal text, as the setup page reads what a
// user typed: an optional "0x" or "0X" is skipped, then at most 8 characters
// are taken, each shifting the value left by 4 bits and adding its worth (a-f
// in either case 10-15, a decimal digit its value, any other character 0).
uint32_t ParseHexLenient(std::string_view text);

// Reads an element's subkey name as its ID: an optional "0x"/"0X", then 1 to
// 8 hexadecimal digits and nothing else ("0000000A" and "0x0b" are 10 and
// 11). A name that is not hexadecimal (a stray subkey such as "Backup"),
// longer than 8 digits, or names ID 0 answers false: the subkey is no
// element of ours.
bool ParseElementKeyName(std::string_view name, uint32_t* id);

// The subkey name of an ID: 8 upper-case hexadecimal digits (10 → "0000000A").
std::string FormatId(uint32_t id);

}  // namespace qv::ftn
