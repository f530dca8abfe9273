/*
 * Tests for the outbound side: the fixture's send helper, makePacket and finishPendingSends. Each
 * test changes the fixture's shema or paths and calls save() so the next send reads them, then
 * sends a Draft. It then checks four things: the SendReport, the files left in the temp, outbound,
 * file box and Pending directories under the scratch root, the packet loaded back through
 * PacketFile, and the message boxes gathered in ui.boxes. Filing is checked through the store's
 * folders. The fixture's clock `now` fixes each packet's name, so tests step it forward to get a
 * fresh name for each send.
 */
#include "ftn/engine/outbound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "ftn/core/from_internet.h"
#include "ftn/core/packet_file.h"
#include "ftn/engine/outbound_test_support.h"
#include "ftn/engine/packet_name.h"
#include "ftn/engine/report_text.h"
#include "ftn/engine/work_dir_lock.h"
#include "platform/fileio.h"

namespace qv::ftn {
namespace {

// Combines gtest with the shared outbound fixture and adds readers for packets and message boxes.
class OutboundTest : public ::testing::Test, public OutboundFixture {
 protected:
  // The packet at `path`, loaded.
  std::unique_ptr<PacketFile> Load(const std::string& path) {
    auto p = std::make_unique<PacketFile>();
    // The load is checked with EXPECT, not ASSERT, so a failed load is recorded but the object is
    // still returned; the caller's later ASSERT on messageCount stops the test.
    EXPECT_EQ(p->loadPacket(path, PacketFile::Access::kShared), S_OK) << path;
    return p;
  }
  // The header's password field is 8 bytes and need not end in NUL, so strnlen caps the read at 8.
  // For example "secret" gives 6 bytes, and a field starting with NUL gives "".
  std::string Password(const PacketFile& p) {
    const uint8_t* pw = p.header().password;
    return std::string(reinterpret_cast<const char*>(pw), strnlen(reinterpret_cast<const char*>(pw), 8));
  }
  // Only the texts are kept, so a test can compare the whole sequence of boxes shown, in order,
  // with one vector.
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& b : ui.boxes) texts.push_back(b.text);
    return texts;
  }
};

TEST_F(OutboundTest, EchomailGoesOutThroughTheFlowFileAndIsFiledInItsArea) {
  Draft d;
  d.area = "SU.GENERAL";
  d.to = "All";
  SendReport r;
  ASSERT_EQ(send(d, &r), S_OK);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(r.shemaName, "Point 5");
  EXPECT_TRUE(r.echomail);

  // The name comes from the fixture clock, and one send uses that same name for its temp packet,
  // its outbound copy and its flow line.
  const std::string name = PacketFile::packetNameFor(now);
  EXPECT_EQ(r.packet, root / ("temp/" + name));
  EXPECT_EQ(r.outboundCopy, root / ("out/" + name));
  EXPECT_EQ(r.flowFile, root / "out/139C04D2.dlo");
  // The flow file holds exactly one line, "^" plus the outbound copy's path, with no line end
  // after it.
  EXPECT_EQ(FileText(r.flowFile), "^" + r.outboundCopy);
  EXPECT_EQ(FileText(r.outboundCopy), FileText(r.packet));
  // The outbound root holds only the flow file, the file box directory, Pending and the packet
  // itself. The expected list is sorted before it is compared with files().
  std::vector<std::string> expected = {"139C04D2.dlo", "2.5020.1234.0", "Pending", name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files("out"), expected);
  EXPECT_TRUE(files("out/2.5020.1234.0").empty());
  EXPECT_TRUE(files("out/Pending").empty()) << "a complete send leaves nothing pending";
  EXPECT_TRUE(r.scanFlag.empty() && r.sentCopy.empty() && r.fileBoxCopy.empty());

  auto p = Load(r.outboundCopy);
  // The packet goes from the point (point 5) to the boss node, whose point is 0.
  EXPECT_EQ(p->origin(), FtnAddress(2, 5020, 1234, 5));
  EXPECT_EQ(p->destination(), FtnAddress(2, 5020, 1234, 0));
  EXPECT_EQ(Password(*p), "secret");
  ASSERT_EQ(p->messageCount(), 1u);
  const PackedMessage& m = p->message(0);
  // Echomail is packed with attribute 0. The netmail test below expects kNetmailAttributes
  // instead.
  EXPECT_EQ(m.attribute, 0);
  EXPECT_EQ(m.destNet, 5020);
  EXPECT_EQ(m.destNode, 1234);
  EXPECT_EQ(m.toUserName, "All");
  EXPECT_EQ(m.fromUserName, "Ivan Petrov");
  // 16 bytes is exactly "AREA:SU.GENERAL\r": 5 for "AREA:", 10 for the area name and 1 for the CR.
  // So the area line is the first thing in the text.
  EXPECT_EQ(m.text.substr(0, 16), "AREA:SU.GENERAL\r");
  EXPECT_NE(m.text.find("\x01MSGID: 2:5020/1234.5 "), std::string::npos);

  // A sent echomail message is also filed into its area folder, with its FTN MSGID and AREA kept
  // as X-FTN headers.
  EXPECT_EQ(r.filed, S_OK);
  EXPECT_EQ(r.filing.stored, 1u);
  std::vector<std::string> area = folderMessages("SU.GENERAL");
  ASSERT_EQ(area.size(), 1u);
  EXPECT_NE(area[0].find("Subject: Hello"), std::string::npos);
  EXPECT_NE(area[0].find("X-FTN-MSGID: 2:5020/1234.5 "), std::string::npos);
  EXPECT_NE(area[0].find("X-FTN-AREA: SU.GENERAL"), std::string::npos);
}

TEST_F(OutboundTest, NetmailCarriesThePasswordAndGoesToItsRecipient) {
  // The scan flag is switched on here to show that netmail still leaves none.
  shema->scanFlag = 1;
  save();
  SendReport r;
  ASSERT_EQ(send(Draft(), &r), S_OK);
  EXPECT_FALSE(r.echomail);
  auto p = Load(r.packet);
  // A boss that checks packet passwords quarantines netmail without one.
  EXPECT_EQ(Password(*p), "secret");
  // The packet header names the boss, while the message header (destNet/destNode) names the final
  // recipient, 2:5020/42.
  EXPECT_EQ(p->destination(), FtnAddress(2, 5020, 1234, 0)) << "the packet goes to the boss";
  ASSERT_EQ(p->messageCount(), 1u);
  const PackedMessage& m = p->message(0);
  EXPECT_EQ(m.attribute, kNetmailAttributes);
  EXPECT_EQ(m.destNet, 5020);
  EXPECT_EQ(m.destNode, 42) << "the message goes to its recipient";
  EXPECT_EQ(m.toUserName, "Sergey Sidorov");
  // INTL names the destination and then the origin node. FMPT carries the sender's point number,
  // 5.
  EXPECT_NE(m.text.find("\x01INTL 2:5020/42 2:5020/1234\r"), std::string::npos);
  EXPECT_NE(m.text.find("\x01" "FMPT 5\r"), std::string::npos);
  EXPECT_FALSE(PathExists(root / "out/Scan.now")) << "netmail leaves no scan flag";
  EXPECT_EQ(folderMessages("$$Netmail$$").size(), 1u);

  // Echomail with SCAN_FLAG on does; an existing flag is made empty.
  root.write("out/Scan.now", "old");
  Draft echo;
  echo.area = "SU.GENERAL";
  // Moving the clock 60 seconds gives this send a packet name different from the first.
  now += 60;
  ASSERT_EQ(send(echo, &r), S_OK);
  EXPECT_EQ(r.scanFlag, root / "out/Scan.now");
  EXPECT_EQ(FileText(r.scanFlag), "");
}

TEST_F(OutboundTest, TwoSendsWithinOneSecondNeverReplaceAWaitingPacket) {
  const std::string first = PacketFile::packetNameFor(now);
  // The expected names are worked out in advance: a second send in the same second takes the next
  // name after the first.
  const std::string second = NextPacketName(first);
  const std::string third = NextPacketName(second);
  Draft a, b;
  a.subject = "First";
  b.subject = "Second";
  SendReport ra, rb;
  ASSERT_EQ(send(a, &ra), S_OK);
  ASSERT_EQ(send(b, &rb), S_OK);  // the same second
  EXPECT_EQ(ra.outboundCopy, root / ("out/" + first));
  EXPECT_EQ(rb.packet, root / ("temp/" + second)) << "one name everywhere for a send";
  EXPECT_EQ(rb.outboundCopy, root / ("out/" + second));
  EXPECT_EQ(Load(ra.outboundCopy)->message(0).subject, "First");
  EXPECT_EQ(Load(rb.outboundCopy)->message(0).subject, "Second");
  // Each send appends its own line to the one flow file. Lines are separated by CRLF, and the last
  // line has no line end.
  EXPECT_EQ(FileText(root / "out/139C04D2.dlo"), "^" + ra.outboundCopy + "\r\n^" + rb.outboundCopy);

  // A packet of the next name waiting in the file box is skipped as well.
  root.write("out/2.5020.1234.0/" + third, "waiting");
  SendReport rc;
  ASSERT_EQ(send(a, &rc), S_OK);
  EXPECT_EQ(BaseName(rc.outboundCopy), NextPacketName(third));
  // The waiting packet in the file box is left untouched.
  EXPECT_EQ(FileText(root / ("out/2.5020.1234.0/" + third)), "waiting");
}

TEST_F(OutboundTest, WithoutBsoThePacketGoesToTheFileBoxAndSentCopiesAreKept) {
  // With bso at 0 no flow file is used. saveReceivedFiles makes the send also keep a copy under
  // good/Sent.
  shema->bso = 0;
  paths->saveReceivedFiles = true;
  save();
  SendReport r;
  ASSERT_EQ(send(Draft(), &r), S_OK);
  EXPECT_TRUE(ui.boxes.empty());
  const std::string name = PacketFile::packetNameFor(now);
  EXPECT_EQ(r.fileBoxCopy, root / ("out/2.5020.1234.0/" + name));
  EXPECT_TRUE(r.outboundCopy.empty() && r.flowFile.empty());
  // No flow file and no outbound copy appear; only the file box directory and Pending do.
  EXPECT_EQ(files("out"), (std::vector<std::string>{"2.5020.1234.0", "Pending"}));
  EXPECT_EQ(r.sentCopy, root / ("good/Sent/" + name));
  EXPECT_EQ(FileText(r.sentCopy), FileText(r.packet));
}

TEST_F(OutboundTest, AFlowFileThatCannotBeWrittenSendsThroughTheFileBox) {
  const struct {
    const char* what;
    const char* file;
    mode_t mode;
    std::string text;
  } cases[] = {
      {"read-only flow file", "139C04D2.dlo", 0444, "^/o/old.pkt"},
      {"a session holds the busy flag", "139c04d2.bsy", 0644, "^/o/old.pkt"},
      {"a live send of ours holds the busy flag", "139c04d2.bsy", 0644,
       std::to_string(::getpid()) + "\nqv\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir other;  // a clean outbound each time
    paths->outgoing = other / "out";
    save();
    ::mkdir((other / "out").c_str(), 0755);
    // The file is written first and its mode set afterwards, so even a read-only blocker holds its
    // text.
    std::string blocker = other.write(std::string("out/") + c.file, c.text);
    ::chmod(blocker.c_str(), c.mode);
    ui.boxes.clear();
    SendReport r;
    ASSERT_EQ(send(Draft(), &r), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    // Each case falls back to the file box and shows one box with kFlowFailedText under the
    // caption "Nodeway".
    EXPECT_EQ(ui.boxes[0].text, kFlowFailedText);
    EXPECT_EQ(ui.boxes[0].caption, "Nodeway");
    EXPECT_EQ(r.fileBoxCopy, other / ("out/2.5020.1234.0/" + BaseName(r.packet)));
    EXPECT_TRUE(PathExists(r.fileBoxCopy));
    EXPECT_TRUE(r.outboundCopy.empty());
    // No copy may be left in the outbound root, because no flow line would ever name it.
    EXPECT_FALSE(PathExists(other / ("out/" + BaseName(r.packet)))) << "no copy that no flow file names";
    // The send never rewrites the blocking file.
    EXPECT_EQ(FileText(blocker), c.text);
    EXPECT_EQ(r.filed, S_OK) << "the message is filed all the same";
  }
}

TEST_F(OutboundTest, MessagesThatCannotGoLeaveNothingBehind) {
  Draft noFrom;
  noFrom.from.clear();
  EXPECT_EQ(send(noFrom), E_FAIL);
  // A draft without a From is refused with one error-icon box.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNoFromText});
  EXPECT_EQ(ui.boxes[0].icon, MB_ICONERROR);

  Draft internet;  // another network: not an FTN message, said silently
  internet.from = "Ivan Petrov <ivan@example.com>";
  // A sender from another network, or from another point (p6 where the shema is point 5), is not
  // an FTN message of this point. The send answers E_NOINTERFACE and shows no box.
  EXPECT_EQ(send(internet), E_NOINTERFACE);
  Draft otherPoint;
  otherPoint.from = "\"Ivan Petrov\" <Ivan_Petrov@p6.f1234.n5020.z2.fidonet.org>";
  EXPECT_EQ(send(otherPoint), E_NOINTERFACE);
  // The box count is still the one from noFrom, which proves the two refusals above were silent.
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(files(""), std::vector<std::string>{"store"}) << "no directory was even made";

  // Refused with a box that names the cause; nothing is written.
  Draft noName;  // a recipient without a name cannot be packed
  noName.to = "<Sergey_Sidorov@f42.n5020.z2.fidonet.org>";
  Draft emptyNetmail;  // the boss's tosser kills it
  // A body made only of blank and whitespace lines counts as empty netmail.
  emptyNetmail.body = "\r\n  \r\n\t\r\n";
  Draft onlyPicture;
  onlyPicture.area = "SU.GENERAL";
  // A multipart message whose only part is a PNG image, so no text part exists.
  onlyPicture.mimeHeaders =
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";
  onlyPicture.body =
      "--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "iVBORw0KGgo=\r\n--b--\r\n";
  const struct {
    const Draft* draft;
    std::string box;
  } refused[] = {
      {&noName, kNoRecipientNameText},
      {&emptyNetmail, kEmptyNetmailText},
      {&onlyPicture, std::string(kNoTextPartText) + " It holds: image/png."},
  };
  for (const auto& c : refused) {
    ui.boxes.clear();
    EXPECT_EQ(send(*c.draft), E_FAIL);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
  }
  // None of the refusals leaves a packet, a file box entry, a pending entry or a filed netmail.
  EXPECT_TRUE(files("temp").empty());
  EXPECT_TRUE(files("out/2.5020.1234.0").empty());
  EXPECT_TRUE(files("out/Pending").empty());
  EXPECT_TRUE(folderMessages("$$Netmail$$").empty());
}

TEST_F(OutboundTest, DirectoriesThatCannotBeMadeStopTheSendWithTheirBox) {
  // A regular file named "file" makes any path under it, such as file/sub, impossible to create as
  // a directory.
  root.write("file", "a file where a directory should be");
  const struct {
    // A pointer to member selects which path setting each case breaks.
    std::string PathsArray::*setting;
    const char* text;
  } cases[] = {
      {&PathsArray::temp, kTempDirText},
      {&PathsArray::outgoing, kOutboundDirText},
      {&PathsArray::saveReceived, kGoodDirText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The paths are saved and restored, so each case breaks exactly one setting.
    PathsArray saved = *paths;
    paths->*c.setting = root / "file/sub";
    save();
    ui.boxes.clear();
    EXPECT_TRUE(Failed(send(Draft())));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text});
    *paths = saved;
  }
  save();
  ::mkdir((root / "out").c_str(), 0755);
  // The file box path is taken by a regular file while every configured directory is fine.
  root.write("out/2.5020.1234.0", "a file where the file box should be");
  ui.boxes.clear();
  EXPECT_TRUE(Failed(send(Draft())));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kFileBoxDirText});
  EXPECT_TRUE(files("temp").empty()) << "no packet was made";
  // The send stops before writing a flow file, a Pending directory or a packet, so the blocking
  // file is the only entry.
  EXPECT_EQ(files("out"), std::vector<std::string>{"2.5020.1234.0"});
}

TEST_F(OutboundTest, UnusualMessagesArePacked) {
  // An empty subject is packed as empty instead of being refused.
  Draft empty;
  empty.subject = "";
  SendReport r;
  ASSERT_EQ(send(empty, &r), S_OK);
  EXPECT_EQ(Load(r.packet)->message(0).subject, "");

  Draft big;
  big.subject = "Big";
  big.body.clear();
  // The body is grown line by line until it passes 2 MiB (2097152 bytes). It must still go out as
  // one message.
  for (int i = 0; big.body.size() < 2 * 1024 * 1024; ++i)
    big.body += "Line " + std::to_string(i) + " of a long letter.\r\n";
  now += 1;
  ASSERT_EQ(send(big, &r), S_OK);
  auto p = Load(r.packet);
  ASSERT_EQ(p->messageCount(), 1u);
  std::string lines = big.body;  // the packet's lines end with CR alone
  // The loop turns CRLF into CR by erasing the LF at at+1. The search then resumes at the same CR,
  // which is no longer followed by LF. For example "a\r\nb\r\n" becomes "a\rb\r".
  for (size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos;) lines.erase(at + 1, 1);
  EXPECT_NE(p->message(0).text.find(lines), std::string::npos);
  EXPECT_EQ(r.filing.stored, 1u);

  // Netmail to an Internet mailbox goes to the gateway at 2:50/128.
  Draft uucp;
  uucp.to = "joe@example.com";
  now += 1;
  ASSERT_EQ(send(uucp, &r), S_OK);
  p = Load(r.packet);
  const PackedMessage& m = p->message(0);
  // Mail to an Internet address is addressed to UUCP at 2:50/128. The real address goes in a To:
  // line at the top of the body, followed by a blank line and then the text.
  EXPECT_EQ(m.toUserName, "UUCP");
  EXPECT_EQ(m.destNet, 50);
  EXPECT_EQ(m.destNode, 128);
  EXPECT_NE(m.text.find("\x01INTL 2:50/128 2:5020/1234\r"), std::string::npos);
  EXPECT_NE(m.text.find("\rTo: joe@example.com\r\rHello, Sergey!\r"), std::string::npos);
}

TEST_F(OutboundTest, TheReportSaysWhatTheConversionChanged) {
  Draft d;
  // A 75-byte subject is longer than the 71 bytes a packed message holds, so it must be reported
  // as shortened.
  d.subject = std::string(75, 'x');
  d.mimeHeaders = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";
  // The euro sign (UTF-8 E2 82 AC) has no place in code page 866, so it is counted as unmappable.
  // The PDF part is listed as not sent.
  d.body =
      "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n5 \xE2\x82\xAC\r\n"
      "--b\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\n"
      "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n%PDF\r\n--b--\r\n";
  SendReport r;
  ASSERT_EQ(send(d, &r), S_OK);
  std::string text = FormatSendReport(r);
  EXPECT_NE(text.find("\nshortened   subject (an FTN message holds 35 bytes of a name, 71 of "
                      "the subject)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nunmappable  1 character that code page 866 lacks, sent as \"?\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nnot sent    application/pdf (a.pdf)\n"), std::string::npos) << text;
  // In the packet the euro sign has become "?", so "5 €" is sent as "5 ?".
  EXPECT_NE(std::string(Load(r.packet)->message(0).text).find("\r5 ?\r"), std::string::npos);
}

TEST_F(OutboundTest, ScanFlagNamesNeverLeaveTheOutbound) {
  shema->scanFlag = 1;
  Draft echo;
  echo.area = "SU.GENERAL";
  // Flag names that climb up with "..", hold a slash or hold a backslash are all rejected. The
  // send still succeeds, but no scan flag is written.
  for (const char* name : {"../evil", "sub/flag", "..", "a\\b"}) {
    SCOPED_TRACE(name);
    shema->scanFlagName = name;
    save();
    now += 1;
    SendReport r;
    ASSERT_EQ(send(echo, &r), S_OK);
    EXPECT_TRUE(r.scanFlag.empty());
  }
  EXPECT_FALSE(PathExists(root / "evil"));
  // The scratch root holds only the four directories that sends use, so no flag was written
  // anywhere else.
  EXPECT_EQ(files(""), (std::vector<std::string>{"good", "out", "store", "temp"}));
}

TEST_F(OutboundTest, ASendNeverEmptiesTheWorkingDirectoryUnderAReceiver) {
  ::mkdir((root / "temp").c_str(), 0755);
  std::string stale = root.write("temp/received.pkt", "a packet being tossed");
  WorkDirLock receiver;
  // A receiver holding the lock on the temp directory must stop the send. Otherwise the send's
  // emptying of temp would delete the packet being tossed.
  ASSERT_EQ(receiver.lock(root / "temp", 0), S_OK);
  EXPECT_TRUE(Failed(send(Draft())));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kTempDirText});
  EXPECT_TRUE(PathExists(stale));

  receiver.unlock();
  ui.boxes.clear();
  SendReport r;
  ASSERT_EQ(send(Draft(), &r), S_OK);
  // Once the lock is released, the send empties temp before writing, so only its own packet
  // remains.
  EXPECT_EQ(files("temp"), std::vector<std::string>{BaseName(r.packet)}) << "emptied before use";
}

TEST_F(OutboundTest, AShemaWithoutItsPathsOrStoreOpensTheSetup) {
  // 999 names no paths entry, so the send opens the setup instead of showing a box, and makes no
  // directory.
  shema->pathsId = 999;
  save();
  EXPECT_EQ(send(Draft()), E_FAIL);
  EXPECT_EQ(setupOpened, 1);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(files(""), std::vector<std::string>{"store"});
}

TEST_F(OutboundTest, AFilingFailureDoesNotMakeTheHostSendAgain) {
  // With no store, filing fails with E_POINTER. The send still answers S_OK because the packet is
  // already in the outbound, and a failure would make the host send it twice.
  ctx.store = nullptr;
  SendReport r;
  EXPECT_EQ(send(Draft(), &r), S_OK) << "the packet is on its way";
  EXPECT_EQ(r.filed, E_POINTER);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotFiledText});
  EXPECT_TRUE(PathExists(r.outboundCopy));
}

// What a send killed at some moment leaves, and the next send finishing it.
// Each state is made from a real send whose filing failed (its entry stays,
// placed) or succeeded, by undoing what the kill did not reach.
TEST_F(OutboundTest, ASendKilledAtAnyMomentIsFinishedByTheNext) {
  // A forked child that exits at once and is reaped gives the pid of a finished process. The busy
  // flag built from it names a sender that is no longer alive.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string staleFlag = std::to_string(child) + "\nqv\n";
  using Undo = std::function<void(const std::string& out, const SendReport& cut)>;
  // Each send's pending entry is named after its packet. A ".placed" suffix marks a packet already
  // named in the flow file.
  auto entry = [](const std::string& out, const SendReport& cut) {
    return out + "/Pending/" + BaseName(cut.outboundCopy);
  };
  // Renaming back from ".placed" recreates the state before the packet was marked placed.
  auto unplace = [&](const std::string& out, const SendReport& cut) {
    ASSERT_EQ(::rename((entry(out, cut) + ".placed").c_str(), entry(out, cut).c_str()), 0);
  };
  const struct {
    const char* what;
    bool filed;  // the killed send got as far as filing
    Undo undo;
  } cases[] = {
      {"killed once the packet was kept", false,
       [&](const std::string& out, const SendReport& cut) {
         // This case removes the outbound copy and the flow file, so only the unplaced entry
         // remains.
         unplace(out, cut);
         ::unlink(cut.outboundCopy.c_str());
         ::unlink(cut.flowFile.c_str());
       }},
      {"killed while writing the flow line", false,
       [&](const std::string& out, const SendReport& cut) {
         unplace(out, cut);
         // This case cuts the flow line to 20 characters, as a half-written line, and leaves a
         // busy flag naming the finished process.
         std::ofstream(cut.flowFile, std::ios::binary | std::ios::trunc)
             << ("^" + cut.outboundCopy).substr(0, 20);
         std::ofstream(out + "/139c04d2.bsy") << staleFlag;
       }},
      {"killed before marking the packet placed", false,
       [&](const std::string& out, const SendReport& cut) {
         unplace(out, cut);
         std::ofstream(out + "/139c04d2.bsy") << staleFlag;
       }},
      {"killed while filing", false, [](const std::string&, const SendReport&) {}},
      {"killed after filing", true,
       [&](const std::string& out, const SendReport& cut) {
         // In the filed case the entry had already been removed, so a hard link to the outbound
         // copy recreates a placed entry.
         ASSERT_EQ(::link(cut.outboundCopy.c_str(), (entry(out, cut) + ".placed").c_str()), 0);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir other;  // a clean outbound each time
    const std::string out = other / "out";
    paths->outgoing = out;
    save();
    Draft cutDraft, next;
    cutDraft.subject = "Cut " + std::to_string(++n);
    next.subject = "Next " + std::to_string(n);
    // With no store, the cut send's filing fails and its entry stays in Pending, placed. That is
    // the starting point the undo functions work from.
    ctx.store = c.filed ? store.get() : nullptr;
    SendReport cut, r;
    ASSERT_EQ(send(cutDraft, &cut), S_OK);
    ASSERT_FALSE(cut.outboundCopy.empty());
    c.undo(out, cut);

    ctx.store = store.get();
    ui.boxes.clear();
    ASSERT_EQ(send(next, &r), S_OK);
    // The next send finishes exactly one earlier send before its own.
    EXPECT_EQ(r.resumed, 1u);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(PathExists(entry(out, cut)) || PathExists(entry(out, cut) + ".placed") ||
                 PathExists(entry(out, r)) || PathExists(entry(out, r) + ".placed"))
        << "nothing left pending";
    EXPECT_FALSE(PathExists(out + "/139c04d2.bsy")) << "no busy flag left";
    // The cut packet is named exactly once, with no half-written line left, and the next send's
    // line follows it.
    EXPECT_EQ(FileText(out + "/139C04D2.dlo"), "^" + cut.outboundCopy + "\r\n^" + r.outboundCopy)
        << "each packet named once";
    EXPECT_TRUE(PathExists(cut.outboundCopy) && PathExists(r.outboundCopy));
    size_t cuts = 0, nexts = 0;
    for (const std::string& m : folderMessages("$$Netmail$$")) {
      cuts += m.find("Subject: " + cutDraft.subject + "\r\n") != std::string::npos;
      nexts += m.find("Subject: " + next.subject + "\r\n") != std::string::npos;
    }
    // The cut message is filed once in every case, even the one that had already filed it, and
    // nothing lands in $$Duplicates$$.
    EXPECT_EQ(cuts, 1u) << "the cut send filed once";
    EXPECT_EQ(nexts, 1u);
    EXPECT_TRUE(folderMessages("$$Duplicates$$").empty());
  }
}

TEST_F(OutboundTest, APollFinishesWhatAKilledSendLeft) {
  // finished starts at 9 so that the call is seen to reset it to 0.
  size_t finished = 9;
  EXPECT_EQ(finishPendingSends(ctx, 0, &finished), S_FALSE) << "nothing sent yet";
  EXPECT_EQ(finished, 0u);
  EXPECT_TRUE(files("").size() == 1) << "and nothing made";
  // Shema 1 does not exist, so the call fails instead of reporting nothing to do.
  EXPECT_EQ(finishPendingSends(ctx, 1, &finished), E_FAIL) << "no such shema";

  ctx.store = nullptr;  // the send stops before filing, as if killed there
  SendReport cut;
  ASSERT_EQ(send(Draft(), &cut), S_OK);
  ctx.store = store.get();
  ASSERT_EQ(files("out/Pending").size(), 1u);
  ui.boxes.clear();
  // The poll finishes the pending send: it files the message and empties Pending. The flow line
  // stays single.
  EXPECT_EQ(finishPendingSends(ctx, 0, &finished), S_OK);
  EXPECT_EQ(finished, 1u);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(files("out/Pending").empty());
  EXPECT_EQ(folderMessages("$$Netmail$$").size(), 1u);
  EXPECT_EQ(FileText(root / "out/139C04D2.dlo"), "^" + cut.outboundCopy) << "placed once";
  // A second poll finds nothing left and answers S_FALSE.
  EXPECT_EQ(finishPendingSends(ctx, 0, &finished), S_FALSE);
}

TEST_F(OutboundTest, MakePacketWritesTheSelectionInOrderWithoutPassword) {
  uint32_t folderId = 0;
  ASSERT_TRUE(Succeeded(store->createFolder(client::kLocalFoldersId, "Work", 0, &folderId)));
  std::unique_ptr<client::Folder> folder;
  ASSERT_EQ(store->openFolder(folderId, &folder), S_OK);
  std::vector<uint32_t> ids;
  for (const char* subject : {"One", "Two", "Three"}) {
    Draft d;
    d.area = "SU.GENERAL";
    d.subject = subject;
    uint32_t id = 0;
    ASSERT_EQ(folder->saveMessage(std::string_view(d.text()), 0, &id), S_OK);
    ids.push_back(id);
  }
  Draft internet;
  internet.from = "joe@example.com";
  uint32_t foreign = 0;
  ASSERT_EQ(folder->saveMessage(std::string_view(internet.text()), 0, &foreign), S_OK);
  ASSERT_EQ(folder->sync(), S_OK);
  // A stale file in temp shows that makePacket empties the directory before writing.
  root.write("temp/old.pkt", "stale");

  // The selection mixes an Internet message and the unknown id 999 with three FTN messages. Those
  // two are left out, and the packet keeps the selection's order: Three, One, Two.
  MessageSelection sel{folderId, {ids[2], foreign, ids[0], 999, ids[1]}};
  PacketReport r;
  ASSERT_EQ(makePacket(ctx, sel, &r), S_OK);
  EXPECT_EQ(r.written, 3u);
  EXPECT_EQ(r.leftOut, 2u);
  EXPECT_EQ(r.packet, root / ("temp/" + PacketFile::packetNameFor(now)));
  EXPECT_EQ(files("temp"), std::vector<std::string>{BaseName(r.packet)});
  // makePacket only writes the packet in temp. Nothing goes to the outbound.
  EXPECT_TRUE(files("out").empty()) << "the packet stays in DIR_TEMP";
  auto p = Load(r.packet);
  EXPECT_EQ(Password(*p), "");
  ASSERT_EQ(p->messageCount(), 3u);
  EXPECT_EQ(p->message(0).subject, "Three");
  EXPECT_EQ(p->message(1).subject, "One");
  EXPECT_EQ(p->message(2).subject, "Two");
  // A wait depth of 0 shows that every wait the command began was ended.
  EXPECT_EQ(ui.waitDepth, 0);
  EXPECT_TRUE(ui.boxes.empty());

  // Message objects in hand, as the host gives the message of a command.
  Draft net;
  // Here the host hands over a message object directly instead of folder ids.
  ComPtr<client::MimeMessage> given = net.mime();
  now += 1;
  ASSERT_EQ(makePacket(ctx, {nullptr, given.get()}, &r), S_OK);
  EXPECT_EQ(r.written, 1u);
  EXPECT_EQ(r.leftOut, 1u);
  EXPECT_EQ(files("temp"), std::vector<std::string>{BaseName(r.packet)}) << "emptied before use";
  EXPECT_EQ(Password(*Load(r.packet)), "") << "netmail made this way has no password";
}

}  // namespace
}  // namespace qv::ftn
