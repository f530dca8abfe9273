// qv ftn make-packet FOLDER [ID...]: the gateway's "Ma&ke packet" over
// messages of a store folder.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/ftn_console.h"
#include "cli/store_folder.h"
#include "ftn/engine/outbound.h"

namespace qv::cli {
namespace {

int FtnMakePacket(const std::vector<std::string>& args);

const Command kFtnMakePacket = {
    "ftn make-packet", "write messages of a store folder into one packet in DIR_TEMP",
    "Usage: qv ftn make-packet FOLDER [ID...]\n"
    "\n"
    "Does what the gateway's command \"Ma&ke packet\" does with the messages\n"
    "selected in a folder: the default shema of the current profile converts\n"
    "the messages ID... of FOLDER, in the order given (without IDs: every\n"
    "message of the folder, in store order), and writes them into one packet\n"
    "from its point to its boss in the working directory DIR_TEMP, which is\n"
    "emptied first. Messages that cannot be opened or converted are left out.\n"
    "The packet carries no password (a boss that checks packet passwords\n"
    "refuses it); it stays in DIR_TEMP and is not sent.\n"
    "\n"
    "FOLDER is a path below Local Folders ('$$FTN$$/SU.GENERAL') or a name that\n"
    "only one folder has. IDs are those of 'qv store list FOLDER'.\n"
    "\n"
    "Prints the packet's path and how many messages it holds.\n"
    "\n"
    "Exit status: 0 made; 1 no default shema, a folder or working directory\n"
    "that cannot be used, or a write error; 2 usage error.\n",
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
  if (selection.ids.empty()) {
    std::unique_ptr<client::Folder> folder;
    std::vector<client::MessageInfo> rows;
    if (Failed(console.store()->openFolder(selection.folderId, &folder)) ||
        Failed(folder->rows(&rows)))
      return Fail("cannot read folder '" + args[0] + "'");
    for (const client::MessageInfo& row : rows) selection.ids.push_back(row.id);
  }

  ftn::PacketReport r;
  HRESULT hr = ftn::makePacket(console.context(), selection, &r);
  if (hr == E_NOINTERFACE) return Fail("no default shema with its mail account: run 'qv ftn config check'");
  if (Failed(hr))
    return Fail(console.lastBox().empty() ? std::string("cannot write the packet (") +
                                                StatusName(hr) + ")"
                                          : console.lastBox());
  std::printf("shema    '%s'\npacket   %s\nmessages %zu written, %zu left out\n",
              r.shemaName.c_str(), r.packet.c_str(), r.written, r.leftOut);
  return 0;
}

}  // namespace
}  // namespace qv::cli
