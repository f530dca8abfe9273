#include "ftn/core/ftn_text.h"

#include "ftn/core/text_trim.h"

namespace qv::ftn {

char FtnLineEndOf(std::string_view text) {
  if (text.find('\r') == std::string_view::npos && text.find('\n') != std::string_view::npos)
    return '\n';
  return '\r';
}

bool FtnLineReader::next(std::string_view* line) {
  if (pos_ >= text_.size()) return false;
  size_t end = text_.find(lineEnd_, pos_);
  if (end == std::string_view::npos) {
    *line = text_.substr(pos_);
    pos_ = text_.size();
    return true;
  }
  *line = text_.substr(pos_, end - pos_);
  pos_ = end + 1;
  if (lineEnd_ == '\r') {
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    if (skipDoubleCr_ && pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
  }
  return true;
}

bool IsTearLine(std::string_view line) {
  return line.starts_with("---") && (line.size() == 3 || line[3] != '-');
}

bool IsOriginLine(std::string_view line) { return StartsWithNoCase(line, " * Origin"); }

bool IsClosingLine(std::string_view line) {
  return line.empty() || IsKludgeLine(line) || IsOriginLine(line) ||
         StartsWithNoCase(line, "SEEN-BY:") || StartsWithNoCase(line, "PATH:");
}

FtnTextParts SplitFtnText(std::string_view text) {
  FtnTextParts parts;
  parts.lineEnd = FtnLineEndOf(text);
  FtnLineReader lines(text, parts.lineEnd);
  std::string_view line;
  size_t start = 0;
  if (lines.next(&line) && StartsWithNoCase(line, "AREA:")) {
    parts.area = Trim(line.substr(5));
    start = lines.position();
  } else {
    lines = FtnLineReader(text, parts.lineEnd);
  }
  // Head: kludge and empty lines, and the "<" lines that continue an
  // RFC-References kludge.
  size_t bodyStart = text.size();
  bool inReferences = false;
  for (size_t at = start; lines.next(&line); at = lines.position()) {
    if (IsKludgeLine(line)) {
      inReferences = StartsWithNoCase(line.substr(1), "RFC-References");
    } else if (!line.empty() && !(inReferences && line[0] == '<')) {
      bodyStart = at;
      break;
    }
  }
  // Tail: the closing block, found in one walk over the body. `closing` is
  // where the block that the current run of closing lines belongs to
  // starts (a tear line, else the first origin line of the run); `kludges`
  // where the current run of kludge and empty lines starts with a kludge.
  constexpr size_t kNone = std::string_view::npos;
  size_t closing = kNone, kludges = kNone;
  if (bodyStart < text.size()) {
    FtnLineReader body(text.substr(bodyStart), parts.lineEnd);
    for (size_t at = 0; body.next(&line); at = body.position()) {
      if (IsTearLine(line)) {
        closing = at;
        kludges = kNone;
        continue;
      }
      if (!IsClosingLine(line)) {
        closing = kludges = kNone;
        continue;
      }
      if (IsOriginLine(line) && closing == kNone) closing = at;
      if (IsKludgeLine(line) && kludges == kNone) kludges = at;
      if (!line.empty() && !IsKludgeLine(line)) kludges = kNone;
    }
  }
  size_t tailStart = text.size();
  if (closing != kNone) tailStart = bodyStart + closing;
  else if (kludges != kNone) tailStart = bodyStart + kludges;
  parts.head = text.substr(start, bodyStart - start);
  parts.body = text.substr(bodyStart, tailStart - bodyStart);
  parts.tail = text.substr(tailStart);
  return parts;
}

}  // namespace qv::ftn
