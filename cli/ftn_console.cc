#include "cli/ftn_console.h"

#include <cstdio>

#include "platform/paths.h"
#include "platform/profile.h"

namespace qv::cli {

const char kSetupNote[] =
    "The setup \"Setup Nodeway\" is needed: the shema lacks its paths array or store options,\n"
    "or has no mail account. Run 'qv ftn config check' to see what is missing.\n";

bool FtnConsole::open(std::string* error) {
  const std::string dir = ProfileStoreDir();
  if (Failed(client::Store::Open(dir, &store_))) {
    *error = "cannot open the store in '" + dir + "'";
    return false;
  }
  if (client::HrCreateAccountManager(&accounts_) != S_OK) accounts_.reset();
  return true;
}

int FtnConsole::messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                           unsigned icon) {
  if (icon == MB_ICONERROR || icon == MB_ICONWARNING) lastBox_.assign(text);
  return port_.messageBox(text, caption, buttons, icon);
}

ftn::OutboundContext FtnConsole::context() {
  ftn::OutboundContext ctx;
  ctx.ui = this;
  ctx.store = store_.get();
  ctx.accounts = accounts_.get();
  ctx.drives = DriveMap::Default(ProfileDir());
  ctx.openSetup = [] { std::fputs(kSetupNote, stdout); };
  return ctx;
}

}  // namespace qv::cli
