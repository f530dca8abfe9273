/*
 * Builds a plain report of what was changed or lost when a message was made ready to send. Each
 * kind of note gives one line made of an 11-column label and a value, and notes that did not
 * happen add nothing.
 */
#include "ftn/core/send_notes_text.h"

#include <cstdio>
#include <vector>

namespace qv::ftn {
namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  // Joins with ", " between items; an empty list gives "".
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

void AppendReportLine(std::string* out, const char* what, const std::string& value) {
  // An empty value writes no line at all.
  if (value.empty()) return;
  char head[16];
  // The label is left-aligned in 11 columns plus a space. For example, "text" becomes "text" with
  // seven spaces and then one more. head holds 15 characters at most, so a longer label would be
  // cut.
  std::snprintf(head, sizeof head, "%-11s ", what);
  *out += head + value + "\n";
}

void AppendSendNotes(std::string* out, const SendNotes& n) {
  if (!n.shortened.empty())
    AppendReportLine(out, "shortened",
                     Joined(n.shortened) + " (an FTN message holds 35 bytes of a name, " +
                         "71 of the subject)");
  if (n.fromHtml) AppendReportLine(out, "text", "the HTML part without its tags");
  if (n.notDecoded)
    AppendReportLine(out, "not decoded", "the base64 text is not valid base64: sent as it stands");
  if (!n.unknownCharset.empty())
    AppendReportLine(out, "charset",
                     "'" + n.unknownCharset + "' unknown: the text was read as UTF-8");
  if (n.unmappable > 0)
    AppendReportLine(out, "unmappable",
                     std::to_string(n.unmappable) +
                         (n.unmappable == 1 ? " character" : " characters") +
                         " that code page 866 lacks, sent as \"?\"");
  if (!n.partsLeftOut.empty()) AppendReportLine(out, "not sent", Joined(n.partsLeftOut));
}

}  // namespace qv::ftn
