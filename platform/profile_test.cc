/*
 * Checks profile setup against a fresh temporary home directory that each test points
 * QUORVALE_HOME at. The first test runs InitProfile twice: the first call creates the identity,
 * its directories and its registry entries, and the second must answer S_FALSE and keep all of
 * them, whatever new options it is given. The second test builds identity keys by hand and checks
 * how CurrentIdentity matches Last User ID against them.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fileio.h"
#include "platform/guid.h"

namespace qv {
namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-profile-XXXXXX";
    // mkdtemp fills in the X's of the local array in place; the result is copied into base_ before
    // the array goes out of scope.
    base_ = mkdtemp(tmpl);
    // The home directory itself is not created here, so the mode check below sees only what
    // profile setup made.
    home_ = base_ + "/home";
    setenv("QUORVALE_HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUORVALE_HOME");
    // Removing the whole temporary tree gives the next test an empty home.
    std::filesystem::remove_all(base_);
  }
  std::string base_, home_;
};

TEST_F(ProfileTest, InitMakesOneIdentityAndASecondInitKeepsIt) {
  // ProfileDir follows QUORVALE_HOME even before any profile exists.
  EXPECT_EQ(home_, ProfileDir());
  RegKey vendor;
  EXPECT_EQ(E_FILE_NOT_FOUND, OpenVendorRoot(KEY_ALL_ACCESS, &vendor));  // no identity: nothing saved

  ProfileInitOptions options;
  options.installRoot = "/opt/quorvale";
  ProfileInfo first;
  ASSERT_EQ(S_OK, InitProfile(options, &first));
  EXPECT_TRUE(first.created);
  EXPECT_EQ(home_, first.dir);
  GUID g;
  EXPECT_EQ(S_OK, ParseGuid(first.identity, &g));
  EXPECT_EQ('{', first.identity[0]);
  EXPECT_FALSE(first.userName.empty());
  for (const std::string& d : {ProfileDriveDir('C'), ProfileStoreDir(), ProfileLogsDir()})
    EXPECT_TRUE(PathExists(d)) << d;
  struct stat st;
  ASSERT_EQ(0, stat(home_.c_str(), &st));
  // Only the permission bits are compared: read, write and search for the owner, nothing for group
  // or others.
  EXPECT_EQ(0700u, st.st_mode & 0777);

  std::string id, path, s;
  ASSERT_EQ(S_OK, CurrentIdentity(&id));
  EXPECT_EQ(first.identity, id);
  RegKey key;
  ASSERT_EQ(S_OK, RegKey::Open(RegHive::kCurrentUser, "Identities\\" + id, KEY_READ, &key));
  ASSERT_EQ(S_OK, key.queryString("Username", &s));
  EXPECT_EQ(first.userName, s);
  // The install root of the first call is stored under a machine-wide key.
  ASSERT_EQ(S_OK, RegKey::Open(RegHive::kLocalMachine, "SOFTWARE\\Microsoft\\Outlook Express",
                               KEY_READ, &key));
  ASSERT_EQ(S_OK, key.queryString("InstallRoot", &s));
  EXPECT_EQ("/opt/quorvale", s);

  // The vendor root: reading never creates it, writing does.
  EXPECT_EQ(E_FILE_NOT_FOUND, OpenVendorRoot(KEY_READ, &vendor));
  // Unlike the read-only open just above, opening with full access creates the key under the new
  // identity.
  ASSERT_EQ(S_OK, OpenVendorRoot(KEY_ALL_ACCESS, &vendor));
  EXPECT_EQ("HKEY_CURRENT_USER\\Identities\\" + id + "\\Software\\Corvix", vendor.name());
  ASSERT_EQ(S_OK, vendor.setDword("kept", 1));
  ASSERT_EQ(S_OK, VendorSettingsPath(&path));
  EXPECT_EQ("Identities\\" + id + "\\Software\\Corvix", path);

  ProfileInfo second;
  // New options for the second call; the checks below show they are ignored once a profile exists.
  options.installRoot = "/elsewhere";
  options.userName = "Other";
  ASSERT_EQ(S_FALSE, InitProfile(options, &second));
  EXPECT_FALSE(second.created);
  EXPECT_EQ(first.identity, second.identity);
  EXPECT_EQ(first.userName, second.userName);
  ASSERT_EQ(S_OK, OpenVendorRoot(KEY_READ, &vendor));
  EXPECT_TRUE(vendor.hasValue("kept"));
  ASSERT_EQ(S_OK, RegKey::Open(RegHive::kLocalMachine, "SOFTWARE\\Microsoft\\Outlook Express",
                               KEY_READ, &key));
  ASSERT_EQ(S_OK, key.queryString("InstallRoot", &s));
  EXPECT_EQ("/opt/quorvale", s);
}

TEST_F(ProfileTest, FindsTheIdentityWhateverTheCaseOfLastUserId) {
  RegKey ids, id;
  RegKey hkcu = RegKey::Root(RegHive::kCurrentUser);
  // Two identities; Last User ID below names the second in lower case.
  ASSERT_EQ(S_OK, hkcu.create("Identities\\{AAAAAAAA-0000-0000-0000-000000000001}", &id));
  ASSERT_EQ(S_OK, hkcu.create("Identities\\{ABCDEF12-0000-0000-0000-000000000002}", &id));
  // Creating the parent that the calls above already made still answers S_OK and gives a handle
  // for setting values.
  ASSERT_EQ(S_OK, hkcu.create("Identities", &ids));
  ASSERT_EQ(S_OK, ids.setString("Last User ID", "{abcdef12-0000-0000-0000-000000000002}"));
  std::string name;
  ASSERT_EQ(S_OK, CurrentIdentity(&name));
  EXPECT_EQ("{ABCDEF12-0000-0000-0000-000000000002}", name);  // the stored spelling
  ProfileInfo info;
  // Empty options still find the existing identity through Last User ID, so no new one is made.
  ASSERT_EQ(S_FALSE, InitProfile({}, &info));
  EXPECT_EQ(name, info.identity);

  // A Last User ID that matches no identity key is reported as not found.
  ASSERT_EQ(S_OK, ids.setString("Last User ID", "{00000000-0000-0000-0000-000000000000}"));
  EXPECT_EQ(E_FILE_NOT_FOUND, CurrentIdentity(&name));
  ASSERT_EQ(S_OK, ids.deleteValue("Last User ID"));
  // With no Last User ID at all, CurrentIdentityPath fails and leaves the out string empty rather
  // than holding the earlier name.
  EXPECT_EQ(E_FILE_NOT_FOUND, CurrentIdentityPath(&name));
  EXPECT_EQ("", name);
}

}  // namespace
}  // namespace qv
