// The account of the last poll, send or make-packet command, as text: what
// a desktop host shows in its windows, the console host prints (see
// gateway_console.h). One "what value" line each, "\n" ended.
#pragma once

#include <string>

#include "ftn/engine/outbound.h"
#include "ftn/engine/transport_runner.h"
#include "platform/status.h"

namespace qv::ftn {

// The files that a poll wrote; with `result` S_OK also what it started:
//   password file: P / configuration: C / started: LINE / in: DIR /
//   process id: N / console log: L
std::string FormatPollReport(const PollReport& report, HRESULT result);

// Where a sent message went: shema, kind, packet, outbound, flow file, file
// box, scan flag, sent copy (the empty ones left out) and how it was filed.
std::string FormatSendReport(const SendReport& report);

// shema, packet and how many messages were written and left out.
std::string FormatPacketReport(const PacketReport& report);

// The process-wide text of the last command ("" before any).
void SetLastCommandReport(std::string text);
const char* LastCommandReport();

}  // namespace qv::ftn
