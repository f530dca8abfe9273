/*
 * Converts text between numbered code pages by decoding the source through iconv into UTF-32LE
 * code points, then encoding those code points into the target. A per-thread cache holds the iconv
 * descriptors, so each direction is opened once per thread. ConvertCodePage checks both numbers
 * with IconvCodePageName and copies bytes unchanged between identical single-byte pages; otherwise
 * it runs Decode then Encode and clears the output on any failure. Undefined bytes in a
 * single-byte source become U+FFFD, while invalid multi-byte input fails; characters the target
 * lacks become a fallback entry or "?".
 */
#include "platform/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace qv {
namespace {

// Process-wide ANSI code page; atomic so AnsiCodePage and SetAnsiCodePage may run on different
// threads.
std::atomic<int> g_ansi{kCodePage1251};

// Only these two pages make Decode fail on bad input; every other page gets U+FFFD instead.
bool IsMultiByte(int cp) { return cp == kCodePageUtf8 || cp == kCodePageUtf16le; }

// Opening an iconv descriptor loads conversion modules; keep one per thread
// and direction, reset to its initial state before each use.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& e : entries_) iconv_close(e.cd);
  }
  // Answers a ready descriptor, or (iconv_t)-1 when iconv lacks the pair.
  iconv_t get(const char* to, const char* from) {
    for (auto& e : entries_)
      if (std::strcmp(e.to, to) == 0 && std::strcmp(e.from, from) == 0) {
        // Calling iconv with all-null arguments returns the descriptor to its initial shift state,
        // so state left by an earlier conversion cannot leak into this one.
        iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
        return e.cd;
      }
    iconv_t cd = iconv_open(to, from);
    // A failed open is not cached, so an unsupported pair reaches iconv_open again on every call.
    if (cd != reinterpret_cast<iconv_t>(-1)) entries_.push_back({to, from, cd});
    return cd;
  }

 private:
  struct Entry {
    // Only the pointers are stored and compared with strcmp, so the names must live as long as the
    // thread's cache.
    const char* to;  // static names: literals and IconvCodePageName
    const char* from;
    iconv_t cd;
  };
  std::vector<Entry> entries_;
};

iconv_t CachedIconv(const char* to, const char* from) {
  // thread_local because a descriptor carries conversion state between iconv calls; each thread's
  // descriptors close when that thread exits.
  static thread_local IconvCache cache;
  return cache.get(to, from);
}

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// Characters that code page 866 has and KOI8-R lacks, with what we write.
struct Fallback {
  char32_t ch;
  const char* text;
};
constexpr Fallback kFallbacks[] = {
    {U'\u0404', "E"}, {U'\u0454', "e"}, {U'\u0407', "I"}, {U'\u0457', "i"},
    {U'\u040E', "U"}, {U'\u045E', "u"}, {U'\u2116', "N"}, {U'\u00A4', "$"},
};

// Decodes into UTF-32LE code points. Single-byte sources never fail: a byte
// that the code page leaves undefined becomes U+FFFD.
bool Decode(int from, std::string_view in, std::u32string* out) {
  const char* name = IconvCodePageName(from);
  if (!name) return false;
  iconv_t cd = CachedIconv("UTF-32LE", name);
  if (cd == kNoIconv) return false;
  out->clear();
  out->reserve(in.size());
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Counts whole 4-byte code points: with 12 bytes written (4096 - 4084), produced is 3.
    size_t produced = (sizeof buf - dstLeft) / 4;
    for (size_t i = 0; i < produced; ++i) {
      char32_t c;
      std::memcpy(&c, buf + 4 * i, 4);
      out->push_back(c);
    }
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means buf filled up; its code points were already copied out, so the loop runs
      // again with an empty buffer.
      if (errno == E2BIG) continue;
      if (IsMultiByte(from)) return false;  // EILSEQ or EINVAL
      out->push_back(U'\uFFFD');
      // Skips exactly one byte, which is one character in a single-byte page: "A\x98B" with 0x98
      // undefined decodes to A, U+FFFD, B.
      ++src;
      --srcLeft;
    }
  }
  return true;
}

bool Encode(int to, const std::u32string& in, std::string* out) {
  const char* name = IconvCodePageName(to);
  if (!name) return false;
  iconv_t cd = CachedIconv(name, "UTF-32LE");
  if (cd == kNoIconv) return false;
  out->clear();
  out->reserve(in.size());
  // iconv needs a modifiable source pointer, so the code points are copied into a byte string,
  // four bytes per code point.
  std::string src(reinterpret_cast<const char*>(in.data()), in.size() * 4);
  char* p = src.data();
  size_t left = src.size();
  char buf[4096];
  while (left > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    size_t r = iconv(cd, &p, &left, &dst, &dstLeft);
    out->append(buf, sizeof buf - dstLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A character the target lacks: our table, else "?".
      char32_t c;
      // After EILSEQ the source pointer still points at the unconvertible code point, so its four
      // bytes are read here and then skipped.
      std::memcpy(&c, p, 4);
      const char* text = "?";
      for (const auto& f : kFallbacks)
        if (f.ch == c) text = f.text;
      out->append(text);
      p += 4;
      left -= 4;
    }
  }
  return true;
}

}  // namespace

int AnsiCodePage() { return g_ansi.load(); }
void SetAnsiCodePage(int cp) { g_ansi.store(cp); }

const char* IconvCodePageName(int cp) {
  switch (cp) {
    case kCodePage866: return "CP866";
    case kCodePage437: return "CP437";
    case kCodePage850: return "CP850";
    case kCodePage1125: return "CP1125";
    case kCodePageKoi8r: return "KOI8-R";
    case kCodePage1251: return "CP1251";
    // These three numbers have no named constant but are still accepted.
    case 1252: return "CP1252";
    case 20127: return "ASCII";
    case kCodePageLatin1: return "ISO-8859-1";
    case kCodePageIso88595: return "ISO-8859-5";
    case 21866: return "KOI8-U";
    case kCodePageUtf8: return "UTF-8";
    case kCodePageUtf16le: return "UTF-16LE";
  }
  return nullptr;
}

HRESULT ConvertCodePage(int from, int to, std::string_view in, std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  if (!IconvCodePageName(from) || !IconvCodePageName(to)) return E_FAIL;
  // Identical single-byte pages need no work, so every byte passes through unchanged, even one the
  // page leaves undefined; UTF-8 and UTF-16LE still go through Decode so that invalid input fails.
  if (from == to && !IsMultiByte(from)) {
    out->assign(in);
    return S_OK;
  }
  std::u32string wide;
  if (!Decode(from, in, &wide) || !Encode(to, wide, out)) {
    // Encode may have appended part of the text, so this clear keeps the rule that failure leaves
    // *out empty.
    out->clear();
    return E_FAIL;
  }
  return S_OK;
}

std::string ConvertText(int from, int to, std::string_view in) {
  std::string out;
  // The status is ignored because every failure leaves out empty, so failure answers "".
  ConvertCodePage(from, to, in, &out);
  return out;
}

void AppendUtf8(std::string* out, char32_t c) {
  // For example, U+0416 is below 0x800, so it takes two bytes: 0xC0|0x10 = 0xD0 and 0x80|0x16 =
  // 0x96.
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace qv
