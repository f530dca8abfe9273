/*
 * Tests HostSettings and its helpers against a registry kept in a scratch directory. The fixture
 * creates one identity under the current-user Identities key and names it the last user. The
 * settings tests then put values under that identity's path and check what load reads, what save
 * writes back and which defaults fill the gaps.
 */
#include "host/host_settings.h"

#include <gtest/gtest.h>


#include "platform/test_scratch_dir.h"

namespace qv::host {
namespace {

// This path is relative to the current-user hive and lies under the identity that SetUp creates;
// the stored-values test writes here and expects load to read it.
constexpr char kSwitches[] =
    "Identities\\{AAAA0000-0000-0000-0000-000000000001}\\Software\\Corvix\\Quorvale2\\"
    "QuorvaleUI Extentions\\Toolbar\\ATH";

class HostSettingsTest : public ::testing::Test {
 protected:
  // One identity, named by "Last User ID" in another letter case.
  void SetUp() override {
    reg_ = Registry::InDirectory(dir_.path());
    RegKey ids;
    ASSERT_EQ(reg_->root(RegHive::kCurrentUser).create("Identities", &ids), S_OK);
    RegKey id;
    ASSERT_EQ(ids.create("{AAAA0000-0000-0000-0000-000000000001}", &id), S_OK);
    ASSERT_EQ(ids.setString("Last User ID", "{aaaa0000-0000-0000-0000-000000000001}"), S_OK);
  }
  // Creates the switches key, or opens it when it already exists. It uses EXPECT because gtest's
  // ASSERT cannot be used in a function that returns a value.
  RegKey Switches() {
    RegKey k;
    EXPECT_EQ(reg_->root(RegHive::kCurrentUser).create(kSwitches, &k), S_OK);
    return k;
  }

  ScratchDir dir_;
  std::shared_ptr<Registry> reg_;
};

TEST_F(HostSettingsTest, DefaultsWithoutIdentityAndNothingSaved) {
  auto empty = Registry::InDirectory(dir_ / "other");
  HostSettings s;
  s.enableActiveQuoter = false;
  // A registry in another directory has no Identities key, so load answers S_FALSE. It still
  // resets the fields to their defaults, which undoes the false set just before.
  EXPECT_EQ(s.load(empty.get()), S_FALSE);
  EXPECT_TRUE(s.enableActiveQuoter);
  EXPECT_EQ(s.colorXctToMe, 0x00FF00u);
  EXPECT_EQ(s.colorHighlightRedecoded, 0x00B4FFFFu);
  EXPECT_TRUE(s.switchesChanged && s.viewChanged);
  EXPECT_EQ(s.save(empty.get()), S_FALSE);
  RegKey root;
  // The failed read-only open shows that save created no settings root.
  EXPECT_TRUE(Failed(OpenSettingsRoot(KEY_READ, &root, empty.get())));
}

TEST_F(HostSettingsTest, StoredValuesWinAndBooleansAreWrittenBackAsZeroOrOne) {
  RegKey sw = Switches();
  // Any non-zero DWORD reads as true, so 5 is written back as 1 after save.
  sw.setDword("Always Maximize", 5);
  sw.setDword("Color XCT to Me", 0);  // black, not the default
  sw.setDword("Enable Active Quoter", 0);
  HostSettings s;
  ASSERT_EQ(s.load(reg_.get()), S_OK);
  EXPECT_TRUE(s.alwaysMaximize);
  EXPECT_EQ(s.colorXctToMe, 0u);
  EXPECT_FALSE(s.enableActiveQuoter);
  EXPECT_TRUE(s.hiliteHtml);  // missing: default
  ASSERT_EQ(s.save(reg_.get()), S_OK);
  uint32_t v = 9;
  EXPECT_EQ(sw.queryDword("Always Maximize", &v), S_OK);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(sw.queryDword("Hilite HTML", &v), S_OK);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(sw.queryDword("Color XCT to Me", &v), S_OK);
  EXPECT_EQ(v, 0u);
}

// A 12-byte Settings block is shorter than kFontBlockSize. That font therefore falls back to
// DefaultFontBlock, and its Use it flag is cleared although it was stored as 1. The full-size
// block is kept byte for byte.
TEST_F(HostSettingsTest, AFontBlockThatCannotBeReadTurnsItsUseItOff) {
  RegKey root;
  ASSERT_EQ(OpenSettingsRoot(KEY_ALL_ACCESS, &root, reg_.get()), S_OK);
  RegKey msgs, folders;
  root.create("Fonts and ...\\Messages List", &msgs);
  root.create("Fonts and ...\\Folders List", &folders);
  msgs.setDword("Use it", 1);
  msgs.setBinary("Settings", std::string(12, 'x'));  // too short
  folders.setDword("Use it", 1);
  std::string block(kFontBlockSize, 'f');
  folders.setBinary("Settings", block);
  HostSettings s;
  ASSERT_EQ(s.load(reg_.get()), S_OK);
  EXPECT_FALSE(s.messagesListUseIt);
  EXPECT_EQ(s.messagesListFont, DefaultFontBlock());
  EXPECT_TRUE(s.foldersListUseIt);
  EXPECT_EQ(s.foldersListFont, block);
}

TEST_F(HostSettingsTest, BannerSwitchTouchesOnlyAccountsThatHaveTheValue) {
  RegKey accounts;
  ASSERT_EQ(reg_->root(RegHive::kCurrentUser)
                .create("Identities\\{AAAA0000-0000-0000-0000-000000000001}\\Software\\Microsoft\\"
                        "Internet Account Manager\\Accounts",
                        &accounts),
            S_OK);
  RegKey a, b;
  accounts.create("00000001", &a);
  accounts.create("00000002", &b);
  a.setDword("ShowAdBar", 1);
  // Account 00000001 has ShowAdBar 1 and ends with 0; 00000002 never had the value and does not
  // gain it.
  ASSERT_EQ(ApplyBannerSwitch(true, reg_.get()), S_OK);
  uint32_t v = 7;
  EXPECT_EQ(a.queryDword("ShowAdBar", &v), S_OK);
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(b.hasValue("ShowAdBar"));
}

TEST(BuildId, TextCarriesTheStampInHexAndItsLocalTime) {
  // Pinning the zone makes the local time in the text the same on every machine.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(BuildIdText(0x3B9ACA00u),
            "Quorvale Express 2001 UIExt. BuildID: 3B9ACA00 (9/9/2001 01:46:40).");
  ComputeBuildIdentification();
  EXPECT_NE(HostBuildStamp(), 0u);
  EXPECT_EQ(BuildIdentification(), BuildIdText(HostBuildStamp()));
}

}  // namespace
}  // namespace qv::host
