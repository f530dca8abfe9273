// What the gateway object offers a host without windows (the console
// program) beside its gateway interface. A desktop host watches the
// progress window and reads the gateway's dialogs; a console command that
// ran a gateway command needs instead to learn when the run it started has
// ended, how it went, and what a poll, a send or a packet made.
//
// The host queries a gateway object (IQVGatewayExt) for IID_IQVGatewayConsole;
// each query gives a new object without state of its own. Everything it
// answers is process-wide, as the engines are.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "platform/guid.h"

namespace qv::contract {

extern const GUID IID_IQVGatewayConsole;  // {2F887F95-EA8E-4558-AE3D-BC57D30119C4}

// Slots 3..10 in this order.
class IQVGatewayConsole : public IUnknown {
 public:
  // Slot 3: the receive engine: *state 0 idle, 1 starting, 2 running; the
  // tasks of its current or last run that finished and that failed. All
  // zero when the engine was never made. E_POINTER for a null out.
  virtual HRESULT ReceiveStatus(int32_t* state, int32_t* tasksFinished, int32_t* tasksFailed) = 0;
  // Slot 4: the purger engine: *running 1 while its thread runs; *completed
  // 1 when its last run went through without being stopped. E_POINTER for
  // a null out.
  virtual HRESULT PurgerStatus(int32_t* running, int32_t* completed) = 0;
  // Slot 5: what the last poll, send or make-packet command of the process
  // made, one "what value" line each ("" before any, and for a command that
  // made nothing). Valid until the next gateway command.
  virtual const char* LastReport() = 0;
  // Slot 6: what went wrong with the files of the receive engine's current
  // or last run: packets that failed (the "failed: N" of its lines) and
  // received files left in the inbound for a later pass (held by another
  // program, a full disk, not to be kept in the bad or kept directory).
  // Zero when the engine was never made. E_POINTER for a null out.
  virtual HRESULT ReceiveTrouble(int32_t* packetsFailed, int32_t* filesDeferred) = 0;
  // Slot 7: the host's browser window has gone away: the watchdogs of the
  // receive and purger threads ask for it at once (rather than at the end of
  // their slice) and stop their runs. Answers at once with S_OK; the host
  // then waits, through slots 3 and 4, until the threads have ended.
  virtual HRESULT WindowGone() = 0;
  // Slot 8: "Ma&ke packet" over a selection of the message list: messages
  // `ids` (`count` of them, in that order) of folder `folderId` of the
  // profile's store, with the default shema, into one packet in DIR_TEMP.
  // Messages that cannot be opened or converted are left out. LastReport
  // tells what was made. S_OK made; E_NOINTERFACE no default shema with its
  // mail account; E_POINTER null ids with a count; else the failure, its
  // reason in LastError when a message box or the store gave one.
  virtual HRESULT MakePacket(uint32_t folderId, const uint32_t* ids, uint32_t count) = 0;
  // Slot 9: what a poll of shema `index` (its place in the shema list)
  // does up to the start, without starting anything: the checks and the
  // transport's files (password file and mailer configuration) written.
  // LastReport then holds, for a mailer of ours, "password file: P",
  // "configuration: C" and "command: PROGRAM ARGS" lines, an empty line and
  // the configuration's text; for a command transport "command line: ARGS".
  // S_OK ready; S_FALSE the shema has no transport, or no network interface
  // is up; E_INVALIDARG no such shema; else the failure, as for a poll.
  virtual HRESULT PrepareTransport(uint32_t index) = 0;
  // Slot 10: the text of the last error or warning message box of the last
  // gateway command of the process ("" when it showed none). Valid until
  // the next gateway command.
  virtual const char* LastError() = 0;
};

}  // namespace qv::contract
