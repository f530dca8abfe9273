// The text format of regedit's export files (.reg): reading both of its
// versions and writing version 5.00 the way regedit writes it.
//
// Reading accepts
// - "REGEDIT4": single-byte text in the ANSI code page (AnsiCodePage()); its
//   quoted strings and its hex(1)/hex(2)/hex(7) data are ANSI and are turned
//   into UTF-16 values;
// - "Windows Registry Editor Version 5.00": UTF-16LE with byte-order mark as
//   regedit writes it, or UTF-8 (with or without byte-order mark); hex(2)
//   and hex(7) data are UTF-16LE bytes already.
// Lines end with CR LF or LF. Sections "[KEY]" and "[-KEY]" (delete the key
// and all below it); values "name"=DATA or @=DATA (the default value) with
// DATA one of "text" (REG_SZ; \" and \\ stand for " and \, any other
// backslash for itself), dword:XXXXXXXX, hex:.. (REG_BINARY), hex(N):..
// (type N in hexadecimal, kept as raw bytes whatever it is), or - (delete the
// value). Hex lists run on over lines that end with "\". Lines beginning
// with ";" are comments. Blanks around "=" and before a line are allowed.
// A line that cannot be read (and a value of a type we do not know, such as
// "qword:") is reported with its line number and skipped; the rest of the
// file loads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace qv {

// One reported problem: the line (1-based) and what is wrong with it.
struct RegDiagnostic {
  int line = 0;
  std::string message;
};

// One value line of a file.
struct RegFileValue {
  std::u16string name;  // empty for @
  bool remove = false;  // "name"=-
  uint32_t type = 0;    // REG_SZ, REG_DWORD, ... (any number for hex(N))
  std::string data;     // the stored bytes: text as UTF-16LE with its zero(s)
  int line = 0;
};

// One section of a file.
struct RegFileKey {
  std::u16string path;  // the full key name as written: "HKEY_CURRENT_USER\..."
  bool remove = false;  // [-KEY]
  std::vector<RegFileValue> values;
  int line = 0;
};

enum class RegFileFormat { kRegedit4, kVersion5 };

struct RegFile {
  RegFileFormat format = RegFileFormat::kVersion5;
  std::vector<RegFileKey> keys;
  std::vector<RegDiagnostic> diagnostics;
};

// Reads a whole .reg file from its bytes. S_OK, with every skipped line in
// out->diagnostics; E_FAIL when the first line is neither header (the file is
// no registry file; one diagnostic says so). E_POINTER for null out.
HRESULT ParseRegFile(std::string_view bytes, RegFile* out);

// The version 5.00 text of the sections, as regedit writes it: the header,
// then for each key a blank line, "[path]" and one line per value, and a
// blank line at the end; CR LF line ends. Text values are written quoted
// when they are exactly one zero-terminated UTF-16 text without line breaks
// (anything else as hex(1):); four-byte REG_DWORD as dword:; everything else
// as hex: / hex(N): lists of lower-case bytes wrapped before column 80 with
// "\" and continued after two blanks. "remove" entries are written as
// [-path] and "name"=-.
std::u16string FormatRegFile(const std::vector<RegFileKey>& keys);

// File bytes of a version 5.00 text: UTF-16LE with byte-order mark (the form
// regedit writes and this system keeps), or UTF-8 without byte-order mark and
// with LF line ends (for a terminal). A lone surrogate becomes U+FFFD in UTF-8.
std::string EncodeRegFileUtf16(std::u16string_view text);
std::string EncodeRegFileUtf8(std::u16string_view text);

// UTF-16 <-> UTF-8 that never fail: an invalid sequence becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Narrow text in the ANSI code page <-> UTF-16 (ASCII without iconv). A
// character that the code page lacks becomes "?".
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text);

// UTF-16 text <-> its UTF-16LE bytes (an odd last byte is dropped).
std::string Utf16ToBytes(std::u16string_view text);
std::u16string BytesToUtf16(std::string_view bytes);

}  // namespace qv
