// qv ftn receive: the gateway's "&Receive All" or "&Auto Receive All"
// through the plug-in, as the mail client runs it — one pass over every
// shema's inbound directories, or automatic receiving until interrupted —
// with the progress window's lines on stdout.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"
#include "ftn/config/gateway_config.h"
#include "ftn/plugin/nodeway_menu.h"

namespace qv::cli {
namespace {

// Declared ahead so that kReceive can name it.
int RunReceive(const std::vector<std::string>& args);

const Command kReceive = {
    "ftn receive", "receive what waits in the inbound directories into the store",
    "Usage: qv ftn receive [--auto]\n"
    "\n"
    "Runs \"&Receive All\" of the gateway plug-in Exts/nodeway.so on the profile:\n"
    "for every shema of the current identity, in order, the files in its\n"
    "inbound directory (DIR_INCOMING) and in the boss's subdirectory (named by\n"
    "the boss address, as 2.5020.1234.0) are taken in name order. Packets\n"
    "(.PKT, .SEC, .SE1) are read directly; other files are archives, unpacked\n"
    "in DIR_TEMP by the first codec whose magic (FIRSTBYTES) matches their\n"
    "first 12 bytes. Every message is stored under the shema's root folder:\n"
    "echomail in a folder per area, netmail in INCOMING_FOLDER, duplicates in\n"
    "DUPS_FOLDER, with MAKE_CC echomail to the point also in CC_FOLDER. A\n"
    "received file then goes to DIR_SAVE_RECEIVED (with SAVE_RECEIVED) or, when\n"
    "it failed, to DIR_BAD, and leaves the inbound unless NOT_CLEAN_INBOUND.\n"
    "The pass is repeated while new files came in during it. With PURGER_AUTO\n"
    "the purger runs afterwards.\n"
    "\n"
    "--auto   keep receiving, as \"&Auto Receive All\" does: after each pass wait\n"
    "         for a file to be written into or moved into an inbound directory,\n"
    "         at most 30 seconds, then pass again, until interrupted.\n"
    "\n"
    "The progress lines are printed as the thread writes them; error lines\n"
    "begin with \"!! \". The archivers' output goes to the profile's Logs\n"
    "directory, one file per codec name. Ctrl-C (or SIGTERM) stops the thread\n"
    "as \"Stop R&eceive All\" does: a file being unpacked stays in the inbound;\n"
    "an automatic purge is stopped as \"Stop P&urger\" does. A second Ctrl-C\n"
    "ends the program at once.\n"
    "\n"
    "A file that cannot be taken now stays in the inbound for a later pass: one\n"
    "that another program holds (\"There is sharing violation - try late.\"), or\n"
    "one whose unpacking or storing found a disk full (\"No space left on\n"
    "device: '<directory>'.\"); the rest of its directory waits with it.\n"
    "\n"
    "Exit status: 0 every task finished and every file was taken, 1 a task\n"
    "failed, a packet failed (\"failed: N\" above 0), a file was left in the\n"
    "inbound as above, the thread could not start, no shema is configured or\n"
    "the plug-in cannot be loaded, 2 usage error.\n",
    RunReceive};
QV_COMMAND(kReceive.name, kReceive.summary, kReceive.help, kReceive.run);

int RunReceive(const std::vector<std::string>& args) {
  bool autoMode = false;
  // --auto may be repeated with no effect. Any other argument is a usage error.
  for (const std::string& a : args) {
    if (a == "--auto")
      autoMode = true;
    else
      return Usage(kReceive, "unknown argument '" + a + "'");
  }
  // The configuration is loaded here only to refuse early when no shema exists, before the plug-in
  // is loaded at all.
  ftn::GatewayConfig probe;
  probe.load();
  if (probe.shemas.empty()) return Fail("no shema is configured (see 'qv ftn config')");

  ConsoleHost host;
  bool loadFailed = false;
  // The flag picks between the one-pass command and the automatic one. Both start a thread, and
  // the host waits for it below.
  HRESULT hr = host.doCommand(autoMode ? ftn::kCmdAutoReceive : ftn::kCmdReceiveAll, nullptr,
                              nullptr, nullptr, &loadFailed);
  if (loadFailed) return Fail(host.loadError());
  // Any result other than S_OK means the thread never started, so there is nothing to wait for.
  if (hr != S_OK) return Fail("the receive thread could not start");
  // The wait's result is not used. Whether the run counts as whole is judged from the engine's
  // counters below.
  host.waitForRuns();
  std::fflush(stdout);
  ConsoleHost::EngineStatus s = host.engineStatus();
  // Failed packets and deferred files take priority over failed tasks, and both counts are
  // reported: for example, "2 packet(s) failed, 0 file(s) left in the inbound for a later pass".
  if (s.packetsFailed > 0 || s.filesDeferred > 0)
    return Fail(std::to_string(s.packetsFailed) + " packet(s) failed, " +
                std::to_string(s.filesDeferred) + " file(s) left in the inbound for a later pass");
  // Reached only when no packet failed and no file was deferred. A failed task still gives exit
  // status 1.
  return s.tasksFailed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qv::cli
