// What a poll, a send or a packet made, as text for the user: one
// "what value" line each, "\n" ended. The gateway keeps the last of these
// for the console host; the console prints them.
#pragma once

#include <string>

#include "ftn/core/send_notes_text.h"
#include "ftn/engine/outbound.h"
#include "ftn/engine/transport_runner.h"
#include "platform/status.h"

namespace qv::ftn {

// The files that a poll wrote; with `result` S_OK also what it started:
//   password file: P / configuration: C / started: LINE / in: DIR /
//   process id: N / console log: L
std::string FormatPollReport(const PollReport& report, HRESULT result);

// Where a sent message went: shema, kind, packet, outbound, flow file, file
// box, scan flag, sent copy (the empty ones left out), the notes of
// AppendSendNotes, how it was filed, and the sends cut short that it
// finished ("resumed", only when there were).
std::string FormatSendReport(const SendReport& report);

// shema, packet and how many messages were written and left out.
std::string FormatPacketReport(const PacketReport& report);

// What a poll of shema `index` prepared (TransportRunner::prepareShema with
// S_OK): for a command transport "command line: ARGS"; else the password
// file and configuration lines, "command: PROGRAM ARGS" (the program as
// found through `drives`, "NAME (not found)" when it is not), an empty line
// and the configuration file's text.
std::string FormatTransportConfig(const GatewayConfig& cfg, size_t index,
                                  const PollReport& report, const DriveMap& drives);

}  // namespace qv::ftn
