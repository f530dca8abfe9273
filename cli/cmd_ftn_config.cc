// qv ftn config: the gateway's configuration of the current identity, shown
// whole, and the setup sheet's checks run page by page.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "ftn/config/config_print.h"
#include "ftn/config/gateway_config.h"
#include "ftn/config/setup_sheet.h"
#include "host/client/account_manager.h"
#include "platform/profile.h"
#include "platform/ui_port.h"

namespace qv::cli {
namespace {

int RunConfig(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);

const Command kConfig = {
    "ftn config", "print the FTN gateway's configuration",
    "Usage: qv ftn config [--show-password]\n"
    "\n"
    "Prints the whole configuration of the gateway of the current identity\n"
    "(HKEY_CURRENT_USER\\Identities\\{id}\\Software\\Corvix\\Nodeway): codecs,\n"
    "transports, shemas, paths arrays, store and purger options, each element\n"
    "under its ID (\"%08X\") with every value by its registry name, the\n"
    "references of the shemas resolved to names, and whether each codec,\n"
    "transport and shema is usable here (and why not). Without a stored\n"
    "configuration the built-in defaults are shown. A shema's link password\n"
    "(PASS) shows as ******** unless --show-password is given.\n"
    "\n"
    "Settings are edited by importing a .reg file ('qv reg import FILE'); see\n"
    "docs/configuration.md for the layout and a complete point setup.\n",
    RunConfig};
QV_COMMAND(kConfig.name, kConfig.summary, kConfig.help, kConfig.run);

const Command kCheck = {
    "ftn config check", "run the checks of the gateway's setup sheet",
    "Usage: qv ftn config check [--verify-paths] [--answer ok|cancel|yes|no]...\n"
    "\n"
    "Runs the checks that the setup sheet \"Setup Nodeway\" makes when each of\n"
    "its pages is left - Codecs, Transports, Paths, Store, Link Setup, Purger -\n"
    "and prints their messages. Questions take the --answer words in order,\n"
    "then their default button (OK).\n"
    "\n"
    "--verify-paths first does what the Paths page's button \"Verify all paths\n"
    "exist and valid\" does: it creates the five directories of the first\n"
    "paths array (c: is the profile's drive_c).\n"
    "\n"
    "The Link Setup page binds the default shema to its mail account; when\n"
    "that makes a new account, the configuration is saved so that the shema\n"
    "keeps it (ACCOUNTID).\n"
    "\n"
    "Exit status 0 when every page may be left, 1 otherwise.\n",
    RunCheck};
QV_COMMAND(kCheck.name, kCheck.summary, kCheck.help, kCheck.run);

// Loads the configuration; prints where it comes from.
void Load(ftn::GatewayConfig* cfg) {
  // load runs even when no identity path is found, so the built-in defaults are still printed; the
  // two results together choose the message.
  std::string vendor;
  HRESULT where = VendorSettingsPath(&vendor);
  HRESULT hr = cfg->load();
  if (Failed(where))
    std::printf("No identity in %s (run 'qv init'): built-in defaults, nothing can be saved.\n",
                ProfileDir().c_str());
  else
    std::printf("HKEY_CURRENT_USER\\%s\\%s: %s\n", vendor.c_str(), ftn::kNodewayKey,
                hr == S_OK ? "stored configuration (REG_VERSION 2)"
                           : "no stored configuration: built-in defaults and older values");
}

// --show-password is the only word accepted; repeating it is harmless.
int RunConfig(const std::vector<std::string>& args) {
  bool showPassword = false;
  for (const std::string& a : args) {
    if (a != "--show-password") return Usage(kConfig, "unexpected argument '" + a + "'");
    showPassword = true;
  }
  ftn::GatewayConfig cfg;
  Load(&cfg);
  std::fputs(ftn::FormatConfig(cfg, DriveMap::Default(ProfileDir()), showPassword).c_str(), stdout);
  return 0;
}

void PrintProblems(const std::vector<std::string>& problems) {
  for (const std::string& p : problems) std::printf("    %s\n", p.c_str());
}

int RunCheck(const std::vector<std::string>& args) {
  ConsolePort ui;
  bool verifyPaths = false;
  // --answer takes the next word; a trailing --answer with no word, like any other unknown word,
  // is a usage error.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--verify-paths") {
      verifyPaths = true;
      continue;
    }
    if (args[i] != "--answer" || i + 1 >= args.size())
      return Usage(kCheck, "unexpected argument '" + args[i] + "'");
    // ParseAnswer yields 0 for an unknown word; valid answers are queued in the order given, and
    // questions take them from that queue.
    int answer = ParseAnswer(args[++i]);
    if (!answer) return Usage(kCheck, "unknown answer '" + args[i] + "'");
    ui.answers().push(answer);
  }
  ftn::GatewayConfig cfg;
  Load(&cfg);
  ComPtr<client::AccountManager> accounts;
  // If the account manager cannot be made, the pointer is reset and the sheet gets null.
  if (client::HrCreateAccountManager(&accounts) != S_OK) accounts.reset();
  const DriveMap drives = DriveMap::Default(ProfileDir());
  ftn::SetupSheet sheet(cfg, ui, drives, accounts.get());

  using ftn::SetupPage;
  bool allPass = true;
  bool accountCreated = false;
  // All six pages are run even after one fails, so every page's messages print; allPass collects
  // their results.
  for (SetupPage page : {SetupPage::kCodecs, SetupPage::kTransports, SetupPage::kPaths,
                         SetupPage::kStore, SetupPage::kShemas, SetupPage::kPurger}) {
    std::printf("== %s\n", ftn::SetupPageTitle(page));
    bool pass;
    // Verifying comes before the Paths page is left, so the page's check and pathProblems see the
    // directories just created.
    if (page == SetupPage::kPaths && verifyPaths) {
      HRESULT hr = sheet.verifyPaths();
      std::printf("   verify all paths: %s\n", hr == S_OK ? "done" : StatusName(hr));
    }
    // The Shemas page is shown before it is left, and leaving it reports whether a mail account
    // was created for the default shema.
    if (page == SetupPage::kShemas) {
      sheet.showShemasPage();
      pass = sheet.leaveShemasPage(&accountCreated);
    } else {
      pass = sheet.leavePage(page);
    }
    if (page == SetupPage::kPaths) PrintProblems(sheet.pathProblems());
    // storeProblems names the empty values; each is printed with " is empty" appended.
    if (page == SetupPage::kStore) {
      std::vector<std::string> missing;
      for (const std::string& v : sheet.storeProblems()) missing.push_back(v + " is empty");
      PrintProblems(missing);
    }
    // The empty-purger note is printed by this command and does not change the pass result from
    // the sheet.
    if (page == SetupPage::kPurger && cfg.purgers.empty()) PrintProblems({"no purger options"});
    std::printf("   %s\n", pass ? "ok" : "the sheet stays on this page");
    allPass = allPass && pass;
  }
  // The configuration is saved only when an account was created; the other checks change nothing
  // that is saved here.
  if (accountCreated) {
    HRESULT hr = cfg.save();
    std::printf("A mail account was made for the default shema; configuration %s.\n",
                hr == S_OK ? "saved" : "NOT saved");
  }
  return allPass ? 0 : 1;
}

}  // namespace
}  // namespace qv::cli
