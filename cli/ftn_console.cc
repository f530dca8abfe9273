/*
 * Opens the profile's store and account manager that the gateway's console commands share, and
 * holds the setup note.
 */
#include "cli/ftn_console.h"

#include "ftn/core/dupe_key.h"
#include "platform/profile.h"

namespace qv::cli {

const char kSetupNote[] =
    "The setup \"Setup Nodeway\" is needed: the shema lacks its paths array or store options,\n"
    "or has no mail account. Run 'qv ftn config check' to see what is missing.\n";

bool FtnConsole::open(std::string* error) {
  if (Failed(client::Store::Open(ProfileStoreDir(), ftn::StoredDupeKey, &store_, error))) return false;
  // Any answer but S_OK leaves accounts_ empty, yet open still succeeds.
  if (client::HrCreateAccountManager(&accounts_) != S_OK) accounts_.reset();
  return true;
}

}  // namespace qv::cli
