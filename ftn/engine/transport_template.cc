/*
 * Expands a template by replacing each "%" that begins a listed variable name, compared without
 * regard to ASCII case, with that variable's value, and copies all other text unchanged.
 */
#include "ftn/engine/transport_template.h"

namespace qv::ftn {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // An empty name never matches, so a variable named "" cannot match at every "%".
  if (prefix.empty() || text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

}  // namespace

std::string ExpandTemplate(std::string_view text, const std::vector<TemplateVariable>& vars) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t written = 0;  // the text before this position is in out
  size_t pos = 0;
  while ((pos = text.find('%', pos)) != std::string_view::npos) {
    const TemplateVariable* hit = nullptr;
    for (const TemplateVariable& v : vars)
      if (StartsWithNoCase(text.substr(pos), v.name)) {
        hit = &v;
        break;
      }
    if (!hit) {
      ++pos;
      continue;
    }
    // Unchanged text is copied in runs. For "a%Zb" with %Z set to "", this appends "a", then the
    // empty value, and the final append adds "b".
    out.append(text.substr(written, pos - written));
    out.append(hit->value);
    pos += hit->name.size();
    written = pos;
  }
  out.append(text.substr(written));
  return out;
}

}  // namespace qv::ftn
