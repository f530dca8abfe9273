// qv ftn make-packet FOLDER [ID...]: the gateway's "Ma&ke packet" over
// messages of a store folder: one message through the plug-in, as the
// client's menu gives it; several through the outbound engine directly.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"
#include "cli/ftn_console.h"
#include "cli/store_folder.h"
#include "ftn/engine/outbound.h"
#include "ftn/engine/report_text.h"
#include "ftn/plugin/nodeway_menu.h"

namespace qv::cli {
namespace {

int FtnMakePacket(const std::vector<std::string>& args);

const Command kFtnMakePacket = {
    "ftn make-packet", "write messages of a store folder into one packet in DIR_TEMP",
    "Usage: qv ftn make-packet FOLDER [ID...]\n"
    "\n"
    "Does what the gateway's command \"Ma&ke packet\" does: the default shema\n"
    "of the current profile converts the messages ID... of FOLDER, in the\n"
    "order given (without IDs: every message of the folder, in store order),\n"
    "and writes them into one packet from its point to its boss in the\n"
    "working directory DIR_TEMP, which is emptied first. Messages that cannot\n"
    "be opened or converted are left out. One ID runs the command of the\n"
    "gateway plug-in Exts/nodeway.so with that message, as the client's menu\n"
    "does; the plug-in's command takes one message only, so several IDs, or\n"
    "none, are written by the gateway's outbound code linked into qv.\n"
    "The packet carries no password (a boss that checks packet passwords\n"
    "refuses it); it stays in DIR_TEMP and is not sent.\n"
    "\n"
    "FOLDER is a path below Local Folders ('$$FTN$$/SU.GENERAL') or a name that\n"
    "only one folder has. IDs are those of 'qv store list FOLDER'.\n"
    "\n"
    "Prints the packet's path and how many messages it holds.\n"
    "\n"
    "Exit status: 0 made; 1 no default shema, a folder or working directory\n"
    "that cannot be used, a write error, or the plug-in cannot be loaded;\n"
    "2 usage error.\n",
    FtnMakePacket};
QV_COMMAND(kFtnMakePacket.name, kFtnMakePacket.summary, kFtnMakePacket.help, kFtnMakePacket.run);

int FtnMakePacket(const std::vector<std::string>& args) {
  if (args.empty()) return Usage(kFtnMakePacket, "FOLDER expected");
  FtnConsole console;
  std::string error;
  if (!console.open(&error)) return Fail(error);

  ftn::MessageSelection selection;
  if (Failed(FindStoreFolder(console.store(), args[0], &selection.folderId, &error)))
    return Fail(error);
  for (size_t i = 1; i < args.size(); ++i) {
    uint32_t id = 0;
    if (!ParseMessageId(args[i], &id)) return Usage(kFtnMakePacket, "bad message ID '" + args[i] + "'");
    selection.ids.push_back(id);
  }
  std::unique_ptr<client::Folder> folder;
  if (selection.ids.empty()) {
    std::vector<client::MessageInfo> rows;
    if (Failed(console.store()->openFolder(selection.folderId, &folder)) ||
        Failed(folder->rows(&rows)))
      return Fail("cannot read folder '" + args[0] + "'");
    for (const client::MessageInfo& row : rows) selection.ids.push_back(row.id);
  }

  HRESULT hr;
  std::string report;
  ComPtr<client::MimeMessage> one;
  if (selection.ids.size() == 1 &&
      console.store()->openFolder(selection.folderId, &folder) == S_OK &&
      folder->openMessage(selection.ids[0], &one) == S_OK) {
    folder.reset();  // the plug-in opens the store on its own
    ConsoleHost host;
    bool loadFailed = false;
    hr = host.doCommand(ftn::kCmdMakePacket, one.get(), nullptr, nullptr, &loadFailed);
    if (loadFailed) return Fail(host.loadError());
    report = host.lastReport();
  } else {
    ftn::PacketReport r;
    hr = ftn::makePacket(console.context(), selection, &r);
    report = ftn::FormatPacketReport(r);
  }
  if (hr == E_NOINTERFACE) return Fail("no default shema with its mail account: run 'qv ftn config check'");
  if (Failed(hr))
    return Fail(console.lastBox().empty() ? std::string("cannot write the packet (") +
                                                StatusName(hr) + ")"
                                          : console.lastBox());
  std::fputs(report.c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace qv::cli
