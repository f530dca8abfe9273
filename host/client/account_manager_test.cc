/*
 * Tests the account manager against a registry kept in a scratch directory, with a current
 * identity seeded by the fixture. Persistence checks read through FreshManager, a manager on a new
 * Registry object over the same directory, so what they see comes from the stored hive. Other
 * checks read keys directly through reg_ to verify the on-disk layout. The tests cover ID
 * numbering, case-insensitive lookup, unknown values surviving an update, deletion, server kinds
 * and property type checks.
 */
#include "host/client/account_manager.h"

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/test_scratch_dir.h"

namespace qv::client {
namespace {

// This name is written as the last user ID, and kAccountsPath must embed the same text, since the
// tests open account keys directly.
constexpr char kIdentity[] = "{0A1B2C3D-0000-4000-8000-00000000ABCD}";
constexpr char kAccountsPath[] =
    "Identities\\{0A1B2C3D-0000-4000-8000-00000000ABCD}\\Software\\Microsoft\\"
    "Internet Account Manager\\Accounts";

// A profile registry with one current identity.
class AccountManagerTest : public ::testing::Test {
 protected:
  // Without these identity keys and values, Create fails with E_FILE_NOT_FOUND, as the
  // AccountManagerNoIdentity test shows.
  void SetUp() override {
    reg_ = Registry::InDirectory(dir_.path());
    RegKey identities;
    ASSERT_EQ(S_OK, reg_->root(RegHive::kCurrentUser).create(kIdentitiesKey, &identities));
    ASSERT_EQ(S_OK, identities.setString(kLastUserIdValue, kIdentity));
    RegKey identity;
    ASSERT_EQ(S_OK, identities.create(kIdentity, &identity));
    ASSERT_EQ(S_OK, identity.setString(kUsernameValue, "Main Identity"));
  }

  // A manager on a registry object of its own, so that what it sees comes
  // from the hive file.
  ComPtr<AccountManager> FreshManager() {
    ComPtr<AccountManager> m;
    // On failure m stays null and the EXPECT marks the test as failed.
    EXPECT_EQ(S_OK, AccountManager::Create(Registry::InDirectory(dir_.path()), &m));
    return m;
  }

  // Creates and saves a mail account as the gateway binds one; its ID.
  std::string CreateFidoAccount(AccountManager* m, const std::string& name) {
    ComPtr<Account> a;
    EXPECT_EQ(S_OK, m->CreateAccountObject(AccountType::kMail, &a));
    EXPECT_EQ(S_OK, a->SetPropSz(kPropAccountName, name));
    EXPECT_EQ(S_OK, a->SetPropSz(kPropPop3Server, "fidonet.org"));
    EXPECT_EQ(S_OK, a->SetPropDw(kPropConnectionType, kConnectionNone));
    // The value 5 checks that a boolean is stored as 1.
    EXPECT_EQ(S_OK, a->SetPropDw(kPropPop3Skip, 5));
    std::string id;
    // An account has no ID until its first save.
    EXPECT_EQ(E_FAIL, a->GetPropSz(kPropAccountId, &id));  // not saved yet
    EXPECT_EQ(S_OK, a->SaveChanges());
    EXPECT_EQ(S_OK, a->GetPropSz(kPropAccountId, &id));
    return id;
  }

  ScratchDir dir_;
  std::shared_ptr<Registry> reg_;
};

TEST_F(AccountManagerTest, CreateSaveAndReadBackInAFreshManager) {
  ComPtr<AccountManager> m = FreshManager();
  ASSERT_TRUE(m);
  // In an empty registry the counter is absent and no subkey exists, so the first ID is
  // "00000001".
  EXPECT_EQ("00000001", CreateFidoAccount(m.get(), "Fido 2:5020/1234.5"));

  ComPtr<AccountManager> again = FreshManager();
  ComPtr<Account> a;
  ASSERT_EQ(S_OK, again->FindAccount(kPropAccountId, "00000001", &a));
  std::string text;
  uint32_t number = 0;
  EXPECT_EQ(S_OK, a->GetPropSz(kPropAccountName, &text));
  EXPECT_EQ("Fido 2:5020/1234.5", text);
  EXPECT_EQ(S_OK, a->GetPropDw(kPropConnectionType, &number));
  EXPECT_EQ(kConnectionNone, number);
  EXPECT_EQ(S_OK, a->GetPropDw(kPropPop3Skip, &number));
  // The 5 written through SetPropDw comes back as 1.
  EXPECT_EQ(1u, number);  // a boolean
  EXPECT_EQ(S_OK, a->GetPropSz(kPropAccountId, &text));
  EXPECT_EQ("00000001", text);
  // A property never written is absent from the key, so it is not loaded and reads as E_FAIL.
  EXPECT_EQ(E_FAIL, a->GetPropSz(kPropSmtpServer, &text));  // never set
  ComPtr<Account> byName;
  // The name lookup ignores case.
  ASSERT_EQ(S_OK, again->FindAccount(kPropAccountName, "FIDO 2:5020/1234.5", &byName));
  EXPECT_EQ(S_OK, byName->GetPropSz(kPropAccountId, &text));
  EXPECT_EQ("00000001", text);
  EXPECT_EQ(E_FILE_NOT_FOUND, again->FindAccount(kPropAccountId, "00000002", &a));
  // A miss resets the out pointer.
  EXPECT_FALSE(a);

  // The client's own layout, so that accounts imported from Windows load.
  RegKey key;
  // Reads the raw key to check that value names and types follow the client's layout.
  ASSERT_EQ(S_OK, reg_->root(RegHive::kCurrentUser).open(std::string(kAccountsPath) + "\\00000001", KEY_READ, &key));
  EXPECT_EQ(S_OK, key.queryString("Account Name", &text));
  EXPECT_EQ("Fido 2:5020/1234.5", text);
  EXPECT_EQ(S_OK, key.queryString("POP3 Server", &text));
  EXPECT_EQ("fidonet.org", text);
  EXPECT_EQ(S_OK, key.queryDword("Connection Type", &number));
  EXPECT_EQ(3u, number);
}

TEST_F(AccountManagerTest, UpdateKeepsValuesItDoesNotKnow) {
  ComPtr<AccountManager> m = FreshManager();
  std::string id = CreateFidoAccount(m.get(), "Fido");
  RegKey key;
  ASSERT_EQ(S_OK, reg_->root(RegHive::kCurrentUser).open(std::string(kAccountsPath) + "\\" + id, KEY_ALL_ACCESS, &key));
  // The value is written behind the manager's back; no property identifier maps to it.
  ASSERT_EQ(S_OK, key.setDword("ShowAdBar", 1));

  ComPtr<Account> a;
  ASSERT_EQ(S_OK, m->FindAccount(kPropAccountId, id, &a));
  // Only these two properties enter changed_. "Account Name" came from loading and is not
  // rewritten, but it must still read back.
  ASSERT_EQ(S_OK, a->SetPropSz(kPropSmtpDisplayName, "Ivan Petrov"));
  ASSERT_EQ(S_OK, a->SetPropSz(kPropSmtpEmailAddress, "Ivan_Petrov@p5.f1234.n5020.z2.fidonet.org"));
  ASSERT_EQ(S_OK, a->SaveChanges());

  ComPtr<Account> back;
  ASSERT_EQ(S_OK, FreshManager()->FindAccount(kPropAccountId, id, &back));
  std::string text;
  EXPECT_EQ(S_OK, back->GetPropSz(kPropSmtpDisplayName, &text));
  EXPECT_EQ("Ivan Petrov", text);
  EXPECT_EQ(S_OK, back->GetPropSz(kPropAccountName, &text));
  EXPECT_EQ("Fido", text);
  uint32_t adBar = 0;
  // Reading through the key opened before the save shows that the unknown value survived.
  EXPECT_EQ(S_OK, key.queryDword("ShowAdBar", &adBar));
  EXPECT_EQ(1u, adBar);
}

TEST_F(AccountManagerTest, DeleteAndNeverReuseAnId) {
  ComPtr<AccountManager> m = FreshManager();
  std::string first = CreateFidoAccount(m.get(), "One");
  ComPtr<Account> a;
  ASSERT_EQ(S_OK, m->FindAccount(kPropAccountId, first, &a));
  ComPtr<Account> stale;
  // Two objects for the same stored account, so one can go stale.
  ASSERT_EQ(S_OK, m->FindAccount(kPropAccountId, first, &stale));
  ASSERT_EQ(S_OK, a->Delete());
  // The first Delete cleared the ID, so the second one fails.
  EXPECT_EQ(E_FAIL, a->Delete());
  EXPECT_EQ(E_FILE_NOT_FOUND, m->FindAccount(kPropAccountId, first, &a));
  // Saving a copy of a deleted account does not bring it back.
  ASSERT_EQ(S_OK, stale->SetPropSz(kPropAccountName, "ghost"));
  // The stale copy still holds the old ID, but its key is gone and saving does not recreate it.
  EXPECT_EQ(E_FAIL, stale->SaveChanges());
  EXPECT_EQ(E_FILE_NOT_FOUND, m->FindAccount(kPropAccountId, first, &a));

  // The counter stood at 2 after the first save and no subkey remains, so the next ID is
  // "00000002", not a reused "00000001".
  EXPECT_EQ("00000002", CreateFidoAccount(FreshManager().get(), "Two"));
  // An account imported without the counter moves the numbering past it.
  RegKey imported;
  // Added without touching the counter (now 3), so SaveChanges sees 10 >= 3 and picks 11,
  // "0000000B".
  ASSERT_EQ(S_OK, reg_->root(RegHive::kCurrentUser).create(std::string(kAccountsPath) + "\\0000000A", &imported));
  ASSERT_EQ(S_OK, imported.setString("Account Name", "From Windows"));
  EXPECT_EQ("0000000B", CreateFidoAccount(m.get(), "Three"));
  std::vector<std::string> ids;
  ASSERT_EQ(S_OK, m->GetAccountIds(&ids));
  EXPECT_EQ((std::vector<std::string>{"00000002", "0000000A", "0000000B"}), ids);

  ComPtr<Account> unsaved;
  ASSERT_EQ(S_OK, m->CreateAccountObject(AccountType::kMail, &unsaved));
  // An account never saved cannot be deleted.
  EXPECT_EQ(E_FAIL, unsaved->Delete());
}

// Each case gives the server names to set, the type at creation and the expected bits and account
// type.
TEST_F(AccountManagerTest, ServerKindsAndAccountTypes) {
  ComPtr<AccountManager> m = FreshManager();
  struct Case {
    std::vector<uint32_t> servers;
    AccountType created;
    uint32_t kinds;
    AccountType type;
  } cases[] = {
      {{}, AccountType::kMail, 0, AccountType::kMail},
      {{kPropPop3Server, kPropSmtpServer}, AccountType::kMail, kServerPop3 | kServerSmtp, AccountType::kMail},
      {{kPropImapServer}, AccountType::kMail, kServerImap, AccountType::kMail},
      {{kPropHttpMailServer}, AccountType::kMail, kServerHttpMail, AccountType::kMail},
      {{kPropNntpServer}, AccountType::kNews, kServerNntp, AccountType::kNews},
      {{kPropLdapServer}, AccountType::kDirectoryService, kServerLdap, AccountType::kDirectoryService},
      {{}, AccountType::kNews, 0, AccountType::kNews},
  };
  for (const Case& c : cases) {
    ComPtr<Account> a;
    ASSERT_EQ(S_OK, m->CreateAccountObject(c.created, &a));
    for (uint32_t s : c.servers) ASSERT_EQ(S_OK, a->SetPropSz(s, "server.example"));
    // Starting at 0xFFFF checks that GetServerTypes overwrites the output instead of only adding
    // bits.
    uint32_t kinds = 0xFFFF;
    AccountType type;
    EXPECT_EQ(S_OK, a->GetServerTypes(&kinds));
    EXPECT_EQ(c.kinds, kinds);
    EXPECT_EQ(S_OK, a->GetAccountType(&type));
    EXPECT_EQ(c.type, type);
  }
  // An empty server name is no server.
  ComPtr<Account> a;
  ASSERT_EQ(S_OK, m->CreateAccountObject(AccountType::kMail, &a));
  // An empty text is accepted as a value but gives no server bit.
  ASSERT_EQ(S_OK, a->SetPropSz(kPropSmtpServer, ""));
  uint32_t kinds = 0;
  EXPECT_EQ(S_OK, a->GetServerTypes(&kinds));
  EXPECT_EQ(0u, kinds);
}

TEST_F(AccountManagerTest, PropertyTypesAreChecked) {
  ComPtr<Account> a;
  ASSERT_EQ(S_OK, FreshManager()->CreateAccountObject(AccountType::kMail, &a));
  std::string text;
  uint32_t number = 0;
  EXPECT_EQ(E_UNSUPPORTED_TYPE, a->SetPropSz(kPropConnectionType, "3"));
  EXPECT_EQ(E_UNSUPPORTED_TYPE, a->SetPropDw(kPropAccountName, 3));
  EXPECT_EQ(E_UNSUPPORTED_TYPE, a->GetPropDw(kPropAccountName, &number));
  EXPECT_EQ(E_UNSUPPORTED_TYPE, a->GetPropSz(kPropPop3Skip, &text));
  EXPECT_EQ(E_ACCESSDENIED, a->SetPropSz(kPropAccountId, "00000009"));
  // The low word says text, so the type check passes, but the identifier is not in the property
  // table.
  EXPECT_EQ(E_FAIL, a->SetPropSz(0x7FFF03F0, "unknown property"));
  EXPECT_EQ(E_FAIL, a->GetPropDw(kPropConnectionType, &number));  // unset
  EXPECT_EQ(E_POINTER, a->GetPropSz(kPropAccountName, nullptr));
  // FindAccount refuses number properties before opening the registry.
  EXPECT_EQ(E_UNSUPPORTED_TYPE, FreshManager()->FindAccount(kPropConnectionType, "3", &a));
}

TEST(AccountManagerNoIdentity, NoManagerAndNothingSaved) {
  ScratchDir dir;
  ComPtr<AccountManager> m;
  EXPECT_EQ(E_FILE_NOT_FOUND, AccountManager::Create(Registry::InDirectory(dir.path()), &m));
  // A failed Create leaves the out pointer null.
  EXPECT_FALSE(m);
}

}  // namespace
}  // namespace qv::client
