// qv ftn make-packet FOLDER [ID...]: the gateway's "Ma&ke packet" over
// messages of a store folder, through the plug-in's console interface.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"
#include "cli/ftn_console.h"
#include "cli/store_folder.h"

namespace qv::cli {
namespace {

// Declared ahead so that kFtnMakePacket can refer to it before the definition below.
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
    "be opened or converted are left out. The gateway plug-in\n"
    "Exts/nodeway.so writes the packet, as for a selection of the client's\n"
    "message list.\n"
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
// Registered before the function is defined, which works because of the declaration above.
QV_COMMAND(kFtnMakePacket.name, kFtnMakePacket.summary, kFtnMakePacket.help, kFtnMakePacket.run);

int FtnMakePacket(const std::vector<std::string>& args) {
  // The folder is the only required argument. Everything after it is taken as a message ID.
  if (args.empty()) return Usage(kFtnMakePacket, "FOLDER expected");
  FtnConsole console;
  std::string error;
  // Without the console's store, neither the folder nor its messages can be looked up.
  if (!console.open(&error)) return Fail(error);

  uint32_t folderId = 0;
  // The folder is resolved before any ID is parsed. So a bad folder is reported as a failure (exit
  // 1) even when a bad ID follows, which would otherwise be a usage error (exit 2).
  if (Failed(FindStoreFolder(console.store(), args[0], &folderId, &error))) return Fail(error);
  std::vector<uint32_t> ids;
  // IDs keep the order they were given in, and duplicates are passed on as they are.
  for (size_t i = 1; i < args.size(); ++i) {
    uint32_t id = 0;
    if (!ParseMessageId(args[i], &id)) return Usage(kFtnMakePacket, "bad message ID '" + args[i] + "'");
    ids.push_back(id);
  }
  // With no IDs, every row of the folder is taken, in the order rows() returns them.
  if (ids.empty()) {
    std::unique_ptr<client::Folder> folder;
    std::vector<client::MessageInfo> rows;
    if (Failed(console.store()->openFolder(folderId, &folder)) || Failed(folder->rows(&rows)))
      return Fail("cannot read folder '" + args[0] + "'");
    for (const client::MessageInfo& row : rows) ids.push_back(row.id);
  }

  ConsoleHost host;
  ComPtr<contract::IQVGatewayConsole> gateway;
  if (Failed(host.gatewayConsole(&gateway))) return Fail(host.loadError());
  // The IDs go to the plug-in as a pointer and a count, together with the folder id resolved
  // above.
  const HRESULT hr = gateway->MakePacket(folderId, ids.data(), static_cast<uint32_t>(ids.size()));
  // This status is read as "no usable default shema", and the user is pointed at the configuration
  // check.
  if (hr == E_NOINTERFACE) return Fail("no default shema with its mail account: run 'qv ftn config check'");
  if (Failed(hr)) {
    // Text the host recorded from the gateway, such as a message box, is preferred. Only when
    // there is none is the bare status name shown.
    const std::string box = host.lastError();
    return Fail(box.empty() ? std::string("cannot write the packet (") + StatusName(hr) + ")" : box);
  }
  // The report is printed exactly as the host collected it; no newline is added.
  std::fputs(host.lastReport().c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace qv::cli
