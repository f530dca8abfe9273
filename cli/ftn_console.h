// What the gateway's console commands share: the profile's store and mail
// accounts, the console port (message boxes printed, answered with their
// default button; the last error or warning box remembered for the exit
// message), and the outbound context over them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ftn/engine/outbound.h"
#include "host/client/account_manager.h"
#include "host/client/store.h"
#include "platform/com.h"
#include "platform/ui_port.h"

namespace qv::cli {

class FtnConsole : public UiPort {
 public:
  // Opens the profile's store and account manager (none without an
  // identity: then no shema binds). False with *error when the store
  // cannot be opened.
  bool open(std::string* error);

  int messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                 unsigned icon) override;
  void beep() override { port_.beep(); }
  void waitCursor(bool on) override { port_.waitCursor(on); }

  // The context of sendMessage and makePacket: this port, the store, the
  // accounts and the profile's drives; the setup sheet, which a console
  // cannot show, is replaced by a note on how to check the setup.
  ftn::OutboundContext context();

  client::Store* store() const { return store_.get(); }
  client::AccountManager* accounts() const { return accounts_.get(); }
  // The text of the last error or warning box ("" when none was shown).
  const std::string& lastBox() const { return lastBox_; }

 private:
  ConsolePort port_;
  std::unique_ptr<client::Store> store_;
  ComPtr<client::AccountManager> accounts_;
  std::string lastBox_;
};

// The note printed where the desktop opens the setup sheet.
extern const char kSetupNote[];

}  // namespace qv::cli
