/*
 * Turns HTML into readable text in one left-to-right pass. HtmlToText reads the input and hands
 * each plain character and each decoded reference to TextWriter, which folds runs of blanks and
 * line ends. Tags are consumed whole, and block tags tell the writer to end the line. Comments,
 * and the content of script, style and head, are skipped by searching ahead for their ends. The
 * writer holds a blank back until the next visible character arrives, and finish leaves exactly
 * one final line end on any non-empty text.
 */
#include "host/client/html_text.h"

#include <strings.h>

#include <cstdint>

#include "platform/codepage.h"

namespace qv::client {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Tags whose start or end begins a new line.
bool IsBlockTag(std::string_view name) {
  static constexpr std::string_view kBlocks[] = {"br", "p",  "div", "tr", "li", "h1", "h2",
                                                 "h3", "h4", "h5",  "h6", "ul", "ol", "table",
                                                 "blockquote", "pre", "hr"};
  for (std::string_view b : kBlocks)
    if (EqualsNoCase(name, b)) return true;
  return false;
}

// Tags whose whole content is left out.
bool IsHiddenTag(std::string_view name) {
  return EqualsNoCase(name, "script") || EqualsNoCase(name, "style") || EqualsNoCase(name, "head");
}

// Decodes the reference at html[i] == '&'; answers its length, 0 when it is
// not one we know (the "&" then stands for itself).
size_t DecodeReference(std::string_view html, size_t i, std::string* out) {
  // The name must end within 12 bytes of the '&'. For "&nbsp;", semi - i is 5; a longer run or a
  // missing ';' answers 0, and the '&' is then written as itself.
  size_t semi = html.find(';', i + 1);
  if (semi == std::string_view::npos || semi - i > 12) return 0;
  std::string_view name = html.substr(i + 1, semi - i - 1);
  static constexpr struct {
    std::string_view name;
    uint32_t ch;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
                {"nbsp", 0xA0}};
  for (const auto& n : kNamed)
    if (EqualsNoCase(name, n.name)) {
      // A no-break space is written as an ordinary blank, so TextWriter merges it with any blanks
      // next to it.
      AppendUtf8(out, n.ch == 0xA0 ? ' ' : n.ch);
      return semi - i + 1;
    }
  if (name.size() < 2 || name[0] != '#') return 0;
  bool hex = name[1] == 'x' || name[1] == 'X';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  uint32_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    // Checked after every digit so that a long run of digits cannot overflow: "&#1114112;" reaches
    // 0x110000 here and is refused.
    if (value > 0x10FFFF) return 0;
  }
  // Zero and the surrogate range are not characters; refusing them keeps the reference as literal
  // text.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  AppendUtf8(out, value);
  return semi - i + 1;
}

class TextWriter {
 public:
  void text(char c) {
    // A blank only marks a pending space, and only after visible text on the current line. The
    // space is written just before the next visible character, so a run of blanks becomes one and
    // trailing blanks never appear.
    if (IsSpace(c)) {
      pendingBlank_ = !out_.empty() && out_.back() != '\n';
      return;
    }
    if (pendingBlank_) out_.push_back(' ');
    pendingBlank_ = false;
    out_.push_back(c);
  }
  void decoded(const std::string& s) {
    for (char c : s) text(c);
  }
  // Ends the line; at most one empty line in a row.
  void lineEnd() {
    // Dropping the pending blank keeps a space from standing before the line break or starting the
    // next line.
    pendingBlank_ = false;
    size_t n = out_.size();
    // A third '\n' in a row is refused; the size check also keeps an empty output from starting
    // with a line end.
    if (n >= 2 && out_[n - 1] == '\n' && out_[n - 2] == '\n') return;
    if (n == 0) return;
    out_.push_back('\n');
  }
  std::string finish() {
    while (!out_.empty() && out_.back() == '\n') out_.pop_back();
    if (!out_.empty()) out_.push_back('\n');
    return std::move(out_);
  }

 private:
  std::string out_;
  bool pendingBlank_ = false;
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  TextWriter w;
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '&') {
      std::string ref;
      size_t used = DecodeReference(html, i, &ref);
      if (used > 0) {
        w.decoded(ref);
        i += used;
      } else {
        w.text('&');
        ++i;
      }
      continue;
    }
    if (c != '<') {
      w.text(c);
      ++i;
      continue;
    }
    // A comment with no "-->" swallows the rest of the input.
    if (html.substr(i, 4) == "<!--") {
      size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    size_t close = html.find('>', i + 1);
    if (close == std::string_view::npos) break;  // a tag cut off at the end
    std::string_view tag = html.substr(i + 1, close - i - 1);
    bool isEnd = !tag.empty() && tag[0] == '/';
    if (isEnd) tag.remove_prefix(1);
    // The name stops at a blank or a '/', so "<br/>" and "<br class=x>" are both named "br".
    size_t nameEnd = 0;
    while (nameEnd < tag.size() && !IsSpace(tag[nameEnd]) && tag[nameEnd] != '/') ++nameEnd;
    std::string_view name = tag.substr(0, nameEnd);
    i = close + 1;
    if (!isEnd && IsHiddenTag(name)) {
      // Skip to the matching end tag.
      std::string endTag = "</" + std::string(name);
      size_t at = i;
      for (;;) {
        // Looks for "</" followed by the tag's name, with letter case ignored; "at += 2" steps
        // past an unrelated end tag such as "</b>" inside a script.
        at = html.find("</", at);
        if (at == std::string_view::npos) break;
        if (EqualsNoCase(html.substr(at, endTag.size()), endTag)) break;
        at += 2;
      }
      // With no end tag, everything after the opening tag is dropped: "<script>never closed" gives
      // "".
      if (at == std::string_view::npos) break;
      size_t end = html.find('>', at);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    // Opening and closing block tags both end the line; every other tag, with its attributes,
    // simply disappears.
    if (IsBlockTag(name)) w.lineEnd();
  }
  return w.finish();
}

}  // namespace qv::client
