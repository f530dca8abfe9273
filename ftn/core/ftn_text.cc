#include "ftn/core/ftn_text.h"

#include "ftn/core/text_trim.h"

namespace qv::ftn {

bool FtnLineReader::next(std::string_view* line) {
  if (pos_ >= text_.size()) return false;
  size_t cr = text_.find('\r', pos_);
  if (cr == std::string_view::npos) {
    *line = text_.substr(pos_);
    pos_ = text_.size();
    return true;
  }
  *line = text_.substr(pos_, cr - pos_);
  pos_ = cr + 1;
  if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return true;
}

bool IsTailLine(std::string_view line) {
  if (IsKludgeLine(line)) return true;
  if (line.starts_with("---")) return line.size() == 3 || line[3] != '-';
  return StartsWithNoCase(line, " * Origin");
}

FtnTextParts SplitFtnText(std::string_view text) {
  FtnTextParts parts;
  FtnLineReader lines(text);
  std::string_view line;
  size_t start = 0;
  if (lines.next(&line) && StartsWithNoCase(line, "AREA:")) {
    parts.area = Trim(line.substr(5));
    start = lines.position();
  } else {
    lines = FtnLineReader(text);
  }
  // Head: kludge and empty lines.
  size_t bodyStart = text.size();
  for (size_t at = start; lines.next(&line); at = lines.position()) {
    if (!line.empty() && !IsKludgeLine(line)) {
      bodyStart = at;
      break;
    }
  }
  // Body: up to the first tail line.
  size_t tailStart = text.size();
  if (bodyStart < text.size()) {
    FtnLineReader body(text.substr(bodyStart));
    for (size_t at = 0; body.next(&line); at = body.position()) {
      if (IsTailLine(line)) {
        tailStart = bodyStart + at;
        break;
      }
    }
  }
  parts.head = text.substr(start, bodyStart - start);
  parts.body = text.substr(bodyStart, tailStart - bodyStart);
  parts.tail = text.substr(tailStart);
  return parts;
}

}  // namespace qv::ftn
