#include "ftn/core/ftn_text_parser.h"

#include "ftn/core/ftn_charset.h"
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
  const FtnTextParts parts = SplitFtnText(text);
  m->area.assign(parts.area);
  m->lineEnd = parts.lineEnd;
  m->head = parts.head;
  m->body = parts.body;
  m->tail = parts.tail;
  m->controlLines.clear();

  // doubleCr, looking from the CR that ends the AREA line on.
  const size_t start = static_cast<size_t>(parts.head.data() - text.data());
  size_t crcr = text.find("\r\r", start == 0 ? 0 : text.find('\r'));
  m->doubleCr = crcr != std::string_view::npos && crcr + 2 < text.size() && text[crcr + 2] == '\x01';

  // The control lines: every line of the head, the kludges of the body,
  // every line of the tail.
  ControlLineBuilder builder(&m->controlLines);
  std::string_view line;
  for (FtnLineReader lines(parts.head, parts.lineEnd); lines.next(&line);) builder.add(line);
  for (FtnLineReader lines(parts.body, parts.lineEnd); lines.next(&line);)
    if (IsKludgeLine(line)) builder.add(line);
  for (FtnLineReader lines(parts.tail, parts.lineEnd); lines.next(&line);) builder.add(line);

  FtnCharset charset = CharsetOfMessage(*m);
  m->codePage = charset.codePage;
  m->warning = std::move(charset.warning);
  return S_OK;
}

}  // namespace qv::ftn
