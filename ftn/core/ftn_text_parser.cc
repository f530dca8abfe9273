#include "ftn/core/ftn_text_parser.h"

#include "ftn/core/ftn_text.h"
#include "ftn/core/text_trim.h"

namespace qv::ftn {
namespace {

// Builds control lines one line after another, joining continuations.
class ControlLineBuilder {
 public:
  explicit ControlLineBuilder(std::vector<ControlLine>* out) : out_(out) {}

  // True when `line` continues the last control line (and was appended).
  bool continues(std::string_view line) {
    if (out_->empty()) return false;
    ControlLine& last = out_->back();
    if (last.kind == kKindRfcReferences && !line.empty() && line[0] == '<') {
      append(&last, "\r\n    ", line);
      return true;
    }
    if (last.kind == kKindSeenBy && StartsWithNoCase(line, "SEEN-BY")) {
      append(&last, "\r\n", line);
      return true;
    }
    return false;
  }

  // Adds the control line of `line` (empty lines are dropped).
  void add(std::string_view line) {
    if (continues(line)) return;
    ControlLine c;
    if (MakeControlLine(line, &c)) out_->push_back(std::move(c));
  }

 private:
  static void append(ControlLine* c, std::string_view joint, std::string_view line) {
    std::string& h = c->headerText;
    h.append(joint);
    size_t from = h.size();
    h.append(line);
    for (size_t i = from; i < h.size(); ++i)
      if (h[i] == '\n') h[i] = ' ';
    TrimEndInPlace(&h);
  }

  std::vector<ControlLine>* out_;
};

}  // namespace

HRESULT parseFtnText(FtnMessage* m) {
  if (!m) return E_POINTER;
  const std::string_view text = m->text;
  m->area.clear();
  m->controlLines.clear();
  m->doubleCr = false;

  // 1. AREA.
  size_t start = 0;
  {
    FtnLineReader first(text);
    std::string_view line;
    if (first.next(&line) && StartsWithNoCase(line, "AREA:")) {
      m->area.assign(Trim(line.substr(5)));
      start = first.position();
    }
  }
  const std::string_view rest = text.substr(start);

  // 2. doubleCr, looking from the CR that ends the AREA line on.
  size_t crcr = text.find("\r\r", start == 0 ? 0 : text.find('\r'));
  m->doubleCr = crcr != std::string_view::npos && crcr + 2 < text.size() && text[crcr + 2] == '\x01';

  // 3. Head.
  ControlLineBuilder builder(&m->controlLines);
  FtnLineReader lines(rest);
  std::string_view line;
  size_t bodyStart = rest.size();
  for (;;) {
    size_t at = lines.position();
    if (!lines.next(&line)) break;
    if (builder.continues(line) || line.empty()) continue;
    if (!IsKludgeLine(line)) {
      bodyStart = at;
      break;
    }
    builder.add(line);
  }

  // 4. Body.
  size_t tailStart = rest.size();
  FtnLineReader bodyLines(rest.substr(bodyStart));
  for (;;) {
    size_t at = bodyLines.position();
    if (!bodyLines.next(&line)) break;
    if (IsTailLine(line)) {
      tailStart = bodyStart + at;
      break;
    }
  }

  // 5. Tail.
  FtnLineReader tailLines(rest.substr(tailStart));
  while (tailLines.next(&line)) builder.add(line);

  m->head = rest.substr(0, bodyStart);
  m->body = rest.substr(bodyStart, tailStart - bodyStart);
  m->tail = rest.substr(tailStart);
  return S_OK;
}

}  // namespace qv::ftn
