/*
 * Reads and writes regedit export text. ParseRegFile turns the raw bytes into UTF-16 with
 * DecodeFile, which also tells the format from the first line, cuts the text into lines and hands
 * them to Parser, which walks them once, appending keys and values to the RegFile and a diagnostic
 * for each line it skips. FormatRegFile goes the other way through AppendValue, which chooses a
 * quoted text, dword: or a hex list for each value, and the Encode functions turn that text into
 * file bytes. The conversion helpers at the end serve both directions.
 */
#include "platform/reg_file.h"

#include <cstdio>

#include "platform/codepage.h"

namespace qv {
namespace {

constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";
// Registry type numbers as used in hex(N) and RegFileValue::type; the three text types are the
// ones that get ANSI conversion in REGEDIT4 files.
constexpr uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4, kRegMultiSz = 7;

// Where a column of hex bytes is broken, as regedit does: once a line holds
// this many characters, "\" ends it and the next begins with two blanks.
constexpr size_t kHexLineLimit = 77;

// Only space and tab count as blanks; CR is handled separately by TrimRight and OnlyTrailer.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimLeft(std::u16string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

// Also drops a trailing CR, so a line ending in CR LF compares equal to its bare text.
std::u16string_view TrimRight(std::u16string_view s) {
  size_t n = s.size();
  while (n > 0 && (IsBlank(s[n - 1]) || s[n - 1] == u'\r')) --n;
  return s.substr(0, n);
}

// Answers the digit's value in either case, or -1, which callers use to stop a run of digits or to
// reject.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Folds only ASCII letters, which is enough for the type words dword: and hex.
bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = s[i], b = prefix[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// True when what is left of a line after a value is only blanks or a comment.
bool OnlyTrailer(std::u16string_view rest) {
  rest = TrimLeft(rest);
  // A CR counts as an empty rest, for lines that still carry one.
  return rest.empty() || rest[0] == u';' || rest[0] == u'\r';
}

// Used only to put pieces of a line into the UTF-8 diagnostic messages.
std::string Narrow(std::u16string_view s) { return Utf16ToUtf8(s); }

// Reads a quoted text at s[0] == '"': \" and \\ are unescaped, any other
// backslash stands for itself. Answers the position after the closing quote,
// or npos when the text does not end on this line.
size_t ReadQuoted(std::u16string_view s, std::u16string* out) {
  out->clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char16_t c = s[i];
    // For the input "a\"b" the escaped quote is kept as a character and the call answers 6, one
    // past the closing quote at index 5.
    if (c == u'"') return i + 1;
    // The bounds check keeps a backslash that is the last character of the line as a literal one.
    if (c == u'\\' && i + 1 < s.size() && (s[i + 1] == u'"' || s[i + 1] == u'\\')) {
      out->push_back(s[++i]);
      continue;
    }
    out->push_back(c);
  }
  return std::u16string_view::npos;
}

// Escapes exactly the two characters ReadQuoted unescapes, so reading the output gives back the
// same text.
void AppendQuoted(std::u16string* out, std::u16string_view text) {
  out->push_back(u'"');
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out->push_back(u'\\');
    out->push_back(c);
  }
  out->push_back(u'"');
}

// Turns the raw bytes of a file into UTF-16 text and tells its format.
bool DecodeFile(std::string_view bytes, RegFile* file, std::u16string* text) {
  // The raw first line is compared before any decoding, to decide whether the ANSI code page
  // applies.
  auto firstLine = [](std::string_view b) {
    size_t end = b.find('\n');
    std::string_view l = b.substr(0, end);
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    return l;
  };
  // The branches are tried in order: UTF-16LE byte-order mark, a zero second byte after a non-zero
  // first (UTF-16LE text without the mark), UTF-8 byte-order mark, REGEDIT4, and otherwise plain
  // UTF-8. A big-endian mark FE FF matches none of the first four and ends in the header check
  // below as not a registry file.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xFE) {
    *text = BytesToUtf16(bytes.substr(2));
  } else if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
    *text = BytesToUtf16(bytes);  // UTF-16LE that lost its byte-order mark
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    *text = Utf8ToUtf16(bytes.substr(3));
  } else if (firstLine(bytes) == "REGEDIT4") {
    *text = AnsiToUtf16(bytes);
  } else {
    *text = Utf8ToUtf16(bytes);
  }
  std::u16string_view head = *text;
  // The format comes from the decoded first line, so a REGEDIT4 header written in UTF-16 still
  // gives kRegedit4.
  head = TrimRight(head.substr(0, head.find(u'\n')));
  if (head == kHeader5) {
    file->format = RegFileFormat::kVersion5;
  } else if (head == kHeader4) {
    file->format = RegFileFormat::kRegedit4;
  } else {
    return false;
  }
  return true;
}

// The lines of the text without their line ends.
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  size_t pos = 0;
  // Using <= emits a last, possibly empty, line after a final LF: "a\nb\n" gives "a", "b" and "",
  // and the parser skips the empty one as blank.
  while (pos <= text.size()) {
    size_t end = text.find(u'\n', pos);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// Walks the lines once. next_ is shared between run and readHex: run takes a line by advancing it
// first, and readHex advances it further over continuation lines, so run never sees those lines on
// their own.
class Parser {
 public:
  Parser(RegFile* file, std::vector<std::u16string_view> lines)
      : file_(file), lines_(std::move(lines)) {}

  void run() {
    RegFileKey* key = nullptr;  // the section values go into
    bool keyBroken = false;     // the last section header could not be read
    for (next_ = 1; next_ < lines_.size();) {  // line 0 is the header
      size_t index = next_++;
      // Diagnostics and RegFileValue::line count from 1.
      int lineNo = static_cast<int>(index) + 1;
      std::u16string_view line = TrimLeft(lines_[index]);
      // The emptiness test runs first, so line[0] below always exists.
      if (TrimRight(line).empty() || line[0] == u';') continue;
      if (line[0] == u'[') {
        key = readSection(line, lineNo);
        // key points at the last element of file_->keys: each push_back in readSection is followed
        // at once by key taking the new address, or by null when the header failed, so a vector
        // that has moved never leaves it stale.
        keyBroken = key == nullptr;
        continue;
      }
      if (line[0] == u'"' || line[0] == u'@') {
        RegFileValue value;
        value.line = lineNo;
        // The value is read before the key is checked so that a hex list under a missing key still
        // swallows its continuation lines.
        if (!readValue(line, &value)) continue;
        if (!key) {
          // keyBroken tells a value after a header that failed to read from one that comes before
          // any header at all.
          report(lineNo, keyBroken ? "value under an unreadable key name"
                                   : "value outside of a key section");
          continue;
        }
        key->values.push_back(std::move(value));
        continue;
      }
      // Only the first 40 UTF-16 units of the line go into the message.
      report(lineNo, "cannot read the line: " + Narrow(line.substr(0, 40)));
    }
  }

 private:
  void report(int line, std::string why) { file_->diagnostics.push_back({line, std::move(why)}); }

  RegFileKey* readSection(std::u16string_view line, int lineNo) {
    std::u16string_view body = TrimRight(line);
    // Needs at least the two brackets; run has already checked the opening one.
    if (body.size() < 2 || body.back() != u']') {
      report(lineNo, "key name without closing ']'");
      return nullptr;
    }
    body = body.substr(1, body.size() - 2);
    RegFileKey key;
    key.line = lineNo;
    // The '-' marks the key for deletion and is not part of the path.
    if (!body.empty() && body[0] == u'-') {
      key.remove = true;
      body.remove_prefix(1);
    }
    // Rejects "[]", "[-]" and names that begin with a backslash.
    if (body.empty() || body[0] == u'\\') {
      report(lineNo, "empty key name");
      return nullptr;
    }
    key.path.assign(body);
    file_->keys.push_back(std::move(key));
    // The key is stored before its values are read; run appends to it through the returned
    // pointer.
    return &file_->keys.back();
  }

  // Reads one value line (and the lines it runs on to); false when it was
  // reported and skipped.
  bool readValue(std::u16string_view line, RegFileValue* value) {
    int lineNo = value->line;
    size_t pos;
    // The default value keeps an empty name.
    if (line[0] == u'@') {
      pos = 1;
    } else {
      pos = ReadQuoted(line, &value->name);
      if (pos == std::u16string_view::npos) {
        report(lineNo, "value name without closing quote");
        return false;
      }
    }
    // Blanks are allowed on both sides of '='.
    std::u16string_view rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest[0] != u'=') {
      report(lineNo, "no '=' after the value name");
      return false;
    }
    rest = TrimLeft(rest.substr(1));
    if (!rest.empty() && rest[0] == u'"') {
      std::u16string text;
      size_t end = ReadQuoted(rest, &text);
      if (end == std::u16string_view::npos) {
        report(lineNo, "text without closing quote");
        return false;
      }
      if (!OnlyTrailer(rest.substr(end))) {
        report(lineNo, "unexpected characters after the text");
        return false;
      }
      value->type = kRegSz;
      // The terminator is part of the stored data, so a three-character text gives 8 bytes.
      text.push_back(u'\0');
      value->data = Utf16ToBytes(text);
      return true;
    }
    if (!rest.empty() && rest[0] == u'-') {
      if (!OnlyTrailer(rest.substr(1))) {
        report(lineNo, "unexpected characters after '-'");
        return false;
      }
      // A deletion carries no type or data.
      value->remove = true;
      return true;
    }
    if (StartsWithNoCase(rest, u"dword:")) {
      rest.remove_prefix(6);
      uint32_t v = 0;
      size_t digits = 0;
      // All hex digits are read before the count is checked; with more than 8 the shifted value
      // has lost its high digits, but the value is rejected anyway.
      while (digits < rest.size() && HexDigit(rest[digits]) >= 0) {
        v = (v << 4) | static_cast<uint32_t>(HexDigit(rest[digits]));
        ++digits;
      }
      if (digits == 0 || digits > 8 || !OnlyTrailer(rest.substr(digits))) {
        report(lineNo, "dword value is not 1 to 8 hexadecimal digits");
        return false;
      }
      value->type = kRegDword;
      value->data.assign(4, '\0');
      // Stored low byte first: dword:0000002A gives 2A 00 00 00.
      for (int i = 0; i < 4; ++i) value->data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      return true;
    }
    if (StartsWithNoCase(rest, u"hex")) {
      return readHex(rest.substr(3), value);
    }
    size_t colon = rest.find(u':');
    // The reported type runs up to and including the colon, or is the first 12 characters when
    // there is none: "qword:00000001" reports "qword:".
    std::u16string_view type = rest.substr(0, colon == std::u16string_view::npos ? 12 : colon + 1);
    report(lineNo, "unknown value type '" + Narrow(type) + "'");
    return false;
  }

  // After "hex": "(N):" or ":", then the byte list, run on over lines that
  // end with "\".
  bool readHex(std::u16string_view rest, RegFileValue* value) {
    int lineNo = value->line;
    // Join the continuation lines first so a broken list never leaves its
    // tail to be read as lines of their own.
    std::u16string joined;
    // Blanks before the '\' and at the start of each continuation are dropped, so "01,02,\" and "
    // 03,04" join into "01,02,03,04".
    std::u16string_view seg = TrimRight(rest);
    for (;;) {
      if (seg.empty() || seg.back() != u'\\') {
        joined.append(seg);
        break;
      }
      joined.append(seg.substr(0, seg.size() - 1));
      // A '\' on the last line of the file just ends the list.
      if (next_ >= lines_.size()) break;
      std::u16string_view more = TrimLeft(lines_[next_]);
      // A comment line between parts is consumed, and seg becomes a lone '\' so the loop fetches
      // the line after it.
      if (!more.empty() && more[0] == u';') {  // a comment between the lines
        ++next_;
        seg = u"\\";
        continue;
      }
      ++next_;
      seg = TrimRight(more);
    }
    std::u16string_view s = joined;
    uint32_t type = kRegBinary;
    if (!s.empty() && s[0] == u'(') {
      size_t close = s.find(u')');
      // A close position from 2 to 9 allows 1 to 8 hex digits inside the parentheses; "()" has
      // close 1.
      if (close == std::u16string_view::npos || close == 1 || close > 9) {
        report(lineNo, "bad hex(N) value type");
        return false;
      }
      // hex(b) gives type 11; any number is accepted and its bytes are kept as read.
      type = 0;
      for (size_t i = 1; i < close; ++i) {
        int d = HexDigit(s[i]);
        if (d < 0) {
          report(lineNo, "bad hex(N) value type");
          return false;
        }
        type = (type << 4) | static_cast<uint32_t>(d);
      }
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s[0] != u':') {
      report(lineNo, "unknown value type 'hex" + Narrow(s.substr(0, 8)) + "'");
      return false;
    }
    s.remove_prefix(1);
    std::string bytes;
    size_t i = 0;
    // Each byte is one or two hex digits; commas separate them, blanks may surround them, a ';'
    // ends the list, and a trailing comma is accepted because the loop top then finds the end.
    for (;;) {
      while (i < s.size() && IsBlank(s[i])) ++i;
      if (i >= s.size() || s[i] == u';') break;
      int hi = HexDigit(s[i]);
      if (hi < 0) {
        report(lineNo, "bad byte in hex list: '" + Narrow(s.substr(i, 8)) + "'");
        return false;
      }
      int v = hi;
      ++i;
      // A lone digit is a whole byte: "1" gives 01.
      if (i < s.size() && HexDigit(s[i]) >= 0) v = v * 16 + HexDigit(s[i++]);
      bytes.push_back(static_cast<char>(v));
      while (i < s.size() && IsBlank(s[i])) ++i;
      if (i >= s.size() || s[i] == u';') break;
      if (s[i] != u',') {
        report(lineNo, "bad byte in hex list: '" + Narrow(s.substr(i, 8)) + "'");
        return false;
      }
      ++i;
    }
    // In REGEDIT4 the text types carry ANSI bytes, which become UTF-16LE: 9 ASCII bytes ending in
    // 00 become 18 bytes ending in 00 00. Binary and other types stay as read.
    bool ansiText = file_->format == RegFileFormat::kRegedit4 &&
                    (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz);
    value->type = type;
    value->data = ansiText ? Utf16ToBytes(AnsiToUtf16(bytes)) : bytes;
    return true;
  }

  // Not owned; keys and diagnostics are appended here.
  RegFile* file_;
  // Views into the decoded text, which ParseRegFile keeps alive for the parser's whole run.
  std::vector<std::u16string_view> lines_;
  size_t next_ = 1;
};

// True when the bytes are one UTF-16 text with its zero and nothing after
// it, free of line breaks: such a REG_SZ is written as a quoted text.
bool IsPlainText(std::string_view data) {
  // Odd sizes and anything shorter than one terminator go to hex(1):, so an empty REG_SZ is
  // written as hex(1): with no bytes.
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  std::u16string t = BytesToUtf16(data);
  // A text without its terminator, or with a zero inside as in a list of texts, could not be
  // written quoted and read back to the same bytes.
  if (t.back() != u'\0') return false;
  t.pop_back();
  for (char16_t c : t)
    if (c == u'\0' || c == u'\r' || c == u'\n') return false;
  return true;
}

// lineLen is how many characters the line already holds before "hex"; the caller counts the value
// name and '='.
void AppendHex(std::u16string* out, size_t lineLen, uint32_t type, std::string_view data) {
  char head[24];
  if (type == kRegBinary) {
    std::snprintf(head, sizeof head, "hex:");
  } else {
    std::snprintf(head, sizeof head, "hex(%x):", type);
  }
  for (const char* p = head; *p; ++p) out->push_back(static_cast<char16_t>(*p));
  // Example: "Store Root"= is 13 characters and hex(2): 7 more, so 20; each byte with its comma
  // adds 3, and the line breaks after 19 bytes, at 77. After a break lineLen is 2 for the indent,
  // so a full continuation line holds 25 bytes.
  lineLen += std::char_traits<char>::length(head);
  static const char16_t kDigits[] = u"0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(data[i]);
    out->push_back(kDigits[b >> 4]);
    out->push_back(kDigits[b & 15]);
    // The last byte gets no comma and no break, so a list never ends with '\'.
    if (i + 1 == data.size()) break;
    out->push_back(u',');
    lineLen += 3;
    if (lineLen >= kHexLineLimit) {
      out->append(u"\\\r\n  ");
      lineLen = 2;
    }
  }
}

void AppendValue(std::u16string* out, const RegFileValue& v) {
  // Everything written from here on, the name and '=', counts toward the first hex line.
  size_t start = out->size();
  if (v.name.empty()) {
    out->push_back(u'@');
  } else {
    AppendQuoted(out, v.name);
  }
  out->push_back(u'=');
  if (v.remove) {
    out->push_back(u'-');
  } else if (v.type == kRegSz && IsPlainText(v.data)) {
    std::u16string t = BytesToUtf16(v.data);
    t.pop_back();
    AppendQuoted(out, t);
  } else if (v.type == kRegDword && v.data.size() == 4) {
    uint32_t d = 0;
    // Rebuilt from low-byte-first data and printed as 8 lower-case digits: 02 00 00 00 gives
    // dword:00000002.
    for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<uint8_t>(v.data[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    for (const char* p = buf; *p; ++p) out->push_back(static_cast<char16_t>(*p));
  } else {
    AppendHex(out, out->size() - start, v.type, v.data);
  }
  out->append(u"\r\n");
}

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

}  // namespace

HRESULT ParseRegFile(std::string_view bytes, RegFile* out) {
  if (!out) return E_POINTER;
  *out = RegFile();
  std::u16string text;
  if (!DecodeFile(bytes, out, &text)) {
    out->diagnostics.push_back(
        {1, "not a registry file (the first line must be \"Windows Registry Editor Version "
            "5.00\" or \"REGEDIT4\")"});
    return E_FAIL;
  }
  // The lines are views into text, which outlives the temporary parser.
  Parser(out, SplitLines(text)).run();
  return S_OK;
}

std::u16string FormatRegFile(const std::vector<RegFileKey>& keys) {
  // Each section is preceded by a blank line, and the output ends with one after the last value.
  std::u16string out(kHeader5);
  out.append(u"\r\n");
  for (const auto& key : keys) {
    // Values of a removed key are still written below its [-path] line.
    out.append(key.remove ? u"\r\n[-" : u"\r\n[");
    out.append(key.path);
    out.append(u"]\r\n");
    for (const auto& v : key.values) AppendValue(&out, v);
  }
  out.append(u"\r\n");
  return out;
}

std::string EncodeRegFileUtf16(std::u16string_view text) {
  // The FF FE mark makes DecodeFile take the UTF-16LE branch when the file is read back.
  return "\xFF\xFE" + Utf16ToBytes(text);
}

std::string EncodeRegFileUtf8(std::u16string_view text) {
  std::u16string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    lf.push_back(text[i]);
  }
  return Utf16ToUtf8(lf);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(&out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    // The lead byte gives the sequence length; a continuation byte, or a lead of F8 and above,
    // gets 0 and is refused.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the text fails here, before its continuation bytes are
    // read.
    bool ok = len > 0 && i + static_cast<size_t>(len) <= text.size();
    for (int k = 1; ok && k < len; ++k) {
      uint8_t cb = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (below the smallest value for their length), values past 0x10FFFF and
    // encoded surrogates.
    if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');
      // Only the lead byte is skipped, so each bad byte gives its own U+FFFD: "\xED\xA0" gives
      // two.
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    if (c >= 0x10000) {
      c -= 0x10000;
      // Values above 0xFFFF are split into a surrogate pair.
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view text) {
  // Pure ASCII is widened unit by unit, with no code page conversion.
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  if (AnsiCodePage() == kCodePageUtf8) return Utf8ToUtf16(text);
  std::string bytes;
  if (Failed(ConvertCodePage(AnsiCodePage(), kCodePageUtf16le, text, &bytes))) {
    std::u16string out;  // an unknown code page: keep the bytes as Latin-1
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
    return out;
  }
  return BytesToUtf16(bytes);
}

std::string Utf16ToAnsi(std::u16string_view text) {
  bool ascii = true;
  for (char16_t c : text)
    if (c >= 0x80) ascii = false;
  // Pure ASCII narrows unit by unit.
  if (ascii) return std::string(text.begin(), text.end());
  if (AnsiCodePage() == kCodePageUtf8) return Utf16ToUtf8(text);
  // Lone surrogates would make the whole conversion fail: they become "?".
  std::u16string clean(text);
  for (size_t i = 0; i < clean.size(); ++i) {
    char16_t c = clean[i];
    bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < clean.size() && clean[i + 1] >= 0xDC00 && clean[i + 1] <= 0xDFFF) {
      // A valid pair is skipped over whole and kept.
      ++i;
    } else if (high || low) {
      clean[i] = u'?';
    }
  }
  std::string out;
  if (Failed(ConvertCodePage(kCodePageUtf16le, AnsiCodePage(), Utf16ToBytes(clean), &out)))
    return std::string(clean.size(), '?');
  return out;
}

std::string Utf16ToBytes(std::u16string_view text) {
  std::string out;
  out.resize(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    // Low byte first, so 'A' gives 41 00.
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

std::u16string BytesToUtf16(std::string_view bytes) {
  std::u16string out;
  // Integer division drops an odd last byte.
  out.resize(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                   (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return out;
}

}  // namespace qv
