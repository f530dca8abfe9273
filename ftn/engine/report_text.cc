/*
 * Turns what a poll, a send, a packet write or a prepared transport produced into text for the
 * user, as labelled lines that each end in "\n". The poll and transport-config formats list the
 * password and configuration files only when a configuration path was recorded, which a command
 * transport never records. The send format routes every field through the shared AppendReportLine
 * helper, while the others build their lines directly.
 */
#include "ftn/engine/report_text.h"

#include <cstdio>

#include "ftn/config/program_check.h"
#include "ftn/core/send_notes_text.h"
#include "platform/fileio.h"
#include "platform/process.h"

namespace qv::ftn {
namespace {

// Every send-report field passes through here, so how a blank value is shown is decided by
// AppendReportLine and not in this file.
void Line(std::string* out, const char* what, const std::string& value) {
  AppendReportLine(out, what, value);
}

}  // namespace

std::string FormatPollReport(const PollReport& r, HRESULT result) {
  std::string out;
  if (!r.files.configFile.empty()) {
    out += "password file: " + r.files.passwordFile + "\n";
    out += "configuration: " + r.files.configFile + "\n";
  }
  // A failed poll started nothing, so only the files it wrote are listed and r.started is never
  // read.
  if (result != S_OK) return out;
  out += "started: " + r.started.commandLine + "\n";
  if (!r.started.workingDir.empty()) out += "in: " + r.started.workingDir + "\n";
  // The pid is widened to long so that std::to_string picks one overload whatever the width of
  // pid_t.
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
  // A successful filing gives counts, e.g. "3 stored, 1 duplicate"; any other code is shown by its
  // StatusName.
  if (r.filed == S_OK)
    Line(&out, "filed", std::to_string(r.filing.stored) + " stored, " +
                            std::to_string(r.filing.duplicates) + " duplicate");
  else
    Line(&out, "filed", std::string("not filed (") + StatusName(r.filed) + ")");
  // Only when earlier cut-short sends were finished by this one.
  if (r.resumed > 0) Line(&out, "resumed", std::to_string(r.resumed) + " send(s) cut short before");
  return out;
}

// The labels are padded with spaces so that the three values start in the same column.
std::string FormatPacketReport(const PacketReport& r) {
  return "shema    '" + r.shemaName + "'\npacket   " + r.packet + "\nmessages " +
         std::to_string(r.written) + " written, " + std::to_string(r.leftOut) + " left out\n";
}

std::string FormatTransportConfig(const GatewayConfig& cfg, size_t index,
                                  const PollReport& report, const DriveMap& drives) {
  // Relies on the shema's transport existing, which prepareShema returning S_OK has already
  // checked.
  const Transport& transport = *cfg.transports.find(cfg.shemas[index].transportId);
  // For a command transport the args are the user's whole command line, and no files were written.
  if (transport.type == kTransportCommand) return "command line: " + report.args + "\n";
  std::string out;
  if (!report.files.configFile.empty()) {
    out += "password file: " + report.files.passwordFile + "\n";
    out += "configuration: " + report.files.configFile + "\n";
  }
  std::string program = LocateProgram(transport.pathName, drives);
  // An unresolved program is still shown, by its configured path with a marker.
  if (program.empty()) program = transport.pathName + " (not found)";
  out += "command: " + QuoteCommandWord(program) + " " + report.args + "\n";
  std::string text;
  // The configuration file's own text follows after one empty line.
  ReadWholeFile(report.files.configFile, &text);
  return out + "\n" + text;
}

}  // namespace qv::ftn
