/*
 * Builds the gateway's popup menu from the loaded configuration, the engines' state and the
 * selected message. The items run in a fixed order: setup, then the receive, progress and purger
 * controls, one poll item per usable shema, then the compose, reply, forward and packet items,
 * with separators between the groups. InboundHasFiles decides whether Receive All is greyed, and
 * MessageArea and SenderText supply labels for the compose and reply items. Binding shema accounts
 * can create accounts, which is reported through accountCreated so that the caller saves.
 */
#include "ftn/plugin/nodeway_menu.h"

#include <dirent.h>
#include <sys/stat.h>

#include "ftn/config/account_binding.h"
#include "ftn/core/compose_hooks.h"
#include "ftn/core/gateway_name.h"
#include "platform/paths.h"

namespace qv::ftn {

namespace {

bool DirectoryHasFile(const std::string& dir) {
  // A directory that cannot be opened counts as having no file.
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    struct stat st {};
    // Only regular files count. "." and ".." and any subdirectory are passed over, and because
    // stat follows links, a link to a file counts. The search stops at the first hit.
    if (stat(JoinPath(dir, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// Fields other than command, label and greyed keep their MenuItem defaults.
MenuItem Item(uint32_t command, std::string label, bool greyed = false) {
  MenuItem m;
  m.command = command;
  m.label = std::move(label);
  m.greyed = greyed;
  return m;
}

// The sender text of the "Reply &To" item.
std::string SenderText(client::MimeMessage* message) {
  std::string from;
  // A missing or empty From header gives empty text, and the caller then greys Reply To.
  if (Failed(message->GetHeader("From", &from)) || from.empty()) return {};
  GatewayName name;
  name.setFromText(from.c_str());
  // An FTN sender gives "address displayName"; any other sender gives its full text followed by "
  // throw UUCP".
  if (name.hasFtnAddress) {
    std::string address;
    name.address.formatFull(&address);
    return address + " " + name.displayName;
  }
  return name.fullText + " throw UUCP";
}

}  // namespace

std::string MessageArea(client::MimeMessage* message) {
  if (!message) return {};
  std::string area;
  // A nonempty X-FTN-AREA wins, Newsgroups is the fallback, and a message with neither has no
  // area.
  if (message->GetHeader("X-FTN-AREA", &area) == S_OK && !area.empty()) return area;
  std::string groups;
  if (message->GetHeader("Newsgroups", &groups) == S_OK) return AreaFromNewsgroups(groups);
  return {};
}

bool InboundHasFiles(const GatewayConfig& cfg, const DriveMap& drives) {
  for (size_t i = 0; i < cfg.shemas.size(); ++i) {
    ShemaTask task = cfg.shemaTask(i);
    // Shemas without paths, and incoming paths that do not map to a native path, are skipped.
    if (!task.paths) continue;
    std::string inbound;
    if (ToNativePath(task.paths->incoming, drives, &inbound) != S_OK) continue;
    if (DirectoryHasFile(inbound)) return true;
    std::string box;
    // The shema's box subdirectory under the inbound directory is checked as well, and the first
    // file found anywhere ends the scan.
    if (Succeeded(task.shema->bossBaseName(&box)) && DirectoryHasFile(JoinPath(inbound, box))) {
      return true;
    }
  }
  return false;
}

std::vector<MenuItem> BuildNodewayMenu(GatewayConfig& cfg, client::AccountManager* accounts,
                                       const MenuState& state, bool inboundHasFiles,
                                       bool hasBrowser, client::MimeMessage* message,
                                       bool* accountCreated) {
  std::vector<MenuItem> menu;
  MenuItem setup = Item(kCmdSetup, "&Setup Nodeway...\tCtrl+`");
  setup.isDefault = true;
  menu.push_back(setup);
  menu.push_back(MenuItem{});

  // Only a running engine (state 2) gets the Stop item. Idle and starting both show Receive All,
  // greyed when no inbound directory has a file, and Auto Receive All unless it is already on.
  if (state.receiveState == 2) {
    menu.push_back(Item(kCmdStopReceive, "Stop R&eceive All"));
  } else {
    menu.push_back(Item(kCmdReceiveAll, "&Receive All", !inboundHasFiles));
    if (!state.autoReceive) menu.push_back(Item(kCmdAutoReceive, "&Auto Receive All"));
  }
  if (state.progressExists) menu.push_back(Item(kCmdShowProgress, "Show Progress &Window"));
  menu.push_back(state.purgerRunning ? Item(kCmdStopPurger, "Stop P&urger")
                                     : Item(kCmdRunPurger, "Run &Purger"));

  bool created = false;
  if (cfg.shemas.size() > 0) {
    menu.push_back(MenuItem{});
    // The cap keeps every poll command inside kCmdPollFirst..kCmdPollLast. Each command uses the
    // shema's own index even when earlier shemas were skipped, so DoCommand's subtraction finds
    // the same shema.
    for (size_t i = 0; i < cfg.shemas.size() && i <= kCmdPollLast - kCmdPollFirst; ++i) {
      Shema& s = cfg.shemas[i];
      // Shemas without a transport, and shemas whose account cannot be bound, get no item. The
      // separator above is still added whenever any shema exists.
      if (s.transportId == 0) continue;
      bool made = false;
      if (Failed(BindShemaAccount(s, accounts, &made))) continue;
      created = created || made;
      menu.push_back(Item(kCmdPollFirst + static_cast<uint32_t>(i), "Poll '" + s.name + "'"));
    }
  }
  if (accountCreated) *accountCreated = created;

  std::string area = MessageArea(message);
  if (hasBrowser) {
    menu.push_back(MenuItem{});
    menu.push_back(Item(kCmdNewMail, "New &Mail"));
    menu.push_back(Item(kCmdNewPost, area.empty() ? "&New Post" : "&New Post to '" + area + "'"));
  }
  if (message) {
    std::string unsentValue;
    // X-Unsent greys both reply items whenever the header is present, whatever its value.
    bool unsent = message->GetHeader("X-Unsent", &unsentValue) == S_OK;
    std::string sender = SenderText(message);
    menu.push_back(MenuItem{});
    menu.push_back(Item(kCmdReplyGroup,
                        area.empty() ? "Reply &Group" : "Reply &Group '" + area + "'",
                        unsent || area.empty()));
    menu.push_back(Item(kCmdReplyTo, sender.empty() ? "Reply &To" : "Reply &To " + sender,
                        unsent || sender.empty()));
    menu.push_back(MenuItem{});
    // The three Forward items are always added greyed.
    menu.push_back(Item(kCmdForwardMail, "&Forward Mail", true));
    menu.push_back(Item(kCmdForwardPost, "Forward Post", true));
    menu.push_back(Item(kCmdForwardNewsgroup, "Forward Newsgroup", true));
    menu.push_back(MenuItem{});
    menu.push_back(Item(kCmdMakePacket, "Ma&ke packet"));
  }
  return menu;
}

}  // namespace qv::ftn
