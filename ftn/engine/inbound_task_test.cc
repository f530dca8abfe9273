#include "ftn/engine/inbound_task.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "ftn/core/dupe_key.h"
#include "ftn/engine/inbound_test_support.h"
#include "host/client/header_scan.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

// The names of the regular files of a directory.
Names FilesIn(const std::string& dir) {
  Names names;
  std::error_code ec;
  // The error_code overload turns a missing directory into an empty set instead of an exception,
  // which the vanishing-inbound case needs.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) names.insert(e.path().filename());
  return names;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A purger stand-in that counts the stops it is asked for.
struct CountingPurger : PurgeHook {
  // Stops are counted because the task must stop the purger before each packet is stored; the
  // first test expects three for three packets.
  HRESULT stopPurge() override {
    ++stops;
    return S_OK;
  }
  HRESULT startAutomaticPurge(contract::WindowHandle, contract::IQVBrowser*, ProgressSink*,
                              client::Store*) override {
    ++starts;
    return S_OK;
  }
  int stops = 0, starts = 0;
};

class InboundTaskTest : public ::testing::Test {
 protected:
  // GMime must be initialised once before any message is parsed or written.
  static void SetUpTestSuite() { g_mime_init(); }
  void SetUp() override {
    gw = std::make_unique<TestGateway>(dir.path());
    fs::create_directories(gw->incoming());
    fs::create_directories(dir / "stage");
    // The store outlives the Runs of a test, so the messages stored by one Run are what a later
    // Run finds as duplicates.
    ASSERT_EQ(client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store), S_OK);
  }

  // Runs the task of the test shema in a pass of its own (a fresh duplicate
  // cache each time, as each pass of the thread has).
  HRESULT Run() {
    // A Tosser made fresh for each Run, so nothing it caches carries over between passes.
    Tosser tosser(store.get(), &port);
    InboundPass pass;
    pass.store = store.get();
    pass.tosser = &tosser;
    pass.progress = &port;
    pass.drives = DriveMap::Default(dir.path());
    pass.logDir = dir / "Logs";
    pass.purger = &purger;
    pass.stop = &stop;
    HRESULT hr = RunInboundTask(gw->cfg.shemaTask(0), &pass);
    // Copied out because the pass, and its counts, end with this method.
    counts = pass.counts;
    return hr;
  }

  // A zip bundle in the inbound holding the packets (name → messages).
  std::string ZipBundle(const std::string& name,
                        const std::vector<std::pair<std::string, std::vector<TestMessage>>>& packets,
                        const std::string& where = "in") {
    // -j stores the packets without their directories, so unpacking puts them straight into
    // DIR_TEMP.
    std::vector<std::string> words = {"zip", "-q", "-j", dir / "stage/b.zip"};
    for (const auto& [p, messages] : packets) {
      EXPECT_EQ(WriteTestPacket(dir / ("stage/" + p), messages), S_OK);
      words.push_back(dir / ("stage/" + p));
    }
    ::unlink((dir / "stage/b.zip").c_str());
    EXPECT_EQ(RunInDir(dir.path(), words), 0);
    // The bundle's bytes go into the inbound under the given name, such as 0000fff1.mo0.
    return dir.write(where + "/" + name, FileText(dir / "stage/b.zip"));
  }

  // The messages of folder ROOT/name, as their X-FTN-MSGID values ("-" for
  // none); {"<none>"} when the folder does not exist.
  std::vector<std::string> Folder(const std::string& name, const std::string& root = "$$FTN$$") {
    uint32_t rootId = 0, id = 0;
    if (store->findFolder(client::kLocalFoldersId, root, &rootId) != S_OK ||
        store->findFolder(rootId, name, &id) != S_OK)
      return {"<none>"};
    std::unique_ptr<client::Folder> f;
    EXPECT_EQ(store->openFolder(id, &f), S_OK);
    std::vector<client::MessageInfo> rows;
    f->rows(&rows);
    std::vector<std::string> out;
    for (const auto& r : rows) {
      std::string text, msgid;
      f->readMessage(r.id, &text);
      // "-" marks a message without MSGID, as the duplicate checks expect.
      out.push_back(client::FindRawHeader(text, "X-FTN-MSGID", &msgid) ? msgid : "-");
    }
    return out;
  }
  size_t Count(const std::string& name) {
    std::vector<std::string> m = Folder(name);
    return m == std::vector<std::string>{"<none>"} ? 0 : m.size();
  }

  ScratchDir dir;
  std::unique_ptr<TestGateway> gw;
  std::unique_ptr<client::Store> store;
  RecordingPort port;
  CountingPurger purger;
  StopEvent stop;
  ReceiveCounts counts;
};

TEST_F(InboundTaskTest, BundleAndBarePacketAreStoredAndLeaveTheInbound) {
  ZipBundle("0000fff1.mo0", {{"aaaa0001.pkt", TestEchomail("RU.TEST", 3)},
                             {"aaaa0002.pkt", TestEchomail("SU.OTHER", 2)}});
  TestMessage net;
  net.msgid = "2:5020/42 00000abc";
  net.to = "Ivan Petrov";
  // The bare packet holds one netmail and one echomail for area ru.test, written in lower case.
  ASSERT_EQ(WriteTestPacket(dir / "in/00000009.pkt", {net, TestEchomail("ru.test", 1, 100)[0]}),
            S_OK);

  ASSERT_EQ(Run(), S_OK);
  // Three messages from the bundle plus one from the bare packet, all in one folder whatever the
  // case of the area name.
  EXPECT_EQ(Count("ru.test"), 4u) << "areas are matched without regard to case";
  EXPECT_EQ(Count("SU.OTHER"), 2u);
  EXPECT_EQ(Folder("$$Netmail$$"), std::vector<std::string>{"2:5020/42 00000abc"});
  EXPECT_EQ(FilesIn(gw->incoming()), Names{});
  EXPECT_EQ(FilesIn(gw->bad()), Names{});
  EXPECT_EQ(FilesIn(gw->good()), Names{}) << "SAVE_RECEIVED is off";
  EXPECT_EQ(FilesIn(gw->temp()), Names{});
  // Two packets from the bundle plus the bare packet.
  EXPECT_EQ(counts.packetsReceived, 3u);
  // 3 + 2 echomail from the bundle, plus 1 netmail and 1 echomail from the bare packet, gives 7.
  EXPECT_EQ(counts.messagesStored, 7u);
  EXPECT_EQ(purger.stops, 3) << "the purger is stopped before each packet";
  EXPECT_TRUE(port.errors.empty()) << port.errors[0];

  // The lines of the bare packet, which comes first in name order.
  std::vector<std::string> want = {"Decompessed:",
                                   "00000009.pkt",
                                   "Loaded:",
                                   "00000009.PKT",
                                   "2:5020/1234 >> 2:5020/1234.5 - 2 message(s)",
                                   "-- 'NETMAIL'  5020/42 >> 5020/1234",
                                   "-- 'ru.test'  5020/42 >> 5020/1234",
                                   ">> Packets received: 1; skipped: 0; failed: 0",
                                   "Codec:",
                                   "ZIP",
                                   "Decompessed:",
                                   "0000fff1.mo0",
                                   "Loaded:",
                                   "aaaa0001.pkt"};
  // The bare packet comes first: its name and the bundle's first differ at the fifth character,
  // '0' against 'f'.
  ASSERT_GE(port.lines.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(port.lines.begin(), port.lines.begin() + want.size()), want);
  // The last line is the bundle's own summary, for its two packets.
  EXPECT_EQ(port.lines.back(), ">> Packets received: 2; skipped: 0; failed: 0");
}

TEST_F(InboundTaskTest, TheSameMessagesAgainAreDuplicates) {
  std::vector<TestMessage> messages = TestEchomail("RU.TEST", 3);
  TestMessage noMsgid;
  noMsgid.area = "RU.TEST";
  messages.push_back(noMsgid);
  // Each call writes the same bundle again, so every message it holds is already in the store
  // after the first Run.
  auto bundle = [&] { ZipBundle("0000fff1.we0", {{"aaaa0001.pkt", messages}}); };

  bundle();
  ASSERT_EQ(Run(), S_OK);
  bundle();
  ASSERT_EQ(Run(), S_OK);
  // 3 stored with MSGID plus 1 without; on the second run all four go to duplicates, the one
  // without MSGID found by its contents.
  EXPECT_EQ(Count("RU.TEST"), 4u) << "a message without MSGID is found by its contents";
  EXPECT_EQ(Folder("$$Duplicates$$"),
            (std::vector<std::string>{"2:5020/42 00000001", "2:5020/42 00000002",
                                      "2:5020/42 00000003", "-"}));
  EXPECT_EQ(counts.messagesDuplicate, 4u);

  // Twice in one packet: the second copy is a duplicate already.
  ZipBundle("0000fff2.we0", {{"b.pkt", {TestEchomail("NEW.AREA", 1)[0], TestEchomail("NEW.AREA", 1)[0]}}});
  // The first copy is stored and the second is already a duplicate within the same packet:
  // duplicates 4 + 1 = 5.
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Count("NEW.AREA"), 1u);
  EXPECT_EQ(Count("$$Duplicates$$"), 5u);

  // MSGIDs with blanks after the kludge's colon: the key of a stored copy,
  // read back in a later pass, must be the key the tosser computes.
  std::vector<TestMessage> spaced = TestEchomail("SPACED", 2);
  // A blank, and then a tab and a blank, before the MSGID value. The second packet must still find
  // both as duplicates.
  spaced[0].msgid = " " + spaced[0].msgid;
  spaced[1].msgid = "\t " + spaced[1].msgid;
  for (const char* name : {"c1.pkt", "c2.pkt"}) {
    ZipBundle("0000fff3.we0", {{name, spaced}});
    ASSERT_EQ(Run(), S_OK);
  }
  EXPECT_EQ(Count("SPACED"), 2u);
  // c1.pkt stores 2 and the 2 of c2.pkt are duplicates: 5 + 2 = 7.
  EXPECT_EQ(Count("$$Duplicates$$"), 7u);

  // Without MSGID, messages that differ in any of area, names, subject,
  // date or text are not duplicates of each other.
  std::vector<TestMessage> alike(4, noMsgid);
  // Copy 0 equals the earlier message without MSGID and is a duplicate; copies 1 to 3 each differ
  // in one field and are stored.
  alike[1].from = "Other Sender";
  alike[2].subject = "Other subject";
  alike[3].body = "Other text\r";
  ZipBundle("0000fff4.we0", {{"d.pkt", alike}});
  ASSERT_EQ(Run(), S_OK);
  // 4 + 3 new messages in RU.TEST is 7, and duplicates grow by copy 0 alone: 7 + 1 = 8.
  EXPECT_EQ(Count("RU.TEST"), 7u);
  EXPECT_EQ(Count("$$Duplicates$$"), 8u);

  // With duplicates allowed, the four messages of the first bundle are stored once more (7 + 4 =
  // 11), and nothing goes to the duplicates folder.
  gw->store->allowDups = true;
  bundle();
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Count("RU.TEST"), 11u);
  EXPECT_EQ(Count("$$Duplicates$$"), 8u);
}

// Packets that crashwrite (Debian package crashmail) writes as a boss's
// tosser would: echomail without MSGID, with the link's packet password.
TEST_F(InboundTaskTest, CrashwritePacketsWithoutMsgidAndWithPasswords) {
  std::string program;
  if (FindProgram("crashwrite", &program) != S_OK)
    GTEST_SKIP() << "crashwrite (Debian package crashmail) is not installed";
  // The shema's password Secret must accept the packet's SECRET below, since case is not compared.
  gw->shema->password = "Secret";
  dir.write("stage/text.txt", "Hello, All!\rNo MSGID in here.\r");
  auto crashwrite = [&](const std::string& out, const std::string& password) {
    fs::create_directories(dir / out);
    ASSERT_EQ(RunInDir(dir.path(),
                       {"crashwrite", "DIR", dir / out, "FROMNAME", "Boss Node", "FROMADDR",
                        "2:5020/1234", "TONAME", "All", "SUBJECT", "No MSGID", "AREA", "SU.GENERAL",
                        "TEXT", dir / "stage/text.txt", "NOMSGID", "PKTFROMADDR", "2:5020/1234",
                        "PKTTOADDR", "2:5020/1234.5", "PASSWORD", password}),
              0);
  };
  crashwrite("cw1", "SECRET");
  // Run through sh so that *.pkt is expanded to the single packet crashwrite wrote.
  ASSERT_EQ(RunInDir(dir / "cw1", {"sh", "-c", "zip -q ../stage/cw.zip *.pkt"}), 0);
  // The same bundle twice: its message has no MSGID, so the second copy is found by its contents.
  for (int i = 0; i < 2; ++i) {
    dir.write("in/0000fff1.th0", FileText(dir / "stage/cw.zip"));
    ASSERT_EQ(Run(), S_OK);
  }
  EXPECT_EQ(Folder("SU.GENERAL"), std::vector<std::string>{"-"});
  EXPECT_EQ(Count("$$Duplicates$$"), 1u) << "the bundle received twice stores its message once";
  EXPECT_EQ(FilesIn(gw->bad()), Names{});
  EXPECT_TRUE(port.errors.empty()) << port.errors[0];

  // A packet with a password that is not the link's.
  crashwrite("cw2", "wrong");
  std::vector<std::string> packets;
  for (const auto& e : fs::directory_iterator(dir / "cw2")) packets.push_back(e.path().filename());
  ASSERT_EQ(packets.size(), 1u);
  fs::copy_file(dir / ("cw2/" + packets[0]), dir / ("in/" + packets[0]));
  ASSERT_EQ(Run(), S_OK);
  // A bare packet is itself the received file, so it goes to DIR_BAD under its inbound name.
  EXPECT_EQ(FilesIn(gw->bad()), Names{packets[0]});
  EXPECT_EQ(Count("SU.GENERAL"), 1u);
  // The error line gives the packet's name with .PKT in upper case, whatever case the file's
  // extension has.
  EXPECT_EQ(port.errors.back(), "Wrong packet password from 2:5020/1234:\r\n'" +
                                    WithoutExtension(packets[0]) + ".PKT'.");
}

TEST_F(InboundTaskTest, AreasNamedLikeTheGatewaysFoldersGetFoldersOfTheirOwn) {
  gw->store->makeCc = true;
  struct Case {
    const char* area;
    const char* folder;
  } cases[] = {
      {"$$NETMAIL$$", "$$NETMAIL$$ (area)"},
      {"$$duplicates$$", "$$duplicates$$ (area)"},
      {"$$Echomail to Me$$", "$$Echomail to Me$$ (area)"},
      {"$$ftn$$", "$$ftn$$ (area)"},
  };
  std::vector<TestMessage> messages;
  int serial = 0;
  // Serials 1 to 4, which the loop below formats back into the MSGIDs it expects.
  for (const Case& c : cases) messages.push_back(TestEchomail(c.area, 1, ++serial)[0]);
  TestMessage net;
  net.msgid = "2:5020/42 0000abcd";
  messages.push_back(net);
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", messages), S_OK);
  ASSERT_EQ(Run(), S_OK);
  serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    char id[32];
    // %08x gives the MSGID that TestEchomail made for the serial; serial 1 gives 2:5020/42
    // 00000001.
    std::snprintf(id, sizeof id, "2:5020/42 %08x", ++serial);
    EXPECT_EQ(Folder(c.folder), std::vector<std::string>{id});
  }
  // Real netmail still goes to the gateway's own folder, not to the area named $$NETMAIL$$.
  EXPECT_EQ(Folder("$$Netmail$$"), std::vector<std::string>{"2:5020/42 0000abcd"});
  EXPECT_EQ(Count("$$Duplicates$$"), 0u);
  EXPECT_EQ(Count("$$Echomail to Me$$"), 0u);
  EXPECT_TRUE(port.errors.empty()) << port.errors[0];
  EXPECT_TRUE(Has(port.lines, "-- '$$NETMAIL$$ (area)'  5020/42 >> 5020/1234"));
}

TEST_F(InboundTaskTest, ABlankAreaNameIsAnErrorNotNetmail) {
  TestMessage blank = TestEchomail(" ", 1, 7)[0];
  // Node 77 is what identifies the refused message in the error line, 5020/77.
  blank.origNode = 77;
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", {TestEchomail("A", 1)[0], blank}), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Count("A"), 1u);
  EXPECT_EQ(Count("$$Netmail$$"), 0u);
  EXPECT_EQ(port.errors, (std::vector<std::string>{
                             "Blank area name: message 5020/77 >> 5020/1234 not stored.",
                             "1 message(s) not stored; the packet is kept:\r\n'00000001.PKT'."}));
  // The last packet was stored, so the refused packet is copied from DIR_TEMP under its working
  // name with .PKT, and the received file leaves the inbound.
  EXPECT_EQ(FilesIn(gw->bad()), Names{"00000001.PKT"}) << "the message is not lost";
  EXPECT_EQ(FilesIn(gw->incoming()), Names{});
  EXPECT_EQ(counts.packetsReceived, 1u);

  // Alone in its packet: nothing stored, the packet is skipped.
  fs::remove_all(gw->bad());
  port.errors.clear();
  ASSERT_EQ(WriteTestPacket(dir / "in/00000002.pkt", {blank}), S_OK);
  ASSERT_EQ(Run(), S_OK);
  // The only packet was skipped, so the outcome is kSkipped and the received file itself goes to
  // DIR_BAD under its inbound name; no separate copy is made from DIR_TEMP.
  EXPECT_EQ(FilesIn(gw->bad()), Names{"00000002.pkt"});
  EXPECT_EQ(counts.packetsSkipped, 1u);
  EXPECT_EQ(Count("$$Netmail$$"), 0u);
}

TEST_F(InboundTaskTest, EchomailToTheUserIsCopiedWithMakeCc) {
  std::vector<TestMessage> messages = TestEchomail("RU.TEST", 2);
  // Only this message is addressed to the user, so only it gets a copy in $$Echomail to Me$$.
  messages[0].to = "Ivan Petrov";
  gw->store->makeCc = true;
  ZipBundle("0000fff1.fr0", {{"a.pkt", messages}});
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Count("RU.TEST"), 2u);
  EXPECT_EQ(Folder("$$Echomail to Me$$"), std::vector<std::string>{"2:5020/42 00000001"});
}

TEST_F(InboundTaskTest, WhatIsKeptOfReceivedFiles) {
  const Names bundle = {"0000fff1.mo0"}, packet = {"aaaa0001.pkt"}, none;
  struct Case {
    bool save, decompressed, notClean;
    Names inbound, good;
  } cases[] = {
      {false, false, false, none, none},
      {true, false, false, none, bundle},
      {true, true, false, none, packet},
      {false, false, true, bundle, none},
      {true, false, true, bundle, bundle},
  };
  // save off keeps nothing. SAVE_RECEIVED alone copies the bundle to the good directory; with
  // saveDecompressed it copies the packet instead. NOT_CLEAN_INBOUND leaves the bundle in the
  // inbound.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.save) + std::to_string(c.decompressed) + std::to_string(c.notClean));
    fs::remove_all(gw->good());
    gw->paths->saveReceivedFiles = c.save;
    gw->paths->saveDecompressed = c.decompressed;
    gw->paths->notCleanInbound = c.notClean;
    ZipBundle("0000fff1.mo0", {{"aaaa0001.pkt", TestEchomail("A", 1)}});
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(FilesIn(gw->incoming()), c.inbound);
    EXPECT_EQ(FilesIn(gw->good()), c.good);
    EXPECT_EQ(FilesIn(gw->bad()), Names{});
    // Removes the bundle that the NOT_CLEAN_INBOUND cases left, so the next case starts with an
    // empty inbound.
    fs::remove(gw->incoming() + "/0000fff1.mo0");
  }
}

TEST_F(InboundTaskTest, BadFilesGoToBadPacks) {
  // Name order: the skipped files do not stop the directory; the error does,
  // and the files after it wait for a later pass.
  dir.write("in/a_tiny.zip", "PK\x03\x04!");
  // No codec knows these bytes, so the file goes to DIR_BAD with an error line; the directory goes
  // on.
  dir.write("in/b_unknown.bin", "this is no archive any codec knows");
  dir.write("in/c_empty", "");
  ZipBundle("d_good.zip", {{"ok.pkt", TestEchomail("A", 1)}});
  dir.write("stage/readme.txt", "no packet in here\n");
  ASSERT_EQ(RunInDir(dir / "stage", {"zip", "-q", "e.zip", "readme.txt"}), 0);
  // Unpacks to no packet: ">> No packets found." makes the outcome kError. The file goes to
  // DIR_BAD and the rest of the directory waits.
  dir.write("in/e_nothing.zip", FileText(dir / "stage/e.zip"));  // unpacks to no packet
  ZipBundle("f_later.zip", {{"later.pkt", TestEchomail("A", 1, 50)}});

  ASSERT_EQ(Run(), S_OK) << "file-level failures do not fail the task";
  EXPECT_EQ(FilesIn(gw->bad()),
            (Names{"a_tiny.zip", "b_unknown.bin", "c_empty", "e_nothing.zip"}));
  EXPECT_EQ(FilesIn(gw->incoming()), Names{"f_later.zip"});
  // The bundle's readme.txt is removed from DIR_TEMP together with the bundle.
  EXPECT_EQ(FilesIn(gw->temp()), Names{}) << "the bundle's readme.txt left with it";
  EXPECT_EQ(Count("A"), 1u);
  EXPECT_TRUE(Has(port.lines, ">> No packets found."));
  EXPECT_TRUE(Has(port.errors, "No valid codecs found for archive:\r\n'" + gw->incoming() +
                                   "/b_unknown.bin'."));
  EXPECT_TRUE(Has(port.errors, "Empty file:\r\n'" + gw->incoming() + "/c_empty'."));

  // The second pass takes f_later.zip, which the error stopped in the first pass.
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(FilesIn(gw->incoming()), Names{});
  EXPECT_EQ(Count("A"), 2u);

  // An empty file that another program still holds stays for a later pass.
  dir.write("in/growing.pkt", "");
  int fd = ::open((dir / "in/growing.pkt").c_str(), O_RDONLY);
  // While another holder has an exclusive flock on it, the empty file stays in the inbound instead
  // of going to DIR_BAD.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(FilesIn(gw->incoming()), Names{"growing.pkt"});
  ::close(fd);
}

TEST_F(InboundTaskTest, DamagedPacketsFailAndAreKept) {
  // The comma expression writes an empty packet and then reads its bytes back.
  std::string garbage = FileText((WriteTestPacket(dir / "stage/g.pkt", {}), dir / "stage/g.pkt"));
  garbage.resize(kPacketHeaderSize);
  garbage += "garbage after the header";
  dir.write("in/00000001.pkt", garbage);
  ASSERT_EQ(WriteTestPacket(dir / "stage/t.pkt", TestEchomail("CUT", 3)), S_OK);
  std::string cut = FileText(dir / "stage/t.pkt");
  // Cutting 30 bytes loses the end of the last message. The first two messages are still stored,
  // but the packet fails because it does not end cleanly.
  cut.resize(cut.size() - 30);  // the last message loses its end
  dir.write("in/00000002.pkt", cut);
  // Fewer bytes than a packet header.
  dir.write("in/00000003.pkt", "short");

  // 00000001.pkt fails, and a failed packet stops its directory.
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(Has(port.errors, "Failed receive packet:\r\n'00000001.PKT'."));
  // The first bad packet stops the directory; the next passes take the rest.
  ASSERT_EQ(Run(), S_OK);
  // Each further Run handles one more damaged packet, since each failure stops the directory
  // again.
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(FilesIn(gw->incoming()), Names{});
  EXPECT_EQ(FilesIn(gw->bad()), (Names{"00000001.pkt", "00000002.pkt", "00000003.pkt"}))
      << "each packet once";
  EXPECT_EQ(Count("CUT"), 2u) << "the complete messages of a cut packet are stored";
  // The counts are those of the last Run, which handled only 00000003.pkt.
  EXPECT_EQ(counts.packetsFailed, 1u);
}

TEST_F(InboundTaskTest, ARefusedPacketOfABundleIsKeptOnce) {
  std::string garbage = FileText((WriteTestPacket(dir / "stage/g.pkt", {}), dir / "stage/g.pkt"));
  garbage.resize(kPacketHeaderSize);
  garbage += "garbage after the header";
  struct Case {
    // a_bad.pkt sorts before m_good.pkt and z_bad.pkt after it, which decides whether the last
    // packet of the bundle was stored.
    const char* first;  // name order: the first packet of the bundle is...
    Names bad;
  } cases[] = {
      // ...refused, the last one stored: the bundle goes, the refused packet is kept.
      {"a_bad.pkt", Names{"a_bad.pkt"}},
      // ...stored, the last one refused: the bundle, holding both, is kept.
      {"z_bad.pkt", Names{"0000fff1.su0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    fs::remove_all(gw->bad());
    fs::remove_all(dir / "stage");
    fs::create_directories(dir / "stage");
    dir.write("stage/" + std::string(c.first), garbage);
    ASSERT_EQ(WriteTestPacket(dir / "stage/m_good.pkt", TestEchomail("A", 1)), S_OK);
    ASSERT_EQ(RunInDir(dir / "stage", {"zip", "-q", "b.zip", c.first, "m_good.pkt"}), 0);
    dir.write("in/0000fff1.su0", FileText(dir / "stage/b.zip"));
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(FilesIn(gw->bad()), c.bad);
    EXPECT_EQ(FilesIn(gw->incoming()), Names{});
    EXPECT_EQ(FilesIn(gw->temp()), Names{});
  }
}

TEST_F(InboundTaskTest, APacketWithAnotherPasswordThanItsLinksGoesToBadPacks) {
  struct Case {
    const char* pass;    // the shema's PASS
    const char* packet;  // the packet's password
    bool stored;
  } cases[] = {
      {"secret", "", true},  // no password in the packet: taken as before
      {"secret", "secret", true},
      {"Secret", "SECRET", true},
      {"longsecret", "longsecr", true},  // a packet holds 8 bytes of it
      {"", "anything", true},            // the link has none
      {"secret", "wrong", false},
      {"secret", "secret1", false},
      {"secret", "secre", false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pass) + "/" + c.packet);
    port.errors.clear();
    gw->shema->password = c.pass;
    // The third argument is the password written into the packet header.
    ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", TestEchomail("PW", 1, ++serial), c.packet),
              S_OK);
    size_t before = Count("PW");
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(Count("PW"), before + (c.stored ? 1 : 0));
    EXPECT_EQ(FilesIn(gw->incoming()), Names{});
    if (c.stored) {
      EXPECT_EQ(port.errors, std::vector<std::string>{});
    } else {
      EXPECT_EQ(port.errors, std::vector<std::string>{
                                 "Wrong packet password from 2:5020/1234:\r\n'00000001.PKT'."});
      // The bare packet is refused, so it goes to DIR_BAD under its inbound name.
      EXPECT_EQ(FilesIn(gw->bad()), Names{"00000001.pkt"});
      fs::remove_all(gw->bad());
    }
  }

  // Shemas share the inbound: a packet is checked against the shema whose
  // boss sent it.
  Shema& other = gw->cfg.shemas.addNew();
  // The packets' origin is 2:5020/1234, so this new shema, not the first one, is the packet's
  // link, and its password other applies.
  other.boss.setFromFtn("Boss Node", "2:5020/1234", "fidonet.org");
  other.password = "other";
  gw->shema->boss.setFromFtn("Another Boss", "2:5030/1", "fidonet.org");
  gw->shema->password = "secret";
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", TestEchomail("PW", 1, ++serial), "other"),
            S_OK);
  size_t before = Count("PW");
  ASSERT_EQ(Run(), S_OK);
  // Stored, because other is the password of the shema whose boss sent the packet.
  EXPECT_EQ(Count("PW"), before + 1);
}

TEST_F(InboundTaskTest, AFileHeldByAnotherProgramStays) {
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", TestEchomail("A", 1)), S_OK);
  ASSERT_EQ(WriteTestPacket(dir / "in/00000002.pkt", TestEchomail("A", 1, 2)), S_OK);
  int fd = ::open((dir / "in/00000001.pkt").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ASSERT_EQ(Run(), S_OK);
  // The sharing violation stops the directory, so 00000002.pkt waits too.
  EXPECT_EQ(port.errors, std::vector<std::string>{"There is sharing violation - try late."});
  EXPECT_EQ(FilesIn(gw->incoming()), (Names{"00000001.pkt", "00000002.pkt"}));
  ::close(fd);
  // With the lock gone, both packets are stored.
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(FilesIn(gw->incoming()), Names{});
  EXPECT_EQ(Count("A"), 2u);
}

TEST_F(InboundTaskTest, TheBossSubdirectoryIsAnInboundDirectoryToo) {
  // The boss's dotted address names the subdirectory.
  fs::create_directories(gw->incoming() + "/2.5020.1234.0");
  ASSERT_EQ(WriteTestPacket(gw->incoming() + "/2.5020.1234.0/00000001.pkt", TestEchomail("BOX", 1)),
            S_OK);
  EXPECT_EQ(InboundDirectories(gw->cfg.shemaTask(0), DriveMap::Default(dir.path())),
            (std::vector<std::string>{gw->incoming(), gw->incoming() + "/2.5020.1234.0"}));
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Count("BOX"), 1u);
  EXPECT_EQ(FilesIn(gw->incoming() + "/2.5020.1234.0"), Names{});
}

TEST_F(InboundTaskTest, TasksThatCannotPrepareTheirDirectoriesOrFolders) {
  // A regular file used as a parent directory makes creating DIR_TEMP, DIR_BAD or the good
  // directory under it fail.
  dir.write("file", "a file where a directory should be");
  struct Case {
    const char* what;
    void (*change)(TestGateway&, const std::string& blocker);
    HRESULT want;
    const char* line;
  } cases[] = {
      {"temp", [](TestGateway& g, const std::string& b) { g.paths->temp = b + "/temp"; }, E_FAIL,
       "Enable prepare Temporary directory!"},
      {"no paths", [](TestGateway& g, const std::string&) { g.shema->pathsId = 0; }, E_FAIL,
       "Enable prepare Temporary directory!"},
      {"bad", [](TestGateway& g, const std::string& b) { g.paths->bad = b + "/bad"; }, S_FALSE,
       "Enable prepare Bad directory!"},
      {"good", [](TestGateway& g, const std::string& b) { g.paths->saveReceived = b + "/good"; },
       S_FALSE, "Enable prepare Good directory!"},
      {"no store options", [](TestGateway& g, const std::string&) { g.shema->storeId = 0; },
       E_FAIL, "Enable bind to Root folder!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh gateway for each case, so only one setting is broken at a time.
    gw = std::make_unique<TestGateway>(dir.path());
    c.change(*gw, dir / "file");
    port.errors.clear();
    ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", TestEchomail("A", 1)), S_OK);
    EXPECT_EQ(Run(), c.want);
    EXPECT_EQ(port.errors, std::vector<std::string>{c.line});
    // Every failure happens before the inbound is read.
    EXPECT_EQ(FilesIn(gw->incoming()), Names{"00000001.pkt"}) << "nothing was processed";
  }
  stop.set();
  port.lines.clear();
  gw = std::make_unique<TestGateway>(dir.path());
  // The stop is checked before anything else, so no line is written.
  EXPECT_EQ(Run(), S_FALSE) << "a stopped pass runs no task";
  EXPECT_TRUE(port.lines.empty());
}

TEST_F(InboundTaskTest, TwoReceiversNeverShareTheWorkingDirectory) {
  fs::create_directories(gw->temp());
  // Holding an exclusive flock on DIR_TEMP makes the task's lock wait kWorkDirWaitMs (1000 ms) and
  // give up.
  int fd = ::open(gw->temp().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", TestEchomail("A", 1)), S_OK);
  EXPECT_EQ(Run(), S_FALSE);
  EXPECT_EQ(port.errors, std::vector<std::string>{"There is sharing violation - try late."});
  EXPECT_EQ(FilesIn(gw->incoming()), Names{"00000001.pkt"});
  ::close(fd);
}

TEST_F(InboundTaskTest, AnInboundDirectoryThatDisappearsDuringThePass) {
  // The "archiver" removes the whole inbound directory and fails.
  std::string vanish = dir.write("vanish.sh", "#!/bin/sh\nrm -rf '" + gw->incoming() + "'\nexit 3\n");
  ::chmod(vanish.c_str(), 0755);
  gw->zip->decompressor = vanish;
  ZipBundle("a.zip", {{"a.pkt", TestEchomail("A", 1)}});
  ZipBundle("b.zip", {{"b.pkt", TestEchomail("A", 1, 2)}});
  // The vanished directory and the failed copy fail only the file, never the task.
  EXPECT_EQ(Run(), S_OK);
  EXPECT_FALSE(PathExists(gw->incoming()));
  EXPECT_TRUE(Has(port.errors, "Failed to copy '" + gw->incoming() + "/a.zip' to '" + gw->bad() + "'."));
}

// Runs `run` in a child process under a resource limit: RLIMIT_FSIZE (its
// files may not grow beyond `limit` bytes, as on a full disk) or
// RLIMIT_NOFILE. Answers the child's exit code (-1 when it did not exit).
int RunWithLimit(const std::function<int()>& run, int resource, rlim_t limit) {
  pid_t child = fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored so that a write past RLIMIT_FSIZE fails with EFBIG instead of killing the
    // child, as a full disk would fail it.
    struct rlimit r = {limit, limit};
    // Exit code 100 tells a failed setrlimit apart from the codes of run.
    if (::setrlimit(resource, &r) != 0) _exit(100);
    // _exit leaves the child without running the parent's exit handlers or test teardown.
    _exit(run());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InboundTaskTest, AFullDiskWhileSavingStoresNoHalfMessageAndKeepsThePacket) {
  auto bigEchomail = [](int n, int first) {
    std::vector<TestMessage> m = TestEchomail("FULL", n, first);
    // 1500-byte bodies make the folder files grow quickly.
    for (TestMessage& x : m) x.body = std::string(1500, 'x') + "\r";
    return m;
  };
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", bigEchomail(300, 1)), S_OK);
  ASSERT_EQ(Run(), S_OK);
  ASSERT_EQ(Count("FULL"), 300u);
  std::vector<client::FolderInfo> all;
  store->allFolders(&all);
  // The largest message file in the store, after 300 big messages have been stored in it.
  off_t biggest = 0;
  for (const auto& f : all) {
    struct stat st;
    if (::stat(store->pathOf(f.fileName).c_str(), &st) == 0) biggest = std::max(biggest, st.st_size);
  }
  // The child opens the store itself, under its limit.
  auto tossInChild = [&] {
    // The parent has closed the store; the child opens its own, so that everything the store
    // writes counts against the child's limit.
    store.reset();
    if (client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store) != S_OK) return 3;
    if (Run() != S_OK) return 1;
    // 0 when the limited Run received no packet.
    return counts.packetsReceived == 0 ? 0 : 2;
  };

  // The packet fits into the directories, the area's file cannot grow by it.
  ASSERT_EQ(WriteTestPacket(dir / "in/00000002.pkt", bigEchomail(200, 1000)), S_OK);
  size_t packetSize = FileText(dir / "in/00000002.pkt").size();
  ASSERT_GT(static_cast<size_t>(biggest), packetSize);
  store.reset();
  // The limit is the largest file plus half the packet: the packet can still be copied, since it
  // is smaller than the largest file, but the area's file cannot grow by all of it.
  EXPECT_EQ(RunWithLimit(tossInChild, RLIMIT_FSIZE, static_cast<rlim_t>(biggest) + packetSize / 2), 0);
  ASSERT_EQ(client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store), S_OK);
  std::vector<std::string> report;
  // check must find no half-written message.
  EXPECT_EQ(store->check(&report), S_OK) << (report.empty() ? "" : report[0]);
  EXPECT_EQ(FilesIn(gw->incoming()), Names{});
  EXPECT_EQ(FilesIn(gw->bad()), Names{"00000002.pkt"});
  EXPECT_LT(Count("FULL"), 500u);

  // Nothing fits: the packet stays in the inbound.
  fs::rename(gw->bad() + "/00000002.pkt", gw->incoming() + "/00000002.pkt");
  store.reset();
  // Half the packet's size: even the copy into DIR_TEMP cannot be written, so this counts as a
  // full disk and the packet stays in the inbound.
  EXPECT_EQ(RunWithLimit(tossInChild, RLIMIT_FSIZE, packetSize / 2), 0);
  ASSERT_EQ(client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store), S_OK);
  EXPECT_EQ(store->check(&report), S_OK) << (report.empty() ? "" : report[0]);
  EXPECT_EQ(FilesIn(gw->incoming()), Names{"00000002.pkt"});
  EXPECT_EQ(FilesIn(gw->bad()), Names{});

  // With room again, the packet is received.
  ASSERT_EQ(Run(), S_OK);
  // 300 + 200 = 500, each once.
  EXPECT_EQ(Count("FULL"), 500u) << "each message once; what the failed try left went to the duplicates";
  EXPECT_EQ(counts.packetsReceived, 1u);
}

TEST_F(InboundTaskTest, APacketFor1100AreasIsStoredUnderADescriptorLimitOf1024) {
  std::vector<TestMessage> messages;
  for (int i = 0; i < 1100; ++i) {
    std::vector<TestMessage> one = TestEchomail("AREA." + std::to_string(i), 1, i + 1);
    messages.push_back(one[0]);
  }
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", messages), S_OK);
  store.reset();
  auto tossInChild = [&] {
    if (client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store) != S_OK) return 3;
    if (Run() != S_OK) return 1;
    return counts.packetsReceived == 1 && counts.messagesStored == 1100 ? 0 : 2;
  };
  // 1100 area folders under a limit of 1024 descriptors: the pass must not need a file open for
  // every folder at once.
  EXPECT_EQ(RunWithLimit(tossInChild, RLIMIT_NOFILE, 1024), 0);
  ASSERT_EQ(client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store), S_OK);
  for (int i : {0, 1, 500, 1099}) EXPECT_EQ(Count("AREA." + std::to_string(i)), 1u) << i;
  std::vector<client::FolderInfo> all;
  store->allFolders(&all);
  EXPECT_EQ(all.size(), 6u + 1u + 1100u);  // Local Folders and its five, the root, the areas
  std::vector<std::string> report;
  EXPECT_EQ(store->check(&report), S_OK) << (report.empty() ? "" : report[0]);
  EXPECT_EQ(FilesIn(gw->incoming()), Names{});
  EXPECT_EQ(FilesIn(gw->bad()), Names{});
}

TEST_F(InboundTaskTest, AFolderWithADamagedFileBlocksOnlyItself) {
  struct Case {
    const char* what;
    std::string area;
    std::function<void(const std::string& path)> damage;
  } cases[] = {
      {"a byte of its header", "DAMAGED.HEADER", [](const std::string& path) {
         std::string bytes = FileText(path);
         // Flipping a bit in byte 9 damages the header of the folder's message file.
         bytes[9] ^= 0x10;
         WriteFileAtomic(path, bytes);
       }},
      {"a directory in its place", "DAMAGED.DIR", [](const std::string& path) {
         ::unlink(path.c_str());
         // A directory now stands where the folder's message file was.
         fs::create_directory(path);
       }},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& area = c.area;
    // serial * 100 keeps the MSGIDs of each case and each packet apart, so none are duplicates.
    ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", TestEchomail(area, 2, ++serial * 100)), S_OK);
    ASSERT_EQ(Run(), S_OK);
    ASSERT_EQ(Count(area), 2u);
    uint32_t root = 0, id = 0;
    store->findFolder(client::kLocalFoldersId, "$$FTN$$", &root);
    store->findFolder(root, area, &id);
    client::FolderInfo before;
    ASSERT_EQ(store->folderInfo(id, &before), S_OK);
    std::string damaged = store->pathOf(before.fileName);
    c.damage(damaged);
    // Records what the damaged file holds, to show below that storing never touched it.
    std::string damagedBytes = fs::is_regular_file(damaged) ? FileText(damaged) : "<dir>";

    // One packet: an area before, the damaged one, an area after.
    std::vector<TestMessage> m = TestEchomail("OK.BEFORE", 1, ++serial * 100);
    for (auto& x : TestEchomail(area, 2, ++serial * 100)) m.push_back(x);
    for (auto& x : TestEchomail("OK.AFTER", 1, ++serial * 100)) m.push_back(x);
    ASSERT_EQ(WriteTestPacket(dir / "in/00000002.pkt", m), S_OK);
    port.errors.clear();
    ASSERT_EQ(Run(), S_OK);
    EXPECT_EQ(counts.packetsReceived, 1u);
    // One from each good area plus two for the damaged area, which are written into a new file for
    // that folder.
    EXPECT_EQ(counts.messagesStored, 4u);
    EXPECT_EQ(FilesIn(gw->bad()), Names{});
    client::FolderInfo after;
    ASSERT_EQ(store->folderInfo(id, &after), S_OK);
    EXPECT_NE(after.fileName, before.fileName);
    EXPECT_EQ(Count(area), 2u) << "the new messages, in the folder's new file";
    // Exactly one error, naming both the area and the damaged file.
    ASSERT_EQ(port.errors.size(), 1u);
    EXPECT_NE(port.errors[0].find("'" + area + "'"), std::string::npos) << port.errors[0];
    EXPECT_NE(port.errors[0].find("'" + damaged + "'"), std::string::npos) << port.errors[0];
    EXPECT_EQ(fs::is_regular_file(damaged) ? FileText(damaged) : "<dir>", damagedBytes)
        << "the damaged file was touched";
  }
  // One message per case, from the two cases.
  EXPECT_EQ(Count("OK.BEFORE"), 2u);
  EXPECT_EQ(Count("OK.AFTER"), 2u);
  // check names the damaged file with its messages; repair brings them back.
  std::vector<std::string> report;
  // check reports the damaged header file as a message file that no folder names.
  EXPECT_EQ(store->check(&report), S_FALSE);
  bool named = false;
  for (const auto& l : report) named |= l.find("DAMAGED.HEADER.dbx: a message file that no folder names, 2 message(s), its header damaged") != std::string::npos;
  EXPECT_TRUE(named) << testing::PrintToString(report);
  std::vector<std::string> done;
  // Repair brings the two messages of the damaged header file back, into a folder named after it
  // under the recovered folder.
  ASSERT_EQ(store->repair(&done), S_OK);
  uint32_t recovered = 0, back = 0;
  ASSERT_EQ(store->findFolder(client::kLocalFoldersId, client::kRecoveredFolder, &recovered), S_OK);
  ASSERT_EQ(store->findFolder(recovered, "DAMAGED.HEADER", &back), S_OK);
  std::unique_ptr<client::Folder> f;
  ASSERT_EQ(store->openFolder(back, &f), S_OK);
  uint32_t n = 0;
  f->count(&n);
  EXPECT_EQ(n, 2u);
}

}  // namespace
}  // namespace qv::ftn
