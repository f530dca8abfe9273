// qv ftn receive: the gateway's receive thread on the profile — one pass
// over every shema's inbound directories, or automatic receiving until
// interrupted — with its progress lines on stdout.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/terminal_sink.h"
#include "ftn/engine/purger_engine.h"
#include "ftn/engine/receive_engine.h"
#include "host/client/browser.h"
#include "platform/stop_event.h"

namespace qv::cli {
namespace {

int RunReceive(const std::vector<std::string>& args);

const Command kReceive = {
    "ftn receive", "receive what waits in the inbound directories into the store",
    "Usage: qv ftn receive [--auto]\n"
    "\n"
    "Runs the gateway's receive thread on the profile, as \"&Receive All\" does:\n"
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
    "as \"Stop R&eceive All\" does: a file being unpacked stays in the inbound.\n"
    "\n"
    "Exit status: 0 every task finished, 1 a task failed, the thread could\n"
    "not start or no shema is configured, 2 usage error.\n",
    RunReceive};
QV_COMMAND(kReceive.name, kReceive.summary, kReceive.help, kReceive.run);

StopEvent* g_receiveInterrupt = nullptr;

extern "C" void OnReceiveInterrupt(int) {
  if (g_receiveInterrupt) g_receiveInterrupt->set();  // a write to an eventfd: safe here
}

// Waits for a worker to end; an interrupt stops it the way its stop
// command does.
template <typename Engine>
void WaitOrStop(Engine& engine, const StopEvent& interrupt) {
  while (!engine.waitForEnd(100))
    if (interrupt.isSet()) break;
  engine.stop();  // joins; a line only when the thread was still running
}

int RunReceive(const std::vector<std::string>& args) {
  bool autoMode = false;
  for (const std::string& a : args) {
    if (a == "--auto")
      autoMode = true;
    else
      return Usage(kReceive, "unknown argument '" + a + "'");
  }
  ftn::PurgerEngine& purger = ftn::PurgerEngine::Instance();
  ftn::ReceiveContext context = ftn::ReceiveContext::ForProfile();
  context.purger = &purger;
  ftn::GatewayConfig probe;
  probe.load();
  if (probe.shemas.empty()) return Fail("no shema is configured (see 'qv ftn config')");

  TerminalSink sink;
  ComPtr<client::BrowserStandIn> browser(new client::BrowserStandIn);
  StopEvent interrupt;
  g_receiveInterrupt = &interrupt;
  struct sigaction sa = {}, oldInt = {}, oldTerm = {};
  sa.sa_handler = OnReceiveInterrupt;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt);
  sigaction(SIGTERM, &sa, &oldTerm);

  ftn::ReceiveSummary summary;
  HRESULT hr;
  {
    ftn::ReceiveEngine engine(context);
    hr = engine.start(1, browser.get(), &sink, autoMode);
    if (hr == S_OK) WaitOrStop(engine, interrupt);
    summary = engine.summary();
  }
  WaitOrStop(purger, interrupt);  // an automatic purge the pass started
  browser->close();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  g_receiveInterrupt = nullptr;
  std::fflush(stdout);
  if (hr != S_OK) return Fail("the receive thread could not start");
  return summary.tasksFailed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qv::cli
