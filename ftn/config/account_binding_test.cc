/*
 * Tests the shema-to-account binding against a temporary profile and a fresh account manager. It
 * covers creating, refreshing and replacing accounts, lookups that refuse unbound shemas, and the
 * setup sheet's shema page, which creates and deletes accounts. AddLink builds a shema with valid
 * point and boss addresses, and Prop reads an account property back as text.
 */
#include "ftn/config/account_binding.h"

#include <gtest/gtest.h>

#include <string>

#include "ftn/config/setup_sheet.h"
#include "ftn/config/test_profile.h"
#include "platform/profile.h"

namespace qv::ftn {
namespace {

using client::Account;
using client::AccountManager;

class AccountBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProfileInfo info;
    // Each test starts with an initialized profile and a new account manager; TearDown releases
    // the manager before the profile member is destroyed.
    ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
    ASSERT_EQ(AccountManager::Create(nullptr, &accounts_), S_OK);
  }
  void TearDown() override { accounts_.reset(); }

  Shema& AddLink(GatewayConfig& cfg, const char* name, const char* point) {
    Shema& s = cfg.shemas.addNew();
    s.name = name;
    s.point.setFromFtn("Ivan Petrov", point, "fidonet.org");
    s.boss.setFromFtn("Boss", "2:5020/1196", "fidonet.org");
    return s;
  }
  std::string Prop(const std::string& accountId, uint32_t prop) {
    ComPtr<Account> a;
    // Marker strings let one EXPECT_EQ tell a missing account ("<no account>") from an unset
    // property ("<unset>").
    if (accounts_->FindAccount(client::kPropAccountId, accountId, &a) != S_OK) return "<no account>";
    std::string text;
    uint32_t number = 0;
    // The property's type picks the string or number getter; numbers come back as decimal text.
    if (client::PropType(prop) == client::kPropTypeString)
      return a->GetPropSz(prop, &text) == S_OK ? text : "<unset>";
    return a->GetPropDw(prop, &number) == S_OK ? std::to_string(number) : "<unset>";
  }

  TempProfile profile_;
  // home_ is initialized after profile_ because it is declared after it.
  const std::string home_ = profile_.dir();
  ComPtr<AccountManager> accounts_;
};

TEST_F(AccountBindingTest, BindCreatesRefreshesAndReplacesStaleAccounts) {
  GatewayConfig cfg;
  Shema& s = AddLink(cfg, "Point 102", "2:5020/1196.102");
  bool created = false;
  EXPECT_EQ(BindShemaAccount(s, nullptr, &created), E_FAIL);  // no account manager

  // A failing check returns before any account is made, as the empty id list shows.
  Shema invalid;  // no addresses: the check fails, nothing is made
  EXPECT_EQ(BindShemaAccount(invalid, accounts_.get(), &created), E_FAIL);
  std::vector<std::string> ids;
  accounts_->GetAccountIds(&ids);
  EXPECT_TRUE(ids.empty());

  ASSERT_EQ(BindShemaAccount(s, accounts_.get(), &created), S_OK);
  EXPECT_TRUE(created);
  ASSERT_FALSE(s.accountId.empty());
  EXPECT_LE(s.accountId.size(), kMaxAccountIdLength);
  EXPECT_EQ(Prop(s.accountId, client::kPropAccountName), "Point 102");
  // The mailbox follows from point 2:5020/1196.102 (point 102, node 1196, net 5020, zone 2) under
  // fidonet.org, after the display name.
  EXPECT_EQ(Prop(s.accountId, client::kPropSmtpEmailAddress),
            "Ivan Petrov@p102.f1196.n5020.z2.fidonet.org");
  EXPECT_EQ(Prop(s.accountId, client::kPropSmtpDisplayName), "Ivan Petrov");
  EXPECT_EQ(Prop(s.accountId, client::kPropPop3Server), kGatewayDomain);
  EXPECT_EQ(Prop(s.accountId, client::kPropConnectionType), "3");
  EXPECT_EQ(Prop(s.accountId, client::kPropPop3Skip), "1");

  // Bound again: the same account, refreshed.
  const std::string first = s.accountId;
  // Renaming and then binding again must keep the ID and rewrite only the account's properties.
  s.name = "Renamed";
  ASSERT_EQ(BindShemaAccount(s, accounts_.get(), &created), S_OK);
  EXPECT_FALSE(created);
  EXPECT_EQ(s.accountId, first);
  EXPECT_EQ(Prop(first, client::kPropAccountName), "Renamed");

  // An ACCOUNTID whose account is gone gets a new account.
  ASSERT_EQ(DeleteShemaAccount(s, accounts_.get()), S_OK);
  EXPECT_TRUE(s.accountId.empty());
  EXPECT_EQ(Prop(first, client::kPropAccountName), "<no account>");
  // Restoring the deleted ID gives an ACCOUNTID whose account is gone.
  s.accountId = first;
  ASSERT_EQ(BindShemaAccount(s, accounts_.get(), &created), S_OK);
  EXPECT_TRUE(created);
  EXPECT_NE(s.accountId, first);
  // invalid never had an account, so the delete answers S_FALSE.
  EXPECT_EQ(DeleteShemaAccount(invalid, accounts_.get()), S_FALSE);
}

TEST_F(AccountBindingTest, LookupsAnswerOnlyBoundShemas) {
  GatewayConfig cfg;
  Shema& broken = AddLink(cfg, "Broken", "2:5020/1196.7");
  broken.boss.clear();
  Shema& good = AddLink(cfg, "Good", "2:5020/1196.102");
  cfg.setDefaultShema(&broken);
  // created starts true to show that the lookup resets it even when it fails.
  bool created = true;
  // The default shema fails its check: none, and no other shema is taken.
  EXPECT_EQ(DefaultShema(cfg, accounts_.get(), &created), nullptr);
  EXPECT_FALSE(created);
  EXPECT_EQ(cfg.defaultShema(false), &broken);
  // p7 is the broken shema's point, so the lookup fails instead of moving to another shema.
  EXPECT_EQ(cfg.shemaForPoint("Ivan Petrov <x@p7.f1196.n5020.z2.fidonet.org>"), nullptr);

  // Through the client's own account manager (the profile's registry).
  EXPECT_EQ(cfg.shemaForPoint("Ivan Petrov <x@p102.f1196.n5020.z2.fidonet.org>", &created), &good);
  EXPECT_TRUE(created);
  cfg.setDefaultShema(&good);
  EXPECT_EQ(cfg.defaultShema(true, &created), &good);
  EXPECT_FALSE(created);
}

TEST_F(AccountBindingTest, SetupSheetLinkPage) {
  GatewayConfig cfg;
  RecordingPort ui;
  DriveMap drives = DriveMap::Default(home_);
  SetupSheet sheet(cfg, ui, drives, accounts_.get());
  // Leaving the page with no shemas shows one error box and beeps once.
  EXPECT_FALSE(sheet.leavePage(SetupPage::kShemas));  // an empty list fails too
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "At least your default shema must be configured correctly.\r\nOverwise remove this "
            "shema.");
  EXPECT_EQ(ui.boxes[0].icon, MB_ICONERROR);
  EXPECT_EQ(ui.beeps, 1);

  Shema& a = sheet.addShema();
  a.point.setFromFtn("Ivan Petrov", "2:5020/1196.102", "fidonet.org");
  a.boss.setFromFtn("Boss", "2:5020/1196", "fidonet.org");
  Shema& b = sheet.addShema();
  // Both shemas share their addresses, and the page still accepts them.
  b.point = a.point;
  b.boss = a.boss;
  cfg.paths.add(MakeDefaultPathsArray());
  EXPECT_TRUE(sheet.leavePage(SetupPage::kShemas));
  EXPECT_EQ(a.pathsId, cfg.paths[0].id);  // the page showed first
  bool created = false;
  // Clearing the ID makes leaveShemasPage create an account for a.
  a.accountId.clear();
  EXPECT_TRUE(sheet.leaveShemasPage(&created));
  EXPECT_TRUE(created);
  const std::string accountOfA = a.accountId;
  ASSERT_FALSE(accountOfA.empty());

  // Deleting the default shema deletes its account; the next one is default.
  sheet.deleteShema(0);
  ASSERT_EQ(cfg.shemas.size(), 1u);
  EXPECT_EQ(cfg.shemas[0].isDefault, 1u);
  EXPECT_EQ(Prop(accountOfA, client::kPropAccountName), "<no account>");
}

}  // namespace
}  // namespace qv::ftn
