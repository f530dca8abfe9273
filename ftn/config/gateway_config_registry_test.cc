// Loading and saving the configuration through the profile's registry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ftn/config/config_print.h"
#include "ftn/config/gateway_config.h"
#include "ftn/config/hex_id.h"
#include "ftn/config/test_profile.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/profile.h"
#include "platform/reg_file.h"

namespace qv::ftn {
namespace {

// Each test gets a temporary profile; home_ is taken from profile_, which works because members
// initialize in declaration order and profile_ comes first.
class ConfigRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { drives_ = DriveMap::Default(home_); }

  // Makes the profile's identity; answers the Nodeway key's path in .reg form.
  std::string InitIdentity() {
    ProfileInfo info;
    // Without an identity OpenVendorRoot fails, so load falls back to defaults and save writes
    // nothing, as the first test shows.
    EXPECT_TRUE(Succeeded(InitProfile({}, &info)));
    return "HKEY_CURRENT_USER\\Identities\\" + info.identity + "\\Software\\Corvix\\Nodeway";
  }
  void Import(const std::string& utf8) {
    RegImportResult result;
    ASSERT_EQ(Registry::Default()->importText(utf8, &result), S_OK);
    // Each import diagnostic becomes a test failure with its line, so a malformed line in the .reg
    // text is reported instead of silently dropping a key.
    for (const auto& d : result.diagnostics) ADD_FAILURE() << d.line << ": " << d.message;
  }
  RegKey Nodeway() {
    RegKey root, key;
    EXPECT_EQ(OpenVendorRoot(KEY_READ, &root), S_OK);
    root.open(kNodewayKey, KEY_READ, &key);
    return key;
  }
  std::string SubkeyNames(const char* collection) {
    RegKey key;
    std::string names, sub;
    if (Nodeway().open(collection, KEY_READ, &key) != S_OK) return "<none>";
    // Each name is followed by a space, so expected strings end with one.
    for (uint32_t i = 0; key.enumKey(i, &sub) == S_OK; ++i) names += sub + " ";
    return names;
  }

  TempProfile profile_;
  const std::string home_ = profile_.dir();
  DriveMap drives_;
};

TEST_F(ConfigRegistryTest, NoIdentityGivesDefaultsAndSavesNothing) {
  GatewayConfig cfg;
  EXPECT_EQ(cfg.load(), S_FALSE);
  EXPECT_EQ(cfg.codecs.size(), 7u);
  EXPECT_EQ(cfg.transports.size(), 1u);
  EXPECT_EQ(cfg.transports[0].type, kTransportBinkd);
  ASSERT_EQ(cfg.paths.size(), 1u);
  EXPECT_EQ(cfg.paths[0].name, "Default");
  EXPECT_EQ(cfg.paths[0].incoming, "c:\\$Nodeway\\Inbound");
  EXPECT_EQ(cfg.stores.size(), 1u);
  EXPECT_EQ(cfg.purgers[0].daysOld, 10u);
  EXPECT_TRUE(cfg.shemas.empty());
  EXPECT_EQ(cfg.save(), S_FALSE);
  // No HKCU.reg file in the profile directory shows that save touched no registry file.
  EXPECT_FALSE(PathExists(home_ + "/HKCU.reg"));
}

TEST_F(ConfigRegistryTest, SaveAndLoadRoundTrip) {
  InitIdentity();
  GatewayConfig cfg;
  // No Nodeway key exists yet, so load answers S_FALSE but creates the default elements whose IDs
  // the shema below refers to.
  cfg.load();
  Shema& s = cfg.shemas.addNew();
  // A code page 1251 name checks that bytes outside ASCII survive the round trip.
  s.name = ConvertText(kCodePageUtf8, kCodePage1251, "Поинт 102");
  s.point.setFromFtn("Ivan Petrov", "2:5020/1196.102", "fidonet.org");
  s.boss.setFromFtn("Boss", "2:5020/1196", "fidonet.org");
  s.password = "pa\"ss";
  s.codecId = cfg.codecs[2].id;
  s.transportId = cfg.transports[0].id;
  s.pathsId = cfg.paths[0].id;
  s.storeId = cfg.stores[0].id;
  s.scanFlag = 1;
  s.bso = 7;  // a number other than 0 and 1 stays as it is
  Codec& c = cfg.codecs.addNew();
  c.decompressor = "unzip";
  c.magic[5] = {0x9A, 1};
  cfg.stores[0].makeCc = true;
  cfg.purgers[0].daysOld = 1234;
  cfg.showConsole = true;
  Shema& unsaved = cfg.shemas.addNew();
  // SaveCollection skips ID 0, so back has one shema and the listing compares against cfg with
  // this element removed.
  unsaved.id = 0;  // never saved, never found
  ASSERT_EQ(cfg.save(), S_OK);

  GatewayConfig back;
  EXPECT_EQ(back.load(), S_OK);
  EXPECT_EQ(back.shemas.size(), 1u);
  // The lambda drops the unsaved shema at index 1 before cfg is listed; std::ref lets the result
  // bind as the configuration argument.
  EXPECT_EQ(FormatConfig(back, drives_, true), FormatConfig([&] {
              cfg.shemas.remove(1);
              return std::ref(cfg);
            }(), drives_, true));
  // The listing hides the link password unless asked to show it.
  const std::string pass = "    PASS                  ";
  EXPECT_NE(FormatConfig(back, drives_).find(pass + "********\n"), std::string::npos);
  EXPECT_EQ(FormatConfig(back, drives_).find("pa\"ss"), std::string::npos);
  EXPECT_NE(FormatConfig(back, drives_, true).find(pass + "\"pa\"ss\"\n"), std::string::npos);
  back.shemas[0].password.clear();
  EXPECT_NE(FormatConfig(back, drives_).find(pass + "\"\"\n"), std::string::npos)
      << "no password: nothing to hide";
  EXPECT_EQ(back.shemas[0].point.address.point, 102);
  EXPECT_EQ(back.shemas[0].bso, 7u);
  EXPECT_EQ(back.codecs.find(c.id)->magic[5].value, 0x9A);
  // Save deletes the whole tree first, so only s's %08X subkey remains under Shemas.
  EXPECT_EQ(SubkeyNames("Shemas"), FormatId(s.id) + " ");
}

TEST_F(ConfigRegistryTest, BadInputKeepsDefaultsAndLosesNothingElse) {
  const std::string n = InitIdentity();
  // This variable is the one the REG_EXPAND_SZ value below expands.
  setenv("QV_TEST_UNPACK", "-x -y", 1);
  // REG_VERSION here must equal kRegVersion, or load would skip every collection and answer
  // S_FALSE instead of the S_OK asserted below.
  Import("Windows Registry Editor Version 5.00\n\n"
         "[" + n + "]\n\"REG_VERSION\"=dword:00000002\n"
         "[" + n + "\\Codecs]\n\"LASTID\"=dword:00000003\n"
         "[" + n + "\\Codecs\\0000000A]\n\"ID\"=dword:0000000b\n\"NAME\"=\"disagrees\"\n"
         "[" + n + "\\Codecs\\0x0b]\n\"NAME\"=\"eleven\"\n\"TYPE\"=\"1\"\n"
         "\"PATHNAMEDE\"=\"unzip\"\n"
         // "%QV_TEST_UNPACK% %f %p" as REG_EXPAND_SZ
         "\"ARGSDE\"=hex(2):25,00,51,00,56,00,5f,00,54,00,45,00,53,00,54,00,5f,00,55,00,4e,00,"
         "50,00,41,00,43,00,4b,00,25,00,20,00,25,00,66,00,20,00,25,00,70,00,00,00\n"
         "\"FIRSTBYTES\"=hex:50,01,4b\n"
         "[" + n + "\\Codecs\\0000000C]\n\"NAME\"=\"long magic\"\n"
         "\"FIRSTBYTES\"=hex:50,01,4b,01,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,"
         "00,00,00,00,01,01\n"
         "[" + n + "\\Codecs\\Backup]\n\"NAME\"=\"not an element\"\n"
         "[" + n + "\\Codecs\\00000000]\n\"NAME\"=\"zero\"\n"
         "[" + n + "\\Transports\\00000005]\n\"ID\"=dword:00000005\n\"TYPE\"=dword:00000001\n"
         "\"IP\"=dword:00000000\n\"PATHNAME\"=\"binkd\"\n"
         "[" + n + "\\Store\\00000002]\n\"ALLOW_DUPS\"=dword:00000005\n\"ROOT_FOLDER\"=dword:00000001\n"
         "\"DUPS_FOLDER\"=hex(7):41,00,00,00,00,00\n"
         "[" + n + "\\Purger\\00000003]\n\"DAYS_OLD\"=dword:00001388\n\"COMPACT\"=dword:00000007\n"
         "[" + n + "\\Shemas\\00000004]\n\"CODEC_ID\"=dword:00000063\n\"PATHS_ID\"=dword:00000001\n"
         "\"ADDR_BOSS\"=\"\\\"Boss\\\" <Boss@f1196.n5020.z2.fidonet.org>\"\n"
         "\"DEFAULT\"=\"yes\"\n");
  GatewayConfig cfg;
  ASSERT_EQ(cfg.load(), S_OK);

  // 0000000A (ID value 11) is skipped; 0x0b without an ID value is 11.
  // Enumeration order: names compared without regard to case.
  ASSERT_EQ(cfg.codecs.size(), 2u);
  // Case-insensitive order is 00000000, 0000000A, 0000000C, 0x0b, Backup. ID 0 and Backup are
  // rejected and 0000000A disagrees with its ID value, leaving 12 then 11. LASTID 3 is then raised
  // to 12.
  EXPECT_EQ(cfg.codecs[0].id, 12u);
  Codec& eleven = cfg.codecs[1];
  EXPECT_EQ(eleven.id, 11u);
  EXPECT_EQ(eleven.name, "eleven");
  EXPECT_EQ(eleven.type, 0u);                  // REG_SZ where a DWORD belongs
  EXPECT_EQ(eleven.decompressorArgs, "-x -y %f %p");  // expanded
  EXPECT_EQ(FormatMagic(eleven.magic), "none");       // 3 bytes: not taken
  EXPECT_EQ(FormatMagic(cfg.codecs[0].magic), "none");  // 26 bytes: not taken
  // The counter never hands out an ID in use, whatever LASTID says.
  EXPECT_EQ(Counter(Collection::kCodecs).value(), 12u);

  ASSERT_EQ(cfg.transports.size(), 1u);
  // Transports are normalized after loading, which turns the stored IP 0 of this TYPE 1 transport
  // into 1.
  EXPECT_EQ(cfg.transports[0].ip, 1u);  // TYPE 1 is always an IP transport

  StoreOptions& store = cfg.stores[0];
  // ALLOW_DUPS 5 reads as true.
  EXPECT_TRUE(store.allowDups);
  // ROOT_FOLDER stored as a DWORD and DUPS_FOLDER as hex(7) are not strings, so both keep their
  // defaults.
  EXPECT_EQ(store.rootFolder, "$$FTN$$");
  EXPECT_EQ(store.dupsFolder, "$$Duplicates$$");
  // DAYS_OLD 0x1388 reads as 5000; COMPACT 7 reads as true.
  EXPECT_EQ(cfg.purgers[0].daysOld, 5000u);
  EXPECT_TRUE(cfg.purgers[0].compact);
  EXPECT_EQ(cfg.paths[0].name, "Default");  // created: no stored paths array

  ASSERT_EQ(cfg.shemas.size(), 1u);
  Shema& s = cfg.shemas[0];
  // DEFAULT holds a string where a DWORD belongs, so isDefault stays 0.
  EXPECT_EQ(s.isDefault, 0u);
  // The ADDR_BOSS mailbox text is parsed into an FTN address.
  EXPECT_EQ(s.boss.address.node, 1196);
  ShemaTask task = cfg.shemaTask(0);
  EXPECT_EQ(task.codec, nullptr);     // CODEC_ID 0x63 names nothing
  EXPECT_EQ(task.paths, nullptr);     // the created "Default" took another ID
  EXPECT_EQ(task.store, nullptr);     // STORE_ID absent: 0
  EXPECT_EQ(task.purger, &cfg.purgers[0]);

  // The next save writes the current layout only: booleans as 0/1, no stray
  // subkeys, the names "%08X".
  ASSERT_EQ(cfg.save(), S_OK);
  // Save rewrites "0x0b" as 0000000B and drops the rejected and stray subkeys.
  EXPECT_EQ(SubkeyNames("Codecs"), "0000000B 0000000C ");  // listed by name
  uint32_t v = 0;
  RegKey key;
  ASSERT_EQ(Nodeway().open("Store\\00000002", KEY_READ, &key), S_OK);
  EXPECT_EQ(key.queryDword("ALLOW_DUPS", &v), S_OK);
  // A nonzero boolean is written back as 1.
  EXPECT_EQ(v, 1u);
}

// REG_VERSION 1 is not current, so no collection is read: the old Shemas subkey and its LASTID 9
// are ignored. Defaults are built, then Dirs and Store values are read into them by fixed name
// lists, so names outside those lists, such as SAVE_RECEIVED_DECOMP and CC_FOLDER, are dropped.
TEST_F(ConfigRegistryTest, OlderLayoutIsTakenOver) {
  const std::string n = InitIdentity();
  Counter(Collection::kShemas).set(77);
  Import("Windows Registry Editor Version 5.00\n\n"
         "[" + n + "]\n\"REG_VERSION\"=dword:00000001\n"
         "[" + n + "\\Dirs]\n\"DIR_INCOMING\"=\"d:\\\\Fido\\\\In\"\n\"DIR_TEMP\"=\"d:\\\\Fido\\\\Tmp\"\n"
         "\"NOT_CLEAN_INBOUND\"=dword:00000002\n\"SAVE_RECEIVED_DECOMP\"=dword:00000001\n"
         "\"SHOW_CONSOLE\"=dword:00000001\n"
         "[" + n + "\\Store]\n\"ROOT_FOLDER\"=\"Fido\"\n\"ALLOW_DUPS\"=dword:00000001\n"
         "\"CC_FOLDER\"=\"ignored\"\n"
         "[" + n + "\\Shemas]\n\"LASTID\"=dword:00000009\n"
         "[" + n + "\\Shemas\\00000001]\n\"NAME\"=\"old\"\n");
  GatewayConfig cfg;
  EXPECT_EQ(cfg.load(), S_FALSE);
  EXPECT_TRUE(cfg.shemas.empty());
  EXPECT_EQ(Counter(Collection::kShemas).value(), 77u);  // left as it was
  EXPECT_EQ(cfg.codecs.size(), 7u);
  EXPECT_EQ(cfg.transports.size(), 1u);
  ASSERT_EQ(cfg.paths.size(), 1u);
  const PathsArray& p = cfg.paths[0];
  EXPECT_EQ(p.name, "Default");
  EXPECT_EQ(p.incoming, "d:\\Fido\\In");
  EXPECT_EQ(p.temp, "d:\\Fido\\Tmp");
  EXPECT_EQ(p.outgoing, "c:\\$Nodeway\\Outbound");
  // NOT_CLEAN_INBOUND 2 reads as true.
  EXPECT_TRUE(p.notCleanInbound);
  EXPECT_FALSE(p.saveDecompressed);  // not a value of the older layout
  // SHOW_CONSOLE is read from the Dirs key.
  EXPECT_TRUE(cfg.showConsole);
  ASSERT_EQ(cfg.stores.size(), 1u);
  EXPECT_EQ(cfg.stores[0].rootFolder, "Fido");
  EXPECT_TRUE(cfg.stores[0].allowDups);
  EXPECT_EQ(cfg.stores[0].ccFolder, "$$Echomail to Me$$");
  EXPECT_EQ(cfg.purgers.size(), 1u);

  ASSERT_EQ(cfg.save(), S_OK);
  GatewayConfig back;
  // After the save the version is current, so the second load answers S_OK and reads the
  // collections.
  EXPECT_EQ(back.load(), S_OK);
  EXPECT_EQ(FormatConfig(back, drives_, true), FormatConfig(cfg, drives_, true));
  EXPECT_FALSE(Nodeway().hasValue("DIR_INCOMING"));
}

// A caller may group a load and a save with changes of its own.
TEST_F(ConfigRegistryTest, LoadAndSaveInsideACallersTransaction) {
  InitIdentity();
  RegKey root;
  ASSERT_EQ(OpenVendorRoot(KEY_ALL_ACCESS, &root), S_OK);
  {
    RegTransaction outer(root);
    GatewayConfig cfg;
    // load and save each open and commit their own transaction inside outer. Commit rather than a
    // drop is what lets the outer commit succeed.
    cfg.load(root);
    cfg.shemas.addNew().name = "inside";
    ASSERT_EQ(cfg.save(root), S_OK);
    EXPECT_EQ(outer.commit(), S_OK);
  }
  GatewayConfig back;
  EXPECT_EQ(back.load(), S_OK);
  ASSERT_EQ(back.shemas.size(), 1u);
  EXPECT_EQ(back.shemas[0].name, "inside");
}

// A Windows export of a Nodeway tree (with its identity), as regedit writes
// it: UTF-16LE with byte-order mark, CR LF, paths as REG_EXPAND_SZ in hex(2).
TEST_F(ConfigRegistryTest, WindowsExportImportsAndLoadsUnchanged) {
  std::string utf8;
  ASSERT_EQ(ReadWholeFile(std::string(QV_SOURCE_DIR) + "/ftn/config/testdata/nodeway_windows.reg",
                          &utf8), S_OK);
  // The file must hold CR LF line ends, so import is exercised on regedit's line format.
  ASSERT_NE(utf8.find("\r\n"), std::string::npos);
  // The UTF-16LE byte-order mark is prepended, as regedit writes it.
  std::string utf16 = "\xFF\xFE" + ConvertText(kCodePageUtf8, kCodePageUtf16le, utf8);
  // REG_EXPAND_SZ paths in the export refer to FIDO; expanded, they become the C:\FIDO paths
  // checked below.
  setenv("FIDO", "C:\\FIDO", 1);
  Import(utf16);

  GatewayConfig cfg;
  ASSERT_EQ(cfg.load(), S_OK);
  ASSERT_EQ(cfg.codecs.size(), 2u);
  EXPECT_EQ(cfg.codecs[0].compressor, "PKZIP.EXE");
  EXPECT_EQ(FormatMagic(cfg.codecs[0].magic), "50 4B");
  const Codec& rar = cfg.codecs[1];
  EXPECT_EQ(rar.id, 8u);
  EXPECT_EQ(rar.decompressor, "C:\\FIDO\\Util\\UNRAR.EXE");
  EXPECT_EQ(rar.decompressorArgs, "e -y %f %p\\");
  EXPECT_EQ(FormatMagic(rar.magic), "52 61 72 21 1A 07");
  ASSERT_EQ(cfg.transports.size(), 2u);
  EXPECT_EQ(cfg.transports[0].pathName, "C:\\FIDO\\BINKD\\BINKD.EXE");
  EXPECT_EQ(cfg.transports[1].name, ConvertText(kCodePageUtf8, kCodePage1251, "Дозвон"));
  EXPECT_EQ(cfg.transports[1].pathName, "C:\\FIDO\\poll.bat 2:5020/1196");
  EXPECT_EQ(cfg.transports[1].ip, 0u);
  ASSERT_EQ(cfg.shemas.size(), 1u);
  const Shema& s = cfg.shemas[0];
  EXPECT_EQ(s.password, "s3cr\\t");
  EXPECT_EQ(s.accountId, "00000002");
  EXPECT_EQ(s.point.displayName, "Ivan Petrov");
  std::string base;
  EXPECT_EQ(s.bossBaseName(&base), S_OK);
  EXPECT_EQ(base, "2.5020.1196.0");
  ShemaTask t = cfg.shemaTask(0);
  EXPECT_EQ(t.codec, &cfg.codecs[0]);
  EXPECT_EQ(t.transport, &cfg.transports[0]);
  ASSERT_NE(t.paths, nullptr);
  EXPECT_EQ(t.paths->incoming, "C:\\FIDO\\Inbound");
  EXPECT_EQ(t.paths->temp, "C:\\FIDO\\Temp");
  EXPECT_EQ(t.paths->outgoing, "C:\\FIDO\\Outbound");
  EXPECT_TRUE(t.paths->saveReceivedFiles);
  ASSERT_NE(t.store, nullptr);
  EXPECT_TRUE(t.store->makeCc && t.store->ftnTear && t.store->removeSeenBy);
  EXPECT_EQ(t.purger->daysOld, 30u);
  EXPECT_TRUE(cfg.showConsole);
  // The counter reaches at least the highest ID read, here 8.
  EXPECT_EQ(Counter(Collection::kCodecs).value(), 8u);

  // Saved again (texts now REG_SZ), it loads the same.
  const std::string before = FormatConfig(cfg, drives_, true);
  // Texts are now written as REG_SZ with their expanded values, so the reloaded listing must equal
  // the one taken before.
  ASSERT_EQ(cfg.save(), S_OK);
  GatewayConfig back;
  back.load();
  EXPECT_EQ(FormatConfig(back, drives_, true), before);
}

// A process that loads while another saves sees the whole old tree or the
// whole new one.
TEST_F(ConfigRegistryTest, LoadNeverSeesHalfASave) {
  InitIdentity();
  // Each save is tagged: a shema count of 3 or 5, the tag as every password, and the tag's
  // character code as daysOld, so a load mixing two saves breaks at least one check.
  auto make = [](GatewayConfig& cfg, char tag, int count) {
    cfg.shemas.clear();
    for (int i = 0; i < count; ++i) {
      Shema& s = cfg.shemas.addNew();
      s.name = std::string(1, tag) + std::to_string(i);
      s.password = std::string(1, tag);
    }
    cfg.purgers[0].daysOld = tag;
  };
  GatewayConfig base;
  base.load();
  make(base, 'A', 3);
  ASSERT_EQ(base.save(), S_OK);

  // The child alternates between the 'B' and 'A' sets for 60 saves while the parent loads until
  // the child has exited.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    GatewayConfig cfg;
    cfg.load();
    for (int round = 0; round < 60; ++round) {
      make(cfg, round % 2 ? 'A' : 'B', round % 2 ? 3 : 5);
      // _exit ends the forked child without running the test framework's exit handling; status 1
      // reports a failed save.
      if (cfg.save() != S_OK) _exit(1);
    }
    _exit(0);
  }
  int loads = 0, status = 0;
  bool done = false;
  while (!done) {
    // The exit is noted before the load, so one more load runs after the child's last save.
    done = waitpid(child, &status, WNOHANG) == child;
    GatewayConfig cfg;
    cfg.load();
    ++loads;
    // Every save holds at least 3 shemas, so an empty load would mean a partial tree.
    ASSERT_FALSE(cfg.shemas.empty());
    const char tag = cfg.shemas[0].password[0];
    EXPECT_EQ(cfg.shemas.size(), tag == 'A' ? 3u : 5u);
    EXPECT_EQ(cfg.purgers[0].daysOld, static_cast<uint32_t>(tag));
    for (const Shema& s : cfg.shemas) EXPECT_EQ(s.password[0], tag) << s.name;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // More than one load shows the loads overlapped the saves.
  EXPECT_GT(loads, 1);
}

}  // namespace
}  // namespace qv::ftn
