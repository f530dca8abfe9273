// What the gateway's console commands share: the profile's store and mail
// accounts.
#pragma once

#include <memory>
#include <string>

#include "host/client/account_manager.h"
#include "host/client/store.h"
#include "platform/com.h"

namespace qv::cli {

class FtnConsole {
 public:
  // Opens the profile's store and account manager (none without an
  // identity: then no shema binds). False with *error when the store
  // cannot be opened ("cannot open the store in '...': REASON").
  bool open(std::string* error);

  client::Store* store() const { return store_.get(); }
  client::AccountManager* accounts() const { return accounts_.get(); }

 private:
  std::unique_ptr<client::Store> store_;
  ComPtr<client::AccountManager> accounts_;
};

// The note printed where the desktop opens the setup sheet.
extern const char kSetupNote[];

}  // namespace qv::cli
