/*
 * Drives SetupSheet through a recording UI port and a drive map whose drive c points into a
 * temporary profile. Each test queues the answers the message boxes should get and checks the
 * texts, captions, buttons and icons the port records. Config edits are made directly on cfg_ or
 * through the sheet, and the results are read back from both. The paths tests create real
 * directories under the mapped drive.
 */
#include "ftn/config/setup_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ftn/config/test_profile.h"

namespace qv::ftn {
namespace {

class SetupSheetTest : public ::testing::Test {
 protected:
  // Every "c:\..." setting in these tests resolves under the profile directory, not the real file
  // system.
  void SetUp() override { drives_.set('c', dir_ + "/drive_c"); }

  TempProfile profile_;
  // Members are initialised in declaration order, so profile_ must come before dir_ and the
  // config, port and drive map before sheet_.
  const std::string dir_ = profile_.dir();
  DriveMap drives_;
  GatewayConfig cfg_;
  RecordingPort ui_;
  SetupSheet sheet_{cfg_, ui_, drives_};
};

TEST_F(SetupSheetTest, CodecsPage) {
  // No codec at all: a question; OK goes on, Cancel stays.
  ui_.answers().push(IDCANCEL);
  EXPECT_FALSE(sheet_.leaveCodecsPage());
  // No answer is queued for this call, and it still goes on, so the port's default answer counts
  // as OK.
  EXPECT_TRUE(sheet_.leaveCodecsPage());
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.boxes[0].text, "There is no codec specified.\r\nDo you want to continue?");
  EXPECT_EQ(ui_.boxes[0].caption, "Nodeway");
  EXPECT_EQ(ui_.boxes[0].buttons, MB_OKCANCEL);
  EXPECT_EQ(ui_.boxes[0].icon, MB_ICONWARNING);
  EXPECT_FALSE(sheet_.hasSomethingToWorkWith(SetupPage::kCodecs));

  // Built-in rows are never tested, though rar, arc and sqz are missing here.
  ui_.boxes.clear();
  ui_.answers().push(IDCANCEL);
  EXPECT_FALSE(sheet_.resetCodecs());
  EXPECT_TRUE(cfg_.codecs.empty());
  EXPECT_TRUE(sheet_.resetCodecs());
  // The built-in table has seven codecs.
  ASSERT_EQ(cfg_.codecs.size(), 7u);
  EXPECT_EQ(ui_.boxes[0].text,
            "This will reset all codecs to program default and your current setting will be "
            "lost.\r\nContinue?");
  EXPECT_EQ(ui_.boxes[0].icon, MB_ICONQUESTION);
  EXPECT_TRUE(sheet_.leaveCodecsPage());

  // A user-defined codec must be complete, then its programs must be found.
  Codec& mine = sheet_.addCodec();
  mine.name = "ZOO";
  ui_.boxes.clear();
  // An empty user-defined codec fails the completeness check before any program lookup.
  EXPECT_FALSE(sheet_.leaveCodecsPage());
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text,
            "Please specify valid path names, command lines and magic (some of first 12 bytes of "
            "archive) for codec 'ZOO'.\r\nOverwise remove this codec.");
  mine.compressor = "zoo";
  mine.compressorArgs = "a %f %p/*";
  mine.decompressor = "c:\\util\\unzoo";
  mine.decompressorArgs = "-x %f %p";
  sheet_.setMagicFields(mine, {"dc", "", "A7", "0xc4", "1fd"});
  // Fields show upper-case hex without a prefix: "0xc4" reads as C4 and "1fd" shows as FD, and the
  // seven fields not given are empty.
  EXPECT_EQ(sheet_.magicFields(mine),
            (std::vector<std::string>{"DC", "", "A7", "C4", "FD", "", "", "", "", "", "", ""}));
  // The fields are complete, but "zoo" is not on PATH and the unzoo file does not exist yet under
  // the mapped drive.
  EXPECT_FALSE(sheet_.leaveCodecsPage());
  EXPECT_EQ(ui_.boxes.back().text,
            "Please specify valid path names for codec 'ZOO'.\r\nOverwise remove this codec.");
  // Programs found on PATH and through the drive map.
  std::filesystem::create_directories(dir_ + "/drive_c/util");
  // The copy gives the mapped decompressor path an executable file to find.
  std::filesystem::copy_file("/bin/true", dir_ + "/drive_c/util/unzoo");
  mine.compressor = "true";
  // "true" is a bare name found on PATH, so both programs are now found.
  EXPECT_TRUE(sheet_.leaveCodecsPage());
}

TEST_F(SetupSheetTest, ResetCodecsLeavesShemaReferencesDangling) {
  const uint32_t oldId = sheet_.addCodec().id;
  Shema& s = sheet_.addShema();
  s.codecId = oldId;
  EXPECT_TRUE(sheet_.resetCodecs());
  // The reset leaves the shema's CODEC_ID as it was, so it now names no codec and the shema's task
  // has no codec.
  EXPECT_EQ(s.codecId, oldId);
  EXPECT_EQ(cfg_.codecs.find(s.codecId), nullptr);
  EXPECT_EQ(cfg_.shemaTask(0).codec, nullptr);
  EXPECT_GT(cfg_.codecs[0].id, s.codecId);  // new IDs from the counter
}

TEST_F(SetupSheetTest, TransportsPage) {
  ui_.answers().push(IDCANCEL);
  EXPECT_FALSE(sheet_.leaveTransportsPage());
  EXPECT_EQ(ui_.boxes.back().text, "There is no transport specified.\r\nDo you want to continue?");

  // No answer is queued, so the default answer lets the reset go ahead.
  EXPECT_TRUE(sheet_.resetTransports());
  EXPECT_EQ(ui_.boxes.back().text,
            "This will reset all transport to program default and your current setting will be "
            "lost.\r\nContinue?");
  ASSERT_EQ(cfg_.transports.size(), 1u);
  Transport& binkd = cfg_.transports[0];
  EXPECT_EQ(binkd.name, "BINKD");
  EXPECT_EQ(binkd.type, kTransportBinkd);
  EXPECT_STREQ(SetupSheet::programLabel(binkd), "BindD Full Path Name:");
  // The BINKD transport's IP switch stays 1 and it cannot be deleted.
  EXPECT_FALSE(SetupSheet::setTransportIp(binkd, false));
  EXPECT_EQ(binkd.ip, 1u);
  EXPECT_FALSE(sheet_.deleteTransport(0));
  binkd.pathName = "c:\\binkd\\binkd.exe";  // not tested, though missing
  EXPECT_TRUE(sheet_.leaveTransportsPage());

  Transport& cmd = sheet_.addTransport();
  EXPECT_EQ(cmd.type, kTransportCommand);
  EXPECT_STREQ(SetupSheet::programLabel(cmd), "Command line or batch file:");
  EXPECT_TRUE(SetupSheet::setTransportIp(cmd, false));
  EXPECT_EQ(cmd.ip, 0u);
  // A new command transport has no command line yet, so leaving fails.
  EXPECT_FALSE(sheet_.leaveTransportsPage());
  EXPECT_EQ(ui_.boxes.back().text,
            "Please specify valid command line for transport 'New FTN transport'.\r\nOverwise "
            "remove this transport.");
  cmd.pathName = "poll.sh 2:5020/1196";  // a command line, run as written
  EXPECT_TRUE(sheet_.leaveTransportsPage());
  // Index 1 is the command transport; it can be deleted, unlike BINKD at index 0.
  EXPECT_TRUE(sheet_.deleteTransport(1));
}

TEST_F(SetupSheetTest, ShemaNamesDefaultsAndReferences) {
  Shema& a = sheet_.addShema();
  Shema& b = sheet_.addShema();
  // Renaming b to "(1)" in other case makes that name taken, so c gets "(2)".
  b.name = "new ftn shema (1)";
  Shema& c = sheet_.addShema();
  EXPECT_EQ(a.name, "New FTN Shema");
  EXPECT_EQ(c.name, "New FTN Shema (2)");
  // Only the first shema added to the empty list became the default.
  EXPECT_EQ(a.isDefault, 1u);
  EXPECT_EQ(b.isDefault, 0u);
  sheet_.setDefaultShema(c);
  EXPECT_EQ(cfg_.defaultShemaCandidate(), &c);

  EXPECT_TRUE(sheet_.renameShema(b, " \t Boss link\r\n"));
  EXPECT_EQ(b.name, "Boss link");
  EXPECT_FALSE(sheet_.renameShema(c, "BOSS LINK"));
  // Both refusals beep: a name another shema has in other case, and a name that trims to nothing.
  EXPECT_FALSE(sheet_.renameShema(c, " \x07"));
  EXPECT_EQ(c.name, "New FTN Shema (2)");
  EXPECT_EQ(ui_.beeps, 2);
  EXPECT_TRUE(sheet_.renameShema(b, "boss LINK"));  // its own name in other case

  cfg_.paths.add(MakeDefaultPathsArray());
  cfg_.stores.add(MakeDefaultStoreOptions());
  // An ID that names no paths array; the stores IDs of all shemas name nothing yet either.
  a.pathsId = 0x4242;
  sheet_.showShemasPage();
  for (const Shema& s : cfg_.shemas) {
    EXPECT_EQ(s.pathsId, cfg_.paths[0].id);
    EXPECT_EQ(s.storeId, cfg_.stores[0].id);
  }
  auto codecs = sheet_.codecChoices();
  // With no codecs only the "<no compression>" entry is left.
  ASSERT_EQ(codecs.size(), 1u);
  EXPECT_EQ(codecs[0].id, 0u);
  EXPECT_EQ(codecs[0].name, "<no compression>");
  EXPECT_EQ(sheet_.transportChoices().back().name, "<manual>");
  EXPECT_EQ(sheet_.pathsChoices().size(), 1u);

  // A point with no address shows this placeholder.
  EXPECT_EQ(SetupSheet::displayText(a.point), "You MUST assign valid fidonet address!");
  a.point.setFromFtn("Ivan Petrov", "2:5020/1196.102", "fidonet.org");
  EXPECT_EQ(SetupSheet::displayText(a.point),
            "\"Ivan Petrov\" <Ivan Petrov@p102.f1196.n5020.z2.fidonet.org>");
}

TEST_F(SetupSheetTest, PathsStoreAndPurgerPages) {
  EXPECT_EQ(sheet_.pathProblems(), std::vector<std::string>{"no paths array"});
  PathsArray& p = cfg_.paths.add(MakeDefaultPathsArray());
  p.temp.clear();
  auto problems = sheet_.pathProblems();
  // Four directories do not exist yet and the temp setting is empty.
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_EQ(problems[0], "DIR_INCOMING 'c:\\$Nodeway\\Inbound' does not exist");
  EXPECT_EQ(problems[1], "DIR_TEMP is empty");
  EXPECT_FALSE(sheet_.leavePage(SetupPage::kPaths));
  p.temp = "c:\\$Nodeway\\Temp";
  EXPECT_EQ(sheet_.verifyPaths(), S_OK);
  EXPECT_TRUE(sheet_.pathProblems().empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/drive_c/$Nodeway/Inbound/GoodPacks"));
  // Creating the directories leaves no FTNCREATE.DIR file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/drive_c/$Nodeway/Inbound/FTNCREATE.DIR"));
  EXPECT_TRUE(sheet_.leavePage(SetupPage::kPaths));
  p.outgoing = "q:\\Outbound";  // a drive that is not mapped
  // An unmapped drive is reported like a missing directory.
  EXPECT_EQ(sheet_.pathProblems(), std::vector<std::string>{"DIR_OUTGOING 'q:\\Outbound' does not exist"});

  StoreOptions& s = cfg_.stores.add(MakeDefaultStoreOptions());
  EXPECT_TRUE(sheet_.storeProblems().empty());
  s.dupsFolder.clear();
  s.ccFolder.clear();
  // With the defaults, duplicates are not allowed and carbon copies are off, so only the
  // duplicates folder is missing.
  EXPECT_EQ(sheet_.storeProblems(), std::vector<std::string>{"DUPS_FOLDER"});
  s.allowDups = true;
  s.makeCc = true;
  EXPECT_FALSE(SetupSheet::dupsFolderEditable(s));
  EXPECT_TRUE(SetupSheet::ccFolderEditable(s));
  // Turning both switches flips which folder is needed.
  EXPECT_EQ(sheet_.storeProblems(), std::vector<std::string>{"CC_FOLDER"});
  EXPECT_FALSE(sheet_.leavePage(SetupPage::kStore));

  EXPECT_FALSE(sheet_.hasSomethingToWorkWith(SetupPage::kPurger));
  cfg_.purgers.add(MakeDefaultPurgerOptions());
  // The purger page has no checks of its own; an element in the list is enough.
  EXPECT_TRUE(sheet_.leavePage(SetupPage::kPurger));
  EXPECT_EQ(SetupSheet::clampDays(0), 1u);
  EXPECT_EQ(SetupSheet::clampDays(1001), 1000u);
  EXPECT_EQ(SetupSheet::clampDays(10), 10u);
  EXPECT_STREQ(SetupPageTitle(SetupPage::kShemas), "Link Setup");
}

}  // namespace
}  // namespace qv::ftn
