// The layout of an FTN message text: lines ended by CR (or, in a text
// without any CR, by LF), an optional AREA line, a head of kludge lines, the
// body, and the closing block (tail) of tear, origin, SEEN-BY, PATH and
// kludge lines. Views only: nothing is copied.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv::ftn {

// The line end of a message text: LF for a text that holds LF but no CR
// (written by software that uses Unix line ends), CR otherwise.
char FtnLineEndOf(std::string_view text);

// Walks the lines of an FTN text. With the line end CR a line ends at CR
// and an LF directly after the CR belongs to the line end (so CR LF texts
// read like CR texts); with LF a line ends at LF. A text without its line
// end is one line. With `skipDoubleCr` one CR right after a CR line end is
// skipped as well (texts whose lines are separated by two CRs).
class FtnLineReader {
 public:
  explicit FtnLineReader(std::string_view text, char lineEnd = '\r', bool skipDoubleCr = false)
      : text_(text), lineEnd_(lineEnd), skipDoubleCr_(skipDoubleCr && lineEnd == '\r') {}
  // The next line, without its end, into *line; false at the end of the text.
  bool next(std::string_view* line);
  // Offset of the next line in the text.
  size_t position() const { return pos_; }

 private:
  std::string_view text_;
  char lineEnd_;
  bool skipDoubleCr_;
  size_t pos_ = 0;
};

// True for a kludge line: one that begins with the byte 0x01.
inline bool IsKludgeLine(std::string_view line) { return !line.empty() && line[0] == '\x01'; }

// True for a tear line: "---" not followed by a fourth "-" (a line of four
// or more dashes is a rule drawn in the text).
bool IsTearLine(std::string_view line);

// True for an origin line: it begins with " * Origin" (any case).
bool IsOriginLine(std::string_view line);

// True for a line that may follow the tear or origin line in the closing
// block: an origin, "SEEN-BY:" or "PATH:" line (any case), a kludge line or
// an empty line.
bool IsClosingLine(std::string_view line);

// The parts of a message text. head, body and tail are consecutive pieces of
// the text (line ends included); together with the AREA line they make the
// whole text.
struct FtnTextParts {
  std::string_view area;  // the echo area, trimmed; empty for netmail
  std::string_view head;  // kludge and empty lines after the AREA line
  std::string_view body;  // from the first other line up to the tail
  std::string_view tail;  // the closing block; may be empty
  char lineEnd = '\r';    // FtnLineEndOf(text)
};

// Splits a text:
//  - a first line starting with "AREA:" (any case) names the area;
//  - the head runs while lines are kludges or empty (a line starting with
//    "<" after an RFC-References kludge continues that kludge);
//  - the tail starts at the last tear line that only IsClosingLine lines
//    follow; without one, at the first origin line that only such lines
//    follow; without one, at the first of the kludge lines (and empty
//    lines) that end the text. A tear line, "--- cut here ---" or quoted
//    origin line with other text after it is body text;
//  - the body is what lies between head and tail. It may hold kludge lines
//    (which stay control lines wherever they stand).
FtnTextParts SplitFtnText(std::string_view text);

}  // namespace qv::ftn
