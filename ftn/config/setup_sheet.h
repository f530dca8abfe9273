// The rules of the setup sheet "Setup Nodeway", without its windows: what
// each page offers, the checks that run when a page is left (with their
// message boxes, caption "Nodeway"), and the edits the pages make. The
// desktop sheet and the console's `qv ftn config check` both call these, over
// a user-interface port, so tests answer the questions.
//
// The sheet edits one loaded GatewayConfig; saving it when the sheet is
// finished is the caller's (GatewayConfig::save).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/config/account_binding.h"
#include "ftn/config/gateway_config.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace qv::ftn {

constexpr char kNodewayCaption[] = "Nodeway";

// The pages in their order.
enum class SetupPage { kWelcome, kCodecs, kTransports, kPaths, kStore, kShemas, kPurger, kFinish };
constexpr int kSetupPageCount = 8;
// "Welcome! :)", "Codecs", "Transports", "Paths", "Store", "Link Setup",
// "Purger", "Finish... :(".
const char* SetupPageTitle(SetupPage page);

// One entry of a choice list: an element's ID and name (ID 0 for
// "<no compression>" and "<manual>").
struct Choice {
  uint32_t id;
  std::string name;
};

class SetupSheet {
 public:
  // `drives` converts the path settings where the sheet looks at files;
  // `accounts` is the client's account manager for the shemas' accounts
  // (null: every binding fails, as without the client's account library).
  SetupSheet(GatewayConfig& cfg, UiPort& ui, const DriveMap& drives,
             client::AccountManager* accounts = nullptr);

  // Next is offered: the page has something to work with (codecs,
  // transports or shemas in the list; all five paths filled in and existing;
  // the store folder names the store page needs; a purger options element).
  // The greeting and closing pages always have.
  bool hasSomethingToWorkWith(SetupPage page) const;
  // Runs the checks of a page being left; true when the sheet may go on.
  // (For Link Setup it first does what the page does when it shows.)
  bool leavePage(SetupPage page);

  // --- Codecs ---
  // No codec: asks "There is no codec specified..." (OK goes on). Every
  // user-defined codec (TYPE 0) must be able to compress and decompress and
  // both its programs must be found, else a message names it and the sheet
  // stays. Built-in rows are not tested.
  bool leaveCodecsPage();
  // A new user-defined codec "<New codec>" with the next ID.
  Codec& addCodec();
  void deleteCodec(size_t index);
  // "Default": asks, and on OK replaces the whole list by the built-in table
  // with new IDs (shemas keep their CODEC_ID, which may now name nothing).
  // True when the list was replaced.
  bool resetCodecs();
  // The magic shows only for user-defined codecs.
  static bool showsMagic(const Codec& c) { return c.type == 0; }
  // The 12 fields as the page shows them, and the magic read back from them.
  static std::vector<std::string> magicFields(const Codec& c);
  static void setMagicFields(Codec& c, const std::vector<std::string>& fields);

  // --- Transports ---
  // No transport: asks "There is no transport specified..." (OK goes on).
  // Every TYPE 3 transport must have its command line, else a message names
  // it and the sheet stays. A TYPE 1 transport is not tested.
  bool leaveTransportsPage();
  // A new TYPE 3 transport "New FTN transport" with the next ID.
  Transport& addTransport();
  // False (nothing deleted) for a TYPE 1 transport.
  bool deleteTransport(size_t index);
  // False (nothing changed) for a TYPE 1 transport, whose IP switch is fixed.
  static bool setTransportIp(Transport& t, bool ip);
  // The label of the program field: "BindD Full Path Name:" for TYPE 1,
  // "Command line or batch file:" for TYPE 3.
  static const char* programLabel(const Transport& t);
  // "Default": asks, and on OK replaces the list by the built-in transport.
  bool resetTransports();

  // --- Paths (the first paths array) ---
  // The directories that are empty or do not exist, as "VALUE 'setting'"
  // texts; none when the page is complete (or there is no paths array:
  // then one text says so).
  std::vector<std::string> pathProblems() const;
  // "Verify all paths exist and valid": creates every missing level of the
  // five directories (each new one proven writable). S_OK, or the status of
  // the first directory that could not be made.
  HRESULT verifyPaths();

  // --- Store (the first store options) ---
  // The folder names the page still needs, as value names; none when the
  // page is complete.
  std::vector<std::string> storeProblems() const;
  // The duplicates field can be edited only while duplicates are not
  // allowed, the carbon-copies field only while carbon copies are on; LOCAL
  // is shown and never changed.
  static bool dupsFolderEditable(const StoreOptions& s) { return !s.allowDups; }
  static bool ccFolderEditable(const StoreOptions& s) { return s.makeCc; }

  // --- Link Setup (the shemas) ---
  // defaultShema with account binding must yield a shema (an empty list
  // fails too), else a beep and "At least your default shema must be
  // configured correctly..." and the sheet stays. *accountCreated (may be
  // null) tells that the binding made an account.
  bool leaveShemasPage(bool* accountCreated = nullptr);
  // A new shema "New FTN Shema", or the first free "New FTN Shema (n)" when
  // that name is taken (case ignored), with the next ID; the first shema of
  // an empty list becomes the default.
  Shema& addShema();
  // Trims blanks and characters 7 to 13 from both ends; refused with a beep
  // (the old name stays) when empty or another shema has that name (case
  // ignored). True when renamed.
  bool renameShema(Shema& s, std::string_view newName);
  // Deletes the shema and at once its account (not undone by cancelling
  // the sheet); when it was the default, the first remaining shema becomes
  // the default.
  void deleteShema(size_t index);
  // "Set as default".
  void setDefaultShema(Shema& s) { cfg_.setDefaultShema(&s); }
  // What the page does when it shows: a shema whose PATHS_ID or STORE_ID
  // names no element gets the first element's ID.
  void showShemasPage();
  // The choice lists of the page.
  std::vector<Choice> codecChoices() const;      // codecs, then "<no compression>"
  std::vector<Choice> transportChoices() const;  // transports, then "<manual>"
  std::vector<Choice> pathsChoices() const;
  std::vector<Choice> storeChoices() const;
  // The read-only previews of the boss and the point.
  static std::string displayText(const GatewayName& n);

  // --- Purger (the first purger options) ---
  // The spin control's limits.
  static uint32_t clampDays(uint32_t days);

 private:
  // A message box with the caption "Nodeway".
  int ask(const std::string& text, unsigned buttons, unsigned icon);

  GatewayConfig& cfg_;
  UiPort& ui_;
  const DriveMap& drives_;
  client::AccountManager* accounts_;
};

}  // namespace qv::ftn
