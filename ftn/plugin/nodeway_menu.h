// The gateway's popup menu: its items, command numbers and states, built
// from the configuration, the engines' states and the selected message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ftn/config/gateway_config.h"
#include "host/client/account_manager.h"
#include "host/client/mime_message.h"
#include "platform/paths.h"

namespace qv::ftn {

// The gateway's commands.
enum NodewayCommand : uint32_t {
  kCmdSetupButton = 2,
  kCmdSetup = 3,
  kCmdReceiveAll = 4,
  kCmdNoop5 = 5,
  kCmdReceiveAllFails = 6,
  kCmdNewMail = 7,
  kCmdNewPost = 8,
  kCmdReplyTo = 9,
  kCmdReplyGroup = 10,
  kCmdForwardMail = 11,
  kCmdForwardPost = 12,
  kCmdForwardNewsgroup = 13,
  kCmdSendMessage = 14,
  kCmdStopReceive = 15,
  kCmdShowProgress = 16,
  kCmdAutoReceive = 17,
  kCmdRunPurger = 18,
  kCmdStopPurger = 19,
  kCmdMakePacket = 20,
  kCmdOpenMessage = 100,
  kCmdPollFirst = 1000,  // "Poll '%s'" of the shema at position command - 1000
  kCmdPollLast = 1499,
};

struct MenuItem {
  uint32_t command = 0;  // 0 for a separator
  std::string label;     // empty for a separator
  bool isDefault = false;
  bool greyed = false;
  bool checked = false;

  bool separator() const { return command == 0; }
};

// What the menu shows of the engines.
struct MenuState {
  int receiveState = 0;         // the receive engine's getState
  bool autoReceive = false;     // its getAuto
  bool progressExists = false;  // the progress window's isClosed() is 0
  bool purgerRunning = false;
};

// The area of a message: "X-FTN-AREA", else its "Newsgroups" as an area
// name; "" without either (or without a message).
std::string MessageArea(client::MimeMessage* message);

// True when some shema has a file (not a directory) in its paths array's
// inbound directory or in its inbound box.
bool InboundHasFiles(const GatewayConfig& cfg, const DriveMap& drives);

// Builds the menu. Poll items are offered for shemas with a transport whose
// account binding succeeds (`accounts` may be null: no Poll items);
// *accountCreated (may be null) tells that a binding made an account, after
// which the caller saves the configuration. `inboundHasFiles` ungreys
// "&Receive All". `hasBrowser` offers the compose items; `message` (may be
// null) the reply, forward and packet items.
std::vector<MenuItem> BuildNodewayMenu(GatewayConfig& cfg, client::AccountManager* accounts,
                                       const MenuState& state, bool inboundHasFiles,
                                       bool hasBrowser, client::MimeMessage* message,
                                       bool* accountCreated);

}  // namespace qv::ftn
