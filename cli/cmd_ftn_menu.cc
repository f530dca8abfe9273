// qv ftn menu [--message FOLDER ID]: the gateway's popup menu as the plug-in
// builds it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"

namespace qv::cli {
namespace {

// Declared ahead so that kFtnMenu can name it as its run function.
int FtnMenu(const std::vector<std::string>& args);

const Command kFtnMenu = {
    "ftn menu", "print the gateway's menu as the plug-in builds it",
    "Usage: qv ftn menu [--message FOLDER ID]\n\n"
    "Loads the gateway plug-in Exts/nodeway.so beside qv and asks it for its\n"
    "popup menu, as the mail client's FTN button does: one line per item with\n"
    "its command number, its label and the marks [default], [greyed] and\n"
    "[checked]; separators print as ----. The console offers the browser, so\n"
    "the compose items are listed. With --message the menu is built for\n"
    "message ID of store folder FOLDER (a folder id, a path such as\n"
    "'$$FTN$$/SU.GENERAL' or a name that only one folder has): the\n"
    "reply, forward and packet items follow.\n"
    "Run a command of the menu with `qv ftn do COMMAND`.\n\n"
    "Exit status: 0 shown, 1 the plug-in or the message cannot be loaded,\n"
    "2 usage error.\n",
    FtnMenu};

int FtnMenu(const std::vector<std::string>& args) {
  PluginArgs opts;
  if (int status = ParsePluginArgs(kFtnMenu, args, false, &opts)) return status;
  // The menu takes no positional argument, so the first one left over is named in the usage error.
  if (!opts.rest.empty()) return Usage(kFtnMenu, "unknown argument '" + opts.rest[0] + "'");
  ConsoleHost host;
  ComPtr<contract::IQVGatewayExt> gateway;
  // Only a failure to load the plug-in makes this command fail with exit 1.
  if (Failed(host.gateway(&gateway)))
    return Fail("cannot load the gateway plug-in " + host.nodeway().libraryPath());
  uint32_t out = 0;
  contract::ScreenPoint point;
  // Removes the variable from this process's environment only, before ShowMenu runs, so a value
  // inherited from the shell cannot take effect. The shell keeps its own copy.
  unsetenv("QV_MENU_CHOICE");  // list only
  // The point is left default-constructed. ShowMenu's result and out are not looked at: once the
  // plug-in has loaded, the exit status is 0.
  gateway->ShowMenu(host.window(), &point, host.browser(), opts.message.get(), &out, nullptr,
                    nullptr);
  return 0;
}

}  // namespace

QV_COMMAND(kFtnMenu.name, kFtnMenu.summary, kFtnMenu.help, kFtnMenu.run);

}  // namespace qv::cli
