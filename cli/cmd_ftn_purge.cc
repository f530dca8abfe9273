// qv ftn purge: one run of the gateway's purger by hand, its progress lines
// on stdout.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/terminal_sink.h"
#include "ftn/engine/purger_engine.h"
#include "host/client/browser.h"
#include "host/client/store.h"
#include "platform/profile.h"
#include "platform/stop_event.h"
#include "platform/ui_port.h"

namespace qv::cli {
namespace {

int RunPurge(const std::vector<std::string>& args);

const Command kPurge = {
    "ftn purge", "remove old and ignored messages from the gateway's area folders",
    "Usage: qv ftn purge\n"
    "\n"
    "Runs the purger once, as \"Run &Purger\" does, on the store of the profile\n"
    "with the gateway configuration of the current identity: for every store\n"
    "root folder (ROOT_FOLDER) that a shema uses, each area folder directly\n"
    "below it loses the messages that the first purger options delete - older\n"
    "than DAYS_OLD days (DELETE_OLD) or marked ignored (DELETED_IGNORED) -\n"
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
    "Exit status: 0 the run went through, 1 it was stopped or could not start,\n"
    "2 usage error.\n",
    RunPurge};
QV_COMMAND(kPurge.name, kPurge.summary, kPurge.help, kPurge.run);

StopEvent* g_interrupt = nullptr;

extern "C" void OnInterrupt(int) {
  if (g_interrupt) g_interrupt->set();  // a write to an eventfd: safe here
}

int RunPurge(const std::vector<std::string>& args) {
  if (!args.empty()) return Usage(kPurge, "no arguments expected");
  std::string dir = ProfileStoreDir();
  std::unique_ptr<client::Store> store;
  if (Failed(client::Store::Open(dir, &store))) return Fail("cannot open the store in '" + dir + "'");

  TerminalSink sink;
  ComPtr<client::BrowserStandIn> browser(new client::BrowserStandIn);
  StopEvent interrupt;
  g_interrupt = &interrupt;
  struct sigaction sa = {}, oldInt = {}, oldTerm = {};
  sa.sa_handler = OnInterrupt;
  sa.sa_flags = SA_RESETHAND;  // a second signal ends the program
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt);
  sigaction(SIGTERM, &sa, &oldTerm);

  ftn::PurgerEngine& purger = ftn::PurgerEngine::Instance();
  HRESULT hr = purger.start(0, browser.get(), &sink, store.get(), 1);
  if (hr == S_OK) {
    while (!purger.waitForEnd(100))
      if (interrupt.isSet()) break;
    purger.stop();  // says "Thread interrapted by user." only when it was running
  }
  browser->close();
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  g_interrupt = nullptr;
  if (hr != S_OK) return Fail("the purger could not start");
  return purger.completed() ? 0 : 1;
}

}  // namespace
}  // namespace qv::cli
