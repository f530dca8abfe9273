// The layout of an FTN message text: lines ended by CR, an optional AREA
// line, a head of kludge lines, the body, and a tail of tear, origin,
// SEEN-BY and kludge lines. Views only: nothing is copied.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv::ftn {

// Walks the lines of an FTN text. A line ends at CR; an LF directly after
// the CR belongs to the line end (so CR LF texts read like CR texts); a text
// without CR is one line.
class FtnLineReader {
 public:
  explicit FtnLineReader(std::string_view text) : text_(text) {}
  // The next line, without its end, into *line; false at the end of the text.
  bool next(std::string_view* line);
  // Offset of the next line in the text.
  size_t position() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// True for a kludge line: one that begins with the byte 0x01.
inline bool IsKludgeLine(std::string_view line) { return !line.empty() && line[0] == '\x01'; }

// True for a line that begins the tail: a tear line ("---" not followed by
// a fourth "-"), an origin line (" * Origin", any case), or a kludge line.
bool IsTailLine(std::string_view line);

// The parts of a message text. head, body and tail are consecutive pieces of
// the text (line ends included); together with the AREA line they make the
// whole text.
struct FtnTextParts {
  std::string_view area;  // the echo area, trimmed; empty for netmail
  std::string_view head;  // kludge and empty lines after the AREA line
  std::string_view body;  // from the first other line up to the tail
  std::string_view tail;  // from the first tail line to the end; may be empty
};

// Splits a text: a first line starting with "AREA:" (any case) names the
// area; then the head runs while lines are kludges or empty; the body runs
// to the first tail line (or the end of the text).
FtnTextParts SplitFtnText(std::string_view text);

}  // namespace qv::ftn
