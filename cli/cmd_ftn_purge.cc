// qv ftn purge: one run of the gateway's purger by hand ("Run &Purger"
// through the plug-in), its progress lines on stdout.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"
#include "ftn/plugin/nodeway_menu.h"

namespace qv::cli {
namespace {

// Declared ahead so that kPurge can name it.
int RunPurge(const std::vector<std::string>& args);

const Command kPurge = {
    "ftn purge", "remove old and ignored messages from the gateway's area folders",
    "Usage: qv ftn purge\n"
    "\n"
    "Runs \"Run &Purger\" of the gateway plug-in Exts/nodeway.so once, on the\n"
    "store of the profile with the gateway configuration of the current\n"
    "identity: for every store root folder (ROOT_FOLDER) that a shema uses,\n"
    "each area folder directly below it loses the messages that the first\n"
    "purger options delete - older than DAYS_OLD days (DELETE_OLD) or marked ignored (DELETED_IGNORED) -\n"
    "unless SAVE_WATCHED, SAVE_FLAGGED or SAVE_UNREAD keeps them. They move to\n"
    "\"Deleted Items\" with MOVE_TO_DELETED_ITEMS, else they are deleted at once.\n"
    "COMPACT rewrites each folder that lost messages so that its file shrinks;\n"
    "DELETE_FOLDER removes area folders left without messages.\n"
    "\n"
    "The progress lines are printed as the purger writes them; report lines\n"
    "begin with \"!! \". Ctrl-C stops the run: the message being moved and the\n"
    "folder being compacted are left whole. A run that waits for a folder\n"
    "another program is writing is given up to ten minutes to end; a second\n"
    "Ctrl-C ends the program at once (the store stays sound).\n"
    "\n"
    "Settings live below HKCU\\Identities\\{id}\\Software\\Corvix\\Nodeway\\Purger\n"
    "(see 'qv ftn config').\n"
    "\n"
    "Exit status: 0 the run went through, 1 it was stopped or could not start\n"
    "or the plug-in cannot be loaded, 2 usage error.\n",
    RunPurge};
QV_COMMAND(kPurge.name, kPurge.summary, kPurge.help, kPurge.run);

int RunPurge(const std::vector<std::string>& args) {
  // The purge takes its settings from the configuration only, so any argument is a usage error.
  if (!args.empty()) return Usage(kPurge, "no arguments expected");
  ConsoleHost host;
  bool loadFailed = false;
  // The purger runs under the same command number as the menu's "Run &Purger", with no window,
  // browser or message.
  HRESULT hr = host.doCommand(ftn::kCmdRunPurger, nullptr, nullptr, nullptr, &loadFailed);
  if (loadFailed) return Fail(host.loadError());
  // Any result other than S_OK is treated as a failed start, so there is nothing to wait for.
  if (hr != S_OK) return Fail("the purger could not start");
  // Waits with no limit. The result tells whether the runs ended whole rather than being stopped.
  bool whole = host.waitForRuns();
  std::fflush(stdout);
  // Exits with 0 only when the wait ended whole and the engine recorded that the purger completed.
  // Either one alone gives 1.
  return whole && host.engineStatus().purgerCompleted ? 0 : 1;
}

}  // namespace
}  // namespace qv::cli
