/*
 * Implements MimeMessage, a reference-counted message that keeps its source text next to a GMime
 * parse of it. Load parses the text into Impl. Header reads go through Find and Decode, and
 * SetHeader, AppendHeader and DeleteHeader change GMime's header lists and mark the message dirty.
 * GetSource, GetBody, GetSize and GetHeaders call Commit first, which rewrites only the header
 * block, keeps the bytes from headersEnd onwards and parses the result again. Values are converted
 * between the ANSI code page, UTF-8 and the message's charset, and names starting with "att:" live
 * in an attribute map, never in the headers.
 */
#include "host/client/mime_message.h"

#include <errno.h>
#include <gmime/gmime.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "host/client/query_interface.h"
#include "platform/codepage.h"

namespace qv::client {

const GUID CLSID_MimeMessage = GuidOf("{FD853CE3-7F86-11D0-8252-00C04FD85AB4}");
const GUID IID_IMimeMessage = GuidOf("{FD853CD5-7F86-11D0-8252-00C04FD85AB4}");
const GUID IID_IMimeMessageW = GuidOf("{F90ADFEF-D01F-11D2-A004-00A0C90C9BB6}");

namespace {

// Owns one GObject reference.
template <class T>
class GRef {
 public:
  GRef() = default;
  explicit GRef(T* p) : p_(p) {}
  // The move leaves the source empty so that only one GRef releases the pointer.
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    // Swapping hands the old pointer to the moved-from GRef, whose destructor then releases it.
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Takes over a g_malloc'ed string; "" for null.
std::string TakeGString(char* s) {
  if (!s) return {};
  std::string r(s);
  g_free(s);
  return r;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool IsAttributeName(std::string_view name) { return StartsWithNoCase(name, "att:"); }
bool IsContentHeader(std::string_view name) { return StartsWithNoCase(name, "Content-"); }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A header name: printable ASCII without blanks and colons.
bool IsValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return c > 32 && c < 127 && c != ':'; });
}

bool IsAddressHeader(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "From", "To", "Cc", "Bcc", "Reply-To", "Sender",
      "Resent-From", "Resent-To", "Resent-Cc", "Resent-Bcc", "Resent-Sender"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](std::string_view n) {
    // Equal length plus a case-blind prefix match gives an exact match with letter case ignored.
    return n.size() == name.size() && StartsWithNoCase(name, n);
  });
}

// Converts `in` from the MIME charset `charset` into UTF-8. False when iconv
// does not know the charset or the bytes are not valid in it.
bool CharsetToUtf8(const std::string& charset, std::string_view in, std::string* out) {
  const char* name = g_mime_charset_iconv_name(charset.c_str());
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out->append(buf, sizeof buf - dstLeft);
    // Unlike DecodeCharset, this stops at the first invalid or cut-off byte and answers false,
    // leaving the part converted so far in *out.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

// UTF-8 `in` in the MIME charset `charset` (UTF-8 itself when it is empty
// or unknown); a character the charset lacks becomes "?".
std::string Utf8ToCharset(const std::string& charset, std::string_view in) {
  if (charset.empty()) return std::string(in);
  iconv_t cd = iconv_open(g_mime_charset_iconv_name(charset.c_str()), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, sizeof buf - dstLeft);
    // On a character that the charset lacks, one '?' is written and src moves past the lead byte
    // and every continuation byte (10xxxxxx), so each character gives a single '?'.
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    out.push_back('?');  // skip the whole UTF-8 character
    do {
      ++src;
      --srcLeft;
    } while (srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
  }
  iconv_close(cd);
  return out;
}

// True when the charset writes ASCII as ASCII, so that header syntax and
// RFC 2047 words survive a conversion of the whole header.
bool IsAsciiCompatible(const std::string& charset) {
  std::string probe;
  // A charset such as UTF-16 would not give back these ASCII bytes unchanged, and is then passed
  // over.
  return CharsetToUtf8(charset, "a: =?", &probe) && probe == "a: =?";
}

// Raw header bytes (8-bit allowed) into UTF-8: the message's charset first,
// then UTF-8, then the ANSI code page.
std::string EightBitToUtf8(std::string_view bytes, const std::string& charset) {
  // Pure ASCII passes through untouched; otherwise the order is the message charset, valid UTF-8
  // as it is, the ANSI code page, and finally GMime's own 8-bit decoder.
  if (IsAscii(bytes)) return std::string(bytes);
  std::string out;
  if (!charset.empty() && IsAsciiCompatible(charset) && CharsetToUtf8(charset, bytes, &out))
    return out;
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
    return std::string(bytes);
  if (Succeeded(ConvertCodePage(AnsiCodePage(), kCodePageUtf8, bytes, &out))) return out;
  return TakeGString(g_mime_utils_decode_8bit(nullptr, bytes.data(), bytes.size()));
}

// The parser options for addresses: FTN names often stand in angle brackets
// without a domain.
GMimeParserOptions* AddressOptions() {
  // Built once on first use and shared by every address parse in this file.
  static GMimeParserOptions* options = [] {
    GMimeParserOptions* o = g_mime_parser_options_new();
    g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
    return o;
  }();
  return options;
}

// Splits an address list at the commas outside quotes, comments and angle
// brackets.
std::vector<std::string> SplitAddressList(std::string_view text) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  int angle = 0, paren = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character with it, so an escaped '"' does not end
      // the quote.
      if (c == '\\' && i + 1 < text.size()) {
        cur += c;
        c = text[++i];
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      ++angle;
    } else if (c == '>' && angle > 0) {
      --angle;
    } else if (c == '(') {
      ++paren;
    } else if (c == ')' && paren > 0) {
      --paren;
    } else if (c == ',' && angle == 0 && paren == 0) {
      parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  // The last piece is always added, so an empty text gives one empty piece; AppendLenientAddress
  // ignores empty pieces.
  parts.push_back(cur);
  return parts;
}

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

void AppendAddresses(InternetAddressList* list, std::vector<Address>* out) {
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    // A group's members are flattened into the output; the group name itself is not kept.
    if (INTERNET_ADDRESS_IS_GROUP(a)) {
      AppendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
    } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
      const char* name = internet_address_get_name(a);
      const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
      out->push_back({name ? name : "", addr ? addr : ""});
    }
  }
}

// One address that GMime cannot read, such as "Ivan Petrov" <Ivan Petrov>:
// the phrase before "<" is the display name, the text in the brackets the
// mailbox; without brackets the whole text is the mailbox.
void AppendLenientAddress(std::string_view piece, std::vector<Address>* out) {
  std::string text = Trim(piece);
  if (text.empty()) return;
  Address a;
  // The last '<' is used, so `"A <B>" <C>` takes C as the mailbox; a '<' with no '>' after it
  // makes the whole text the mailbox.
  size_t lt = text.rfind('<');
  size_t gt = lt == std::string::npos ? std::string::npos : text.find('>', lt);
  if (lt != std::string::npos && gt != std::string::npos) {
    a.mailbox = Trim(std::string_view(text).substr(lt + 1, gt - lt - 1));
    std::string phrase = Trim(std::string_view(text).substr(0, lt));
    if (!phrase.empty()) {
      a.displayName = TakeGString(g_mime_utils_header_decode_phrase(AddressOptions(), phrase.c_str()));
      // Decoding can leave the phrase's quotes in place; one enclosing pair is removed.
      if (a.displayName.size() >= 2 && a.displayName.front() == '"' && a.displayName.back() == '"')
        a.displayName = a.displayName.substr(1, a.displayName.size() - 2);
    }
  } else {
    a.mailbox = text;
  }
  out->push_back(std::move(a));
}

// The addresses of one header value (UTF-8, unfolded).
void ParseAddresses(const std::string& text, std::vector<Address>* out) {
  if (Trim(text).empty()) return;
  // The whole list is tried first. Only when GMime refuses it is it split at top-level commas and
  // parsed piece by piece, with the lenient reading for any piece that still fails.
  if (InternetAddressList* list = internet_address_list_parse(AddressOptions(), text.c_str())) {
    AppendAddresses(list, out);
    g_object_unref(list);
    return;
  }
  for (const std::string& piece : SplitAddressList(text)) {
    if (InternetAddressList* list = internet_address_list_parse(AddressOptions(), piece.c_str())) {
      AppendAddresses(list, out);
      g_object_unref(list);
    } else {
      AppendLenientAddress(piece, out);
    }
  }
}

void SetCharsetDeep(InternetAddressList* list, const char* charset) {
  int n = internet_address_list_length(list);
  for (int i = 0; i < n; ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    internet_address_set_charset(a, charset);
    if (INTERNET_ADDRESS_IS_GROUP(a))
      SetCharsetDeep(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), charset);
  }
}

// Splits a value at its line ends (CR LF, LF, or a lone CR).
std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      lines.push_back(s.substr(start, i - start));
      // CR LF counts as one line end. A trailing line end gives an empty last element: "a\r\n"
      // gives "a" and "".
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(s.substr(start));
  return lines;
}

// The header value as written after "Name:" without the leading blank and
// the final line end.
std::string RawText(const char* raw) {
  std::string_view v = raw ? raw : "";
  // Drops one leading blank, then an LF and a CR at the end, in that order, so both "\n" and
  // "\r\n" endings go.
  if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  if (!v.empty() && v.back() == '\r') v.remove_suffix(1);
  return std::string(v);
}

struct ParsedText {
  GRef<GMimeMessage> message;
  // Where the blank line after the headers starts; npos when the text has
  // none (headers only).
  size_t headersEnd = std::string::npos;
};

bool ParseMessageText(std::string_view text, ParsedText* out) {
  GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  // A message for which GMime builds no MIME part is refused.
  if (!message || !g_mime_message_get_mime_part(message.get())) return false;
  gint64 end = g_mime_parser_get_headers_end(parser.get());
  out->message = std::move(message);
  // An offset that is negative or beyond the text is taken as no blank line.
  out->headersEnd = end >= 0 && static_cast<uint64_t>(end) <= text.size()
                        ? static_cast<size_t>(end) : std::string::npos;
  return true;
}

}  // namespace

struct MimeMessage::Impl {
  GRef<GMimeMessage> message;
  std::string text;                       // the source as loaded or last committed
  size_t headersEnd = std::string::npos;  // blank line in `text`, npos: none
  bool crlf = true;                       // line ends of the header block
  bool dirty = false;                     // headers changed since `text`
  std::map<std::string, std::string> attributes;  // lower-case name -> value

  HRESULT LoadText(std::string_view t) {
    ParsedText parsed;
    // An empty text is loaded as a lone CR LF, so a fresh message still parses and its source
    // becomes "\r\n".
    std::string_view use = t.empty() ? std::string_view("\r\n") : t;
    if (!ParseMessageText(use, &parsed)) return E_FAIL;
    message = std::move(parsed.message);
    text.assign(use);
    headersEnd = parsed.headersEnd;
    // The style of the first line end in the header block decides the style: with no '\n' at all
    // it is CR LF, and a '\n' at offset 0 is LF; the nl > 0 test keeps text[nl - 1] in range.
    size_t nl = text.substr(0, headersEnd).find('\n');
    crlf = nl == std::string::npos || (nl > 0 && text[nl - 1] == '\r');
    dirty = false;
    return S_OK;
  }

  GMimeHeaderList* MessageHeaders() const {
    return g_mime_object_get_header_list(GMIME_OBJECT(message.get()));
  }
  GMimeHeaderList* PartHeaders() const {
    return g_mime_object_get_header_list(g_mime_message_get_mime_part(message.get()));
  }
  // The list that holds headers of this name; Content-* belong to the part.
  GMimeHeaderList* ListFor(std::string_view name) const {
    return IsContentHeader(name) ? PartHeaders() : MessageHeaders();
  }

  GMimeHeader* Find(const std::string& name) const {
    // Looks in the list that owns the name first, then, for Content-*, in the message's own list.
    GMimeHeader* h = g_mime_header_list_get_header(ListFor(name), name.c_str());
    // A Content-* header set on the message itself by older code.
    if (!h && IsContentHeader(name)) h = g_mime_header_list_get_header(MessageHeaders(), name.c_str());
    return h;
  }

  // The charset of the message's text: its Content-Type, else the first part
  // that names one.
  std::string Charset() const {
    // The Content-Type's charset parameter wins. Otherwise parts are walked in GMime's order until
    // one names a charset, and "" is answered when none does.
    if (GMimeHeader* h = Find("Content-Type")) {
      std::string value = TakeGString(g_mime_utils_header_unfold(g_mime_header_get_raw_value(h)));
      if (GMimeContentType* ct = g_mime_content_type_parse(nullptr, value.c_str())) {
        const char* cs = g_mime_content_type_get_parameter(ct, "charset");
        std::string r = cs ? cs : "";
        g_object_unref(ct);
        if (!r.empty()) return r;
      }
    }
    std::string found;
    GMimePartIter* it = g_mime_part_iter_new(GMIME_OBJECT(message.get()));
    do {
      GMimeObject* part = g_mime_part_iter_get_current(it);
      if (!part) break;
      if (const char* cs = g_mime_object_get_content_type_parameter(part, "charset")) found = cs;
    } while (found.empty() && g_mime_part_iter_next(it));
    g_mime_part_iter_free(it);
    return found;
  }

  HRESULT Decode(const char* raw, TextForm form, std::string* out) const {
    if (form == TextForm::kRaw) {
      *out = RawText(raw);
      return S_OK;
    }
    // Unfolds the value, turns 8-bit bytes into UTF-8, then decodes RFC 2047 words; for kAnsi the
    // UTF-8 result is converted, and a failure of that conversion is passed on.
    std::string unfolded = TakeGString(g_mime_utils_header_unfold(raw ? raw : ""));
    std::string utf8 = EightBitToUtf8(unfolded, Charset());
    std::string decoded = TakeGString(g_mime_utils_header_decode_text(nullptr, utf8.c_str()));
    if (form == TextForm::kUtf8) {
      *out = std::move(decoded);
      return S_OK;
    }
    return ConvertCodePage(kCodePageUtf8, AnsiCodePage(), decoded, out);
  }

  // The first line of a value with characters beyond ASCII, encoded the way
  // GMime writes a header of this name, in the message's charset.
  std::string EncodeFirstLine(const std::string& name, const std::string& line,
                              const std::string& charset) const {
    const char* cs = charset.empty() ? nullptr : charset.c_str();
    // For address headers with a mailbox beyond ASCII, the whole line is written as bytes of the
    // message charset, or left in UTF-8 when there is no charset.
    if (IsAddressHeader(name)) {
      // A mailbox beyond ASCII (an FTN name in its local part) has no
      // encoded form: the line goes as bytes of the message's charset,
      // which reading decodes again.
      std::vector<Address> addresses;
      ParseAddresses(line, &addresses);
      for (const Address& a : addresses)
        if (!IsAscii(a.mailbox)) return Utf8ToCharset(charset, line);
      if (InternetAddressList* list = internet_address_list_parse(AddressOptions(), line.c_str())) {
        SetCharsetDeep(list, cs);
        GString* s = g_string_new("");
        internet_address_list_encode(list, nullptr, s);
        std::string r(s->str, s->len);
        g_string_free(s, TRUE);
        g_object_unref(list);
        // GMime's encoder adds its own folding and line end; Trim removes the outer blanks and
        // line ends.
        return Trim(r);
      }
    }
    // Any other header is encoded by appending it to a throw-away list, so GMime encodes it as it
    // would for that name, in the message charset.
    GRef<GMimeHeaderList> scratch(g_mime_header_list_new(nullptr));
    g_mime_header_list_append(scratch.get(), name.c_str(), line.c_str(), cs);
    return RawText(g_mime_header_get_raw_value(g_mime_header_list_get_header_at(scratch.get(), 0)));
  }

  // The raw value to store (leading blank, final line end) for `value`.
  HRESULT Encode(const std::string& name, std::string_view value, TextForm form,
                 std::string* raw) const {
    std::string bytes;
    // The raw form and pure ASCII are stored as given. Other text must first become UTF-8: kAnsi
    // through the code page, and kUtf8 only when it is already valid, else E_FAIL.
    if (form == TextForm::kRaw || IsAscii(value)) {
      bytes.assign(value);
    } else {
      std::string utf8;
      if (form == TextForm::kAnsi) {
        if (Failed(ConvertCodePage(AnsiCodePage(), kCodePageUtf8, value, &utf8))) return E_FAIL;
      } else if (g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        utf8.assign(value);
      } else {
        return E_FAIL;
      }
      std::string charset = Charset();
      const char* cs = charset.empty() ? nullptr : charset.c_str();
      std::vector<std::string_view> lines = SplitLines(utf8);
      for (size_t i = 0; i < lines.size(); ++i) {
        std::string line(lines[i]);
        if (i > 0) bytes += "\n";
        // ASCII lines stay as they are; the first line is encoded by name, and each later line
        // keeps its leading blanks and encodes the rest as RFC 2047 text.
        if (IsAscii(line)) {
          bytes += line;
        } else if (i == 0) {
          bytes += EncodeFirstLine(name, line, charset);
        } else {
          // A later line keeps its leading blanks (a folded continuation).
          size_t lead = line.find_first_not_of(" \t");
          bytes += line.substr(0, lead);
          bytes += TakeGString(g_mime_utils_header_encode_text(nullptr, line.c_str() + lead, cs));
        }
      }
    }
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    // A zero byte cannot be stored in a header and makes the value fail.
    if (bytes.find('\0') != std::string::npos) return E_FAIL;
    std::vector<std::string_view> lines = SplitLines(bytes);
    // Only the first line may be empty: an empty later line would end the
    // header block.
    for (size_t i = 1; i < lines.size(); ++i)
      if (Trim(lines[i]).empty()) return E_FAIL;
    *raw = bytes.empty() ? "\n" : " " + bytes + "\n";
    return S_OK;
  }

  HRESULT Put(std::string_view name, std::string_view value, TextForm form, bool append) {
    if (!IsValidHeaderName(name)) return E_FAIL;
    std::string n(name);
    std::string raw;
    HRESULT hr = Encode(n, value, form, &raw);
    if (Failed(hr)) return hr;
    GMimeHeaderList* list = ListFor(n);
    // A non-append Content-* first removes every stray copy from the message's own list, so the
    // part's list holds the only one.
    if (!append && IsContentHeader(n)) {
      while (g_mime_header_list_remove(MessageHeaders(), n.c_str())) {
      }
    }
    GMimeHeader* h = nullptr;
    if (!append && g_mime_header_list_contains(list, n.c_str())) {
      // Keeps the place of the first copy and drops the others.
      g_mime_header_list_set(list, n.c_str(), "", nullptr);
      h = g_mime_header_list_get_header(list, n.c_str());
    } else {
      g_mime_header_list_append(list, n.c_str(), "", nullptr);
      // The appended header is the last in the list.
      h = g_mime_header_list_get_header_at(list, g_mime_header_list_get_count(list) - 1);
    }
    if (!h) return E_FAIL;
    g_mime_header_set_raw_value(h, raw.c_str());
    dirty = true;
    return S_OK;
  }

  // Every header raw value ends with a line end before the block is written
  // (the last line of a text without a blank line may lack one).
  void EndAllLines(GMimeHeaderList* list) {
    int n = g_mime_header_list_get_count(list);
    for (int i = 0; i < n; ++i) {
      GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
      const char* raw = g_mime_header_get_raw_value(h);
      std::string_view v = raw ? raw : "";
      // Without this, a header that lacks a line end would run into the next one when the block is
      // written.
      if (v.empty() || v.back() != '\n') g_mime_header_set_raw_value(h, (std::string(v) + "\n").c_str());
    }
  }

  HRESULT Commit() {
    // A clean message is never rewritten, so its source stays byte for byte as loaded.
    if (!dirty) return S_OK;
    EndAllLines(MessageHeaders());
    EndAllLines(PartHeaders());
    GMimeFormatOptions* fo = g_mime_format_options_new();
    // The rewritten block uses the line ends found in the loaded header block.
    g_mime_format_options_set_newline_format(fo, crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    std::string source = TakeGString(g_mime_object_get_headers(GMIME_OBJECT(message.get()), fo));
    g_mime_format_options_free(fo);
    // Without a blank line in the loaded text one is added; otherwise everything from headersEnd
    // on, blank line and body, is copied unchanged.
    if (headersEnd == std::string::npos)
      source += crlf ? "\r\n" : "\n";
    else
      source.append(text, headersEnd, std::string::npos);
    ParsedText parsed;
    // On a failed parse the old message, text and dirty flag are all kept.
    if (!ParseMessageText(source, &parsed)) return E_FAIL;
    message = std::move(parsed.message);
    text = std::move(source);
    headersEnd = parsed.headersEnd;
    dirty = false;
    return S_OK;
  }
};

ComPtr<MimeMessage> MimeMessage::Create() { return ComPtr<MimeMessage>(new MimeMessage()); }

// A new object starts as an empty message, as InitNew leaves it.
MimeMessage::MimeMessage() : impl_(std::make_unique<Impl>()) { impl_->LoadText({}); }

MimeMessage::~MimeMessage() = default;

HRESULT MimeMessage::QueryInterface(const GUID& iid, void** out) {
  return AnswerInterface(this, iid, {&IID_IMimeMessage, &IID_IMimeMessageW}, out);
}

uint32_t MimeMessage::AddRef() { return refs_.AddRefImpl(); }

uint32_t MimeMessage::Release() {
  uint32_t n = refs_.ReleaseImpl();
  // The count is returned from a local variable, so nothing reads the object after it has been
  // deleted.
  if (n == 0) delete this;
  return n;
}

HRESULT MimeMessage::InitNew() {
  impl_->attributes.clear();
  return impl_->LoadText({});
}

HRESULT MimeMessage::Load(std::string_view text) {
  impl_->attributes.clear();
  HRESULT hr = impl_->LoadText(text);
  // A failed load leaves an empty message, not the one that was loaded before.
  if (Failed(hr)) impl_->LoadText({});
  return hr;
}

HRESULT MimeMessage::GetHeader(std::string_view name, std::string* value, TextForm form) {
  if (!value) return E_POINTER;
  value->clear();
  // Names starting with "att:" are answered from the attribute map, with the form ignored.
  if (IsAttributeName(name)) return GetAttribute(name, value);
  GMimeHeader* h = impl_->Find(std::string(name));
  if (!h) return E_FAIL;
  return impl_->Decode(g_mime_header_get_raw_value(h), form, value);
}

HRESULT MimeMessage::SetHeader(std::string_view name, std::string_view value, TextForm form) {
  if (IsAttributeName(name)) return SetAttribute(name, value);
  return impl_->Put(name, value, form, false);
}

HRESULT MimeMessage::AppendHeader(std::string_view name, std::string_view value, TextForm form) {
  if (IsAttributeName(name)) return SetAttribute(name, value);
  return impl_->Put(name, value, form, true);
}

HRESULT MimeMessage::DeleteHeader(std::string_view name) {
  if (IsAttributeName(name)) return DeleteAttribute(name);
  std::string n(name);
  bool any = false;
  while (g_mime_header_list_remove(impl_->ListFor(n), n.c_str())) any = true;
  if (IsContentHeader(n))
    while (g_mime_header_list_remove(impl_->MessageHeaders(), n.c_str())) any = true;
  if (any) impl_->dirty = true;
  return any ? S_OK : S_FALSE;
}

HRESULT MimeMessage::GetHeaders(std::vector<HeaderField>* out, TextForm form) {
  if (!out) return E_POINTER;
  out->clear();
  // The commit gives every header a fresh offset in the source, and the stable sort by offset
  // merges the two lists into source order.
  HRESULT hr = Commit();
  if (Failed(hr)) return hr;
  // After a commit every header has its offset in the source: merge the
  // message's and the part's lists in that order.
  std::vector<GMimeHeader*> all;
  for (GMimeHeaderList* list : {impl_->MessageHeaders(), impl_->PartHeaders()}) {
    int n = g_mime_header_list_get_count(list);
    for (int i = 0; i < n; ++i) all.push_back(g_mime_header_list_get_header_at(list, i));
  }
  std::stable_sort(all.begin(), all.end(), [](GMimeHeader* a, GMimeHeader* b) {
    return g_mime_header_get_offset(a) < g_mime_header_get_offset(b);
  });
  for (GMimeHeader* h : all) {
    HeaderField f;
    f.name = g_mime_header_get_name(h);
    // A header whose value cannot be converted is still listed, with an empty value.
    if (Failed(impl_->Decode(g_mime_header_get_raw_value(h), form, &f.value))) f.value.clear();
    out->push_back(std::move(f));
  }
  return S_OK;
}

HRESULT MimeMessage::GetAttribute(std::string_view name, std::string* value) {
  if (!value) return E_POINTER;
  value->clear();
  // Keys are stored in lower case, so attribute names ignore letter case.
  auto it = impl_->attributes.find(Lower(name));
  if (it == impl_->attributes.end()) return E_FAIL;
  *value = it->second;
  return S_OK;
}

HRESULT MimeMessage::SetAttribute(std::string_view name, std::string_view value) {
  // Only names starting with "att:" are accepted.
  if (!IsAttributeName(name)) return E_FAIL;
  impl_->attributes[Lower(name)] = std::string(value);
  return S_OK;
}

HRESULT MimeMessage::DeleteAttribute(std::string_view name) {
  return impl_->attributes.erase(Lower(name)) ? S_OK : S_FALSE;
}

HRESULT MimeMessage::GetTimeAttribute(std::string_view name, uint64_t* time) {
  if (!time) return E_POINTER;
  *time = 0;
  std::string text;
  HRESULT hr = GetAttribute(name, &text);
  if (Failed(hr)) return hr;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be decimal digits: "" and "12x" fail, and a value beyond uint64_t fails
  // through ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return E_FAIL;
  *time = v;
  return S_OK;
}

HRESULT MimeMessage::SetTimeAttribute(std::string_view name, uint64_t time) {
  // Stored as decimal text, the form GetTimeAttribute reads back.
  return SetAttribute(name, std::to_string(time));
}

HRESULT MimeMessage::Commit() { return impl_->Commit(); }

HRESULT MimeMessage::GetSource(std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  HRESULT hr = Commit();
  if (Failed(hr)) return hr;
  *out = impl_->text;
  return S_OK;
}

HRESULT MimeMessage::GetBody(std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  HRESULT hr = Commit();
  if (Failed(hr)) return hr;
  const std::string& t = impl_->text;
  size_t pos = impl_->headersEnd;
  // Without a blank line the body is empty.
  if (pos == std::string::npos) return S_OK;
  // Skips the blank line itself, CR LF or LF, so the body starts on the line after it.
  if (t.compare(pos, 2, "\r\n") == 0)
    pos += 2;
  else if (t.compare(pos, 1, "\n") == 0)
    pos += 1;
  out->assign(t, pos, std::string::npos);
  return S_OK;
}

HRESULT MimeMessage::GetSize(uint64_t* size) {
  if (!size) return E_POINTER;
  *size = 0;
  HRESULT hr = Commit();
  if (Failed(hr)) return hr;
  *size = impl_->text.size();
  return S_OK;
}

HRESULT MimeMessage::GetAddresses(AddressRole role, std::vector<Address>* out, TextForm form) {
  if (!out) return E_POINTER;
  out->clear();
  static constexpr const char* kRoleHeader[] = {"From", "To", "Cc", "Bcc"};
  // The role's integer value indexes this table of four names.
  const char* name = kRoleHeader[static_cast<int>(role)];
  std::string charset = impl_->Charset();
  // Only the message's own headers are read; each header of that name, in order, adds its
  // addresses to *out.
  GMimeHeaderList* list = impl_->MessageHeaders();
  int n = g_mime_header_list_get_count(list);
  for (int i = 0; i < n; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    if (strcasecmp(g_mime_header_get_name(h), name) != 0) continue;
    std::string unfolded = TakeGString(g_mime_utils_header_unfold(g_mime_header_get_raw_value(h)));
    ParseAddresses(EightBitToUtf8(unfolded, charset), out);
  }
  // For kAnsi, both fields are converted from UTF-8 to the ANSI code page; any other form keeps
  // UTF-8.
  if (form == TextForm::kAnsi) {
    for (Address& a : *out) {
      a.displayName = ConvertText(kCodePageUtf8, AnsiCodePage(), a.displayName);
      a.mailbox = ConvertText(kCodePageUtf8, AnsiCodePage(), a.mailbox);
    }
  }
  return S_OK;
}

}  // namespace qv::client
