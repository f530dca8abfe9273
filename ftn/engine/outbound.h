// Outbound processing: a message that the user sends from the mail client
// goes to the boss as a one-message FTN packet, and the messages selected in
// a folder can be made into one packet.
//
// Sending (host event 14): the shema whose point wrote the message converts
// it and writes "%08X.PKT" in DIR_TEMP, with the shema's packet password.
// With "BSO" on, a copy goes into DIR_OUTGOING and its line "^<path>" into
// the flow file "<boss hex>.dlo" there; with "BSO" off, or when the flow
// file cannot be written, the copy goes into the boss's file box, the
// subdirectory of DIR_OUTGOING named by the boss's dotted address.
// Echomail with "SCAN_FLAG" on leaves the empty scan flag file in
// DIR_OUTGOING; with SAVE_RECEIVED on a copy is kept in
// DIR_SAVE_RECEIVED/Sent. Then the packet is read back and its message
// filed into the store exactly as a received one, so the user sees it in
// its area or netmail folder.
//
//   ConsolePort ui;
//   OutboundContext ctx;
//   ctx.ui = &ui; ctx.store = store.get(); ctx.accounts = accounts.get();
//   ctx.drives = DriveMap::Default(ProfileDir());
//   SendReport report;
//   HRESULT hr = sendMessage(ctx, message, &report);
//
// A packet that waits in DIR_OUTGOING or the file box is never replaced: a
// send whose name is taken there takes the next free name (packet_name.h).
//
// A send is all or nothing, even when the process is killed: from the moment
// its packet exists until its message is filed, the send is kept in the
// outbound's Pending directory (pending_sends.h), and the next send or poll
// of its shema finishes it (places it unless it was placed, files it unless
// it was filed). While the packet and its flow line go into the outbound the
// link's busy flag is held (busy_flag.h), so the mailer never sends a packet
// that a finisher would place again; a flag that a killed send of ours left
// is removed.
// DIR_TEMP is held locked while an operation works in it (work_dir_lock.h),
// so a receive pass never loses its packets to a send and the other way round.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ftn/core/ftn_message.h"
#include "ftn/engine/packet_toss.h"
#include "host/client/account_manager.h"
#include "host/client/mime_message.h"
#include "host/client/store.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// The host events of the two operations.
inline constexpr int kEventSendMessage = 14;
inline constexpr int kEventMakePacket = 20;

// The texts of the message boxes (caption "Nodeway", error icon unless said).
inline constexpr char kNoFromText[] = "Message without header From cannot be send!";
inline constexpr char kTempDirText[] = "Enable prepare Temporary directory!";
inline constexpr char kOutboundDirText[] = "Enable prepare Outbound directory!";
inline constexpr char kGoodDirText[] = "Enable prepare Good packets directory!";
inline constexpr char kFileBoxDirText[] = "Enable prepare Outbound Filebox directory!";
// Warning icon: the packet went to the file box instead of the flow file.
inline constexpr char kFlowFailedText[] = "Failed set flag.\r\nThe message was placed in file box.";
// Warning icon: the packet is on its way but the store did not take the
// message (the send still succeeds: the host must not send it again).
inline constexpr char kNotFiledText[] =
    "The message was sent, but it could not be filed into its folder.";
// The packet could be placed neither in the outbound nor in the file box.
inline constexpr char kNotPlacedText[] =
    "The packet could be placed neither in the outbound directory nor in the file box.";

// The subdirectory of DIR_SAVE_RECEIVED that keeps copies of sent packets.
inline constexpr char kSentSubdir[] = "Sent";

// What the two operations need of their surroundings.
struct OutboundContext {
  UiPort* ui = nullptr;                        // message boxes, wait cursor; required
  client::Store* store = nullptr;              // sent messages are filed here; null: not filed
  client::AccountManager* accounts = nullptr;  // the shemas' accounts; null: no shema binds
  DriveMap drives;                             // turns path settings into native paths
  // Opens the setup sheet "Setup Nodeway" when a shema lacks its paths
  // array or store options; empty: nothing opens.
  std::function<void()> openSetup;
  // The time of the packets and of new MSGIDs; empty: the current time.
  std::function<std::time_t()> clock;
  // How long an operation waits for DIR_TEMP while a receive pass works in it.
  int workDirWaitMs = 30000;
};

// Where a sent message went. Paths are native; "" where nothing was made.
struct SendReport {
  std::string shemaName;
  bool echomail = false;
  std::string packet;        // the packet in DIR_TEMP
  std::string outboundCopy;  // its copy in DIR_OUTGOING (BSO)
  std::string flowFile;      // the flow file that got the copy's line
  std::string fileBoxCopy;   // its copy in the boss's file box
  std::string scanFlag;      // the scan flag file
  std::string sentCopy;      // its copy in DIR_SAVE_RECEIVED/Sent
  HRESULT filed = E_FAIL;    // filing into the store (S_FALSE: nothing stored)
  TossCounts filing;         // what the filing stored
  size_t resumed = 0;        // sends cut short earlier that this one finished
  SendNotes notes;           // what the conversion changed, or why it refused
};

// Sends `message` (host event 14):
//  1. commits the message; loads the configuration;
//  2. no From: kNoFromText, the status of reading it; nothing is written;
//  3. the shema whose point matches the From and whose account binding
//     succeeds (a binding that made an account saves the configuration);
//     none: E_NOINTERFACE, silently (not an FTN message: the host deals
//     with it); nothing is written;
//  4. the shema lacks its paths array or store options: openSetup, E_FAIL;
//  5. DIR_TEMP created, locked and emptied, DIR_OUTGOING,
//     DIR_SAVE_RECEIVED and the file box created, each failure with its box
//     (kTempDirText, ...) and E_FAIL; no packet is made;
//  6. the message converted (fromInternetMessage; a refusal shows its text
//     in a box, any failure writes nothing) and written as a one-message packet in DIR_TEMP,
//     the shema's password in its header for netmail and echomail alike;
//  7. placed as the file comment says (kFlowFailedText when the file box
//     took the place of the flow file; kNotPlacedText and E_FAIL when
//     neither took it), the scan flag made for echomail when SCAN_FLAG is
//     on and its name is a plain file name, the Sent copy kept (never
//     overwriting) with SAVE_RECEIVED on;
//  8. filed into the store through a fresh Tosser without progress lines;
//     a failure shows kNotFiledText and is told in report->filed only (the
//     next send tries the filing again).
// Before 6, the sends of the shema that were cut short are finished
// (report->resumed counts them); the Pending directory is created and
// locked with DIR_TEMP's failure rules (kOutboundDirText).
// S_OK when the packet is on its way; E_POINTER for a null message or ui.
HRESULT sendMessage(const OutboundContext& ctx, client::MimeMessage* message,
                    SendReport* report = nullptr);

// Finishes the sends of the shema at `shemaIndex` of the configuration that
// were cut short (see above), as a send does before its own; for a poll,
// before the mailer runs. S_OK when one or more were finished (*finished,
// may be null, counts them); S_FALSE when none was waiting; E_FAIL for an
// index out of range; the shema's and the directories' failures as in
// sendMessage (the Pending directory of another holder: E_ACCESSDENIED).
HRESULT finishPendingSends(const OutboundContext& ctx, size_t shemaIndex, size_t* finished);

// The messages selected in the current message list, in selection order.
struct MessageSelection {
  uint32_t folderId = 0;
  std::vector<uint32_t> ids;
};

// What makePacket made.
struct PacketReport {
  std::string shemaName;
  std::string packet;   // native path of the packet in DIR_TEMP
  size_t written = 0;   // messages in the packet
  size_t leftOut = 0;   // messages that could not be opened or converted
};

// "Ma&ke packet" (host event 20): under the wait cursor, the default shema
// (with its account binding; none: E_NOINTERFACE; lacking its paths array
// or store options: openSetup, E_FAIL) writes the selected messages of the
// folder, in selection order, into one packet in DIR_TEMP (created, locked
// and emptied; failure: kTempDirText, E_FAIL), from its point to its boss,
// without password. A message that cannot be opened or converted is left
// out. The packet stays in DIR_TEMP. S_OK; the failure of writing the
// packet (no file is left); E_POINTER for a null ui or store.
HRESULT makePacket(const OutboundContext& ctx, const MessageSelection& selection,
                   PacketReport* report = nullptr);

// The same for message objects in hand (a null one is left out); ctx.store
// is not needed.
HRESULT makePacket(const OutboundContext& ctx, const std::vector<client::MimeMessage*>& messages,
                   PacketReport* report = nullptr);

}  // namespace qv::ftn
