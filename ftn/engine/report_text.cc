#include "ftn/engine/report_text.h"

#include <cstdio>

namespace qv::ftn {
namespace {

void Line(std::string* out, const char* what, const std::string& value) {
  if (value.empty()) return;
  char head[16];
  std::snprintf(head, sizeof head, "%-11s ", what);
  *out += head + value + "\n";
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

}  // namespace

void AppendSendNotes(std::string* out, const SendNotes& n) {
  if (!n.shortened.empty())
    Line(out, "shortened", Joined(n.shortened) + " (an FTN message holds 35 bytes of a name, " +
                               "71 of the subject)");
  if (n.fromHtml) Line(out, "text", "the HTML part without its tags");
  if (n.notDecoded) Line(out, "not decoded", "the base64 text is not valid base64: sent as it stands");
  if (!n.unknownCharset.empty())
    Line(out, "charset", "'" + n.unknownCharset + "' unknown: the text was read as UTF-8");
  if (n.unmappable > 0)
    Line(out, "unmappable", std::to_string(n.unmappable) +
                                (n.unmappable == 1 ? " character" : " characters") +
                                " that code page 866 lacks, sent as \"?\"");
  if (!n.partsLeftOut.empty()) Line(out, "not sent", Joined(n.partsLeftOut));
}

std::string FormatPollReport(const PollReport& r, HRESULT result) {
  std::string out;
  if (!r.files.configFile.empty()) {
    out += "password file: " + r.files.passwordFile + "\n";
    out += "configuration: " + r.files.configFile + "\n";
  }
  if (result != S_OK) return out;
  out += "started: " + r.started.commandLine + "\n";
  if (!r.started.workingDir.empty()) out += "in: " + r.started.workingDir + "\n";
  out += "process id: " + std::to_string(static_cast<long>(r.started.pid)) + "\n";
  if (!r.started.logFile.empty()) out += "console log: " + r.started.logFile + "\n";
  return out;
}

std::string FormatSendReport(const SendReport& r) {
  std::string out;
  Line(&out, "shema", "'" + r.shemaName + "'");
  Line(&out, "kind", r.echomail ? "echomail" : "netmail");
  Line(&out, "packet", r.packet);
  Line(&out, "outbound", r.outboundCopy);
  Line(&out, "flow file", r.flowFile);
  Line(&out, "file box", r.fileBoxCopy);
  Line(&out, "scan flag", r.scanFlag);
  Line(&out, "sent copy", r.sentCopy);
  AppendSendNotes(&out, r.notes);
  if (r.filed == S_OK)
    Line(&out, "filed", std::to_string(r.filing.stored) + " stored, " +
                            std::to_string(r.filing.duplicates) + " duplicate");
  else
    Line(&out, "filed", std::string("not filed (") + StatusName(r.filed) + ")");
  if (r.resumed > 0) Line(&out, "resumed", std::to_string(r.resumed) + " send(s) cut short before");
  return out;
}

std::string FormatPacketReport(const PacketReport& r) {
  return "shema    '" + r.shemaName + "'\npacket   " + r.packet + "\nmessages " +
         std::to_string(r.written) + " written, " + std::to_string(r.leftOut) + " left out\n";
}

}  // namespace qv::ftn
