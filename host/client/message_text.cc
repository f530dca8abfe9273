/*
 * Picks the part of a MIME message that a reader shows, and turns it into UTF-8 with GMime and
 * iconv. ReadMessageText parses the source and flattens the part tree with CollectLeaves. It
 * chooses the first text/plain leaf that is not an attachment, else the first such text/html leaf,
 * and lists every other leaf through Describe. It then takes the part's bytes with PartBytes,
 * converts the charset with DecodeCharset or the ANSI code page, cleans the result with
 * Utf8Sanitized, and strips HTML with HtmlToText. Each GObject reference is held in a GRef and
 * released when the function returns.
 */
#include "host/client/message_text.h"

#include <errno.h>
#include <gmime/gmime.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>

#include "host/client/html_text.h"
#include "platform/codepage.h"

namespace qv::client {
namespace {

// Owns one GObject reference.
template <class T>
class GRef {
 public:
  // Takes over one reference; copying is deleted so that the reference is released exactly once.
  explicit GRef(T* p) : p_(p) {}
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }

 private:
  T* p_;
};

std::string Lower(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string MimeTypeOf(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  // A part without a content type counts as text/plain.
  if (!type) return "text/plain";
  char* t = g_mime_content_type_get_mime_type(type);
  std::string r = Lower(t);
  g_free(t);
  return r;
}

bool IsAttachment(GMimeObject* object) {
  const char* d = g_mime_object_get_disposition(object);
  return d && strcasecmp(d, "attachment") == 0;
}

// The leaf parts of the message in order; a message/rfc822 part is a leaf.
void CollectLeaves(GMimeObject* object, std::vector<GMimeObject*>* leaves, int depth = 0) {
  if (!object) return;
  // Descent stops at depth 64: a multipart nested deeper than that is kept as a leaf, and as it is
  // not a GMimePart it can never be chosen as the text.
  if (GMIME_IS_MULTIPART(object) && depth < 64) {
    GMimeMultipart* mp = GMIME_MULTIPART(object);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) CollectLeaves(g_mime_multipart_get_part(mp, i), leaves, depth + 1);
    return;
  }
  leaves->push_back(object);
}

std::string Describe(GMimeObject* object) {
  std::string d = MimeTypeOf(object);
  if (GMIME_IS_PART(object)) {
    const char* name = g_mime_part_get_filename(GMIME_PART(object));
    if (name && *name) d += std::string(" (") + name + ")";
  }
  return d;
}

// The bytes of a GMime stream, from its start.
std::string StreamBytes(GMimeStream* stream) {
  std::string out;
  if (!stream) return out;
  // Reads from the start, and resets again afterwards so that the stream is left at its beginning.
  g_mime_stream_reset(stream);
  char buf[4096];
  for (;;) {
    ssize_t n = g_mime_stream_read(stream, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  g_mime_stream_reset(stream);
  return out;
}

// The part's content as it stands in the message (still encoded), and
// decoded from its transfer encoding.
void PartBytes(GMimePart* part, std::string* encoded, std::string* decoded) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return;
  *encoded = StreamBytes(g_mime_data_wrapper_get_stream(content));
  GRef<GMimeStream> mem(g_mime_stream_mem_new());
  // Writing through the data wrapper removes the transfer encoding (base64, quoted-printable)
  // while the bytes are copied into the memory stream.
  g_mime_data_wrapper_write_to_stream(content, mem.get());
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  if (bytes) decoded->assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// `text` with every byte that does not belong to valid UTF-8 replaced by
// U+FFFD (counted in *invalid): iconv lets some through (code points beyond
// U+10FFFF).
std::string Utf8Sanitized(const std::string& text, size_t* invalid) {
  std::string out;
  const char* p = text.data();
  size_t left = text.size();
  for (;;) {
    const char* end = nullptr;
    // Each pass copies the longest valid prefix; `end` points at the first byte that breaks it.
    if (g_utf8_validate_len(p, left, &end)) {
      out.append(p, left);
      return out;
    }
    size_t good = static_cast<size_t>(end - p);
    out.append(p, good);
    // A zero byte is dropped without being counted. Any other bad byte becomes one U+FFFD and is
    // counted, one byte at a time, so the four bytes of a sequence beyond U+10FFFF give four
    // replacements.
    if (*end == '\0') {
      ++good;  // zero bytes go
    } else {
      out.append("\xEF\xBF\xBD");
      ++*invalid;
      ++good;
    }
    p += good;
    left -= good;
  }
}

}  // namespace

bool IsValidBase64(std::string_view s) {
  size_t count = 0, padding = 0;
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      // At most two '=', and once one has been seen any further alphabet character fails, so
      // padding can only close the text.
      if (++padding > 2) return false;
      ++count;
      continue;
    }
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (!alphabet || padding > 0) return false;
    ++count;
  }
  // Blanks and line ends are not counted: "SGVs\r\nbG8h" counts 8 and passes, while "SGVsbG8"
  // counts 7 and fails.
  return count % 4 == 0;
}

bool DecodeCharset(const std::string& charset, std::string_view in, std::string* out,
                   size_t* invalid) {
  out->clear();
  const char* name = g_mime_charset_iconv_name(charset.c_str());
  iconv_t cd = iconv_open("UTF-8", name);
  // An unknown charset answers false with *out already cleared.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out->append(buf, sizeof buf - dstLeft);
    // E2BIG only means that buf is full, so the loop goes round again from the same src. Any other
    // failure, an invalid byte or a sequence cut off at the end, goes on to the replacement.
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte not valid here (or a sequence cut off at the end).
    out->append("\xEF\xBF\xBD");
    if (invalid) ++*invalid;
    // Skips exactly one input byte and resets iconv's shift state, so the next byte starts a fresh
    // conversion.
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return true;
}

HRESULT ReadMessageText(std::string_view source, MessageText* out) {
  if (!out) return E_POINTER;
  *out = MessageText();
  GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(source.data(), source.size()));
  GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message.get()) return E_FAIL;

  std::vector<GMimeObject*> leaves;
  CollectLeaves(g_mime_message_get_mime_part(message.get()), &leaves);
  GMimeObject* chosen = nullptr;
  // text/plain is searched first over all leaves, so it wins even when an HTML part comes before
  // it.
  for (const char* wanted : {"text/plain", "text/html"}) {
    for (GMimeObject* leaf : leaves)
      if (GMIME_IS_PART(leaf) && !IsAttachment(leaf) && MimeTypeOf(leaf) == wanted) {
        chosen = leaf;
        break;
      }
    if (chosen) break;
  }
  // Every leaf except the chosen one is listed, attachments included, even when no text part is
  // found.
  for (GMimeObject* leaf : leaves)
    if (leaf != chosen) out->otherParts.push_back(Describe(leaf));
  if (!chosen) return S_OK;

  GMimePart* part = GMIME_PART(chosen);
  out->found = true;
  // True when the message is a single part rather than a multipart.
  out->wholeMessage = chosen == g_mime_message_get_mime_part(message.get());
  out->contentType = MimeTypeOf(chosen);
  const char* charset = g_mime_object_get_content_type_parameter(chosen, "charset");
  out->charset = charset ? charset : "";
  const char* cte = g_mime_object_get_header(chosen, "Content-Transfer-Encoding");
  out->transferEncoding = Lower(cte);
  // Trims blanks from both ends of the header value, so " Base64 " is stored as "base64".
  while (!out->transferEncoding.empty() && std::isspace(static_cast<unsigned char>(
                                               out->transferEncoding.back())))
    out->transferEncoding.pop_back();
  while (!out->transferEncoding.empty() && std::isspace(static_cast<unsigned char>(
                                               out->transferEncoding.front())))
    out->transferEncoding.erase(0, 1);

  std::string encoded, bytes;
  PartBytes(part, &encoded, &bytes);
  // When the base64 is malformed, the still-encoded bytes take the place of the decoded ones and
  // are read in the part's charset.
  if (g_mime_part_get_content_encoding(part) == GMIME_CONTENT_ENCODING_BASE64 &&
      !IsValidBase64(encoded)) {
    out->notDecoded = true;
    bytes = encoded;
  }

  // Without a charset, zero bytes are removed first. Valid UTF-8 is kept as it is; otherwise the
  // bytes are read in the ANSI code page, and if that conversion fails they are read as UTF-8 with
  // replacements.
  if (out->charset.empty()) {
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    if (g_utf8_validate_len(bytes.data(), bytes.size(), nullptr)) {
      out->text = bytes;
    } else if (Failed(ConvertCodePage(AnsiCodePage(), kCodePageUtf8, bytes, &out->text))) {
      DecodeCharset("UTF-8", bytes, &out->text, &out->invalidBytes);
    }
  } else if (!DecodeCharset(out->charset, bytes, &out->text, &out->invalidBytes)) {
    out->unknownCharset = true;
    DecodeCharset("UTF-8", bytes, &out->text, &out->invalidBytes);
  }
  // A zero byte ends a text wherever it goes next; it goes with what is
  // not UTF-8.
  out->text = Utf8Sanitized(out->text, &out->invalidBytes);
  // Tags are stripped only after the text has been sanitised, so HtmlToText always receives valid
  // UTF-8.
  if (out->contentType == "text/html") {
    out->fromHtml = true;
    out->text = HtmlToText(out->text);
  }
  return S_OK;
}

}  // namespace qv::client
