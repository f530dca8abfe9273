// Packets written by crashwrite (Debian package crashmail), a tosser of
// another make, convert into the Internet messages that their header
// fields and kludges call for.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ftn/core/ftn_id.h"
#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/packet_file.h"
#include "ftn/core/to_internet.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

using client::MimeMessage;
using client::TextForm;

// Converts KOI8-R bytes to UTF-8. The tests read the body of the converted message through it, so
// the expected bodies can be written as UTF-8 literals.
std::string Utf8(const std::string& koi8) { return ConvertText(kCodePageKoi8r, kCodePageUtf8, koi8); }

class CrashwriteMapping : public ::testing::Test {
 protected:
  // Skips the whole fixture when crashwrite cannot be found, so the tests need the program on the
  // search path. The message text is written in code page 866, and the body test expects the same
  // letters back after the trip through the packet.
  void SetUp() override {
    std::string path;
    if (FindProgram("crashwrite", &path) != S_OK)
      GTEST_SKIP() << "crashwrite (Debian package crashmail) is not installed";
    textFile_ = scratch_.write(
        "text.txt", ConvertText(kCodePageUtf8, kCodePage866, "Привет, ёлка ╬\nSecond line\n"));
  }

  // Runs crashwrite with `args` (no shell) and converts the one message of
  // the packet it writes.
  void Convert(std::vector<std::string> args) {
    // Each Convert call makes "out" with mkdir and asserts that it succeeds, so a test can call
    // Convert only once.
    std::string out = scratch_ / "out";
    std::vector<std::string> words = {"crashwrite", "DIR", out, "TEXT", textFile_};
    words.insert(words.end(), args.begin(), args.end());
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    int exitCode = -1;
    ASSERT_EQ(RunAndWait(words, ProcessOptions(), &exitCode), S_OK);
    ASSERT_EQ(exitCode, 0);
    std::string pkt;
    DIR* d = opendir(out.c_str());
    ASSERT_NE(d, nullptr);
    // Every packet name in the directory overwrites `pkt`, so the last one read wins. The
    // directory is expected to hold exactly one packet.
    while (dirent* e = readdir(d))
      if (PacketFile::isPacketName(e->d_name)) pkt = out + "/" + e->d_name;
    closedir(d);
    // The steps run in this order: load the packet, unpack its only message, parse its text, then
    // map it to the Internet message that Header reads.
    ASSERT_EQ(packet_.loadPacket(pkt), S_OK);
    ASSERT_EQ(packet_.messageCount(), 1u);
    message_ = FtnMessage::fromPacked(packet_.message(0));
    ASSERT_EQ(parseFtnText(&message_), S_OK);
    mime_ = MimeMessage::Create();
    ASSERT_EQ(toInternetMessage(&message_, mime_.get(), MappingOptions()), S_OK);
  }

  std::string Header(const char* name) {
    std::string v;
    // A missing header reads as "(none)", so a test can expect its absence with EXPECT_EQ, as the
    // netmail test does for X-FTN-AREA.
    return mime_->GetHeader(name, &v, TextForm::kUtf8) == S_OK ? v : "(none)";
  }

  ScratchDir scratch_;
  std::string textFile_;
  PacketFile packet_;
  FtnMessage message_;
  ComPtr<MimeMessage> mime_;
};

TEST_F(CrashwriteMapping, EchomailTakesNamesSubjectAreaAndMsgid) {
  Convert({"FROMNAME", "Ivan Petrov", "FROMADDR", "2:5020/1234.5", "TONAME", "All", "SUBJECT",
           "Test subject", "AREA", "SU.TEST", "ORIGIN", "Test origin"});
  EXPECT_EQ(Header("X-FTN-AREA"), "SU.TEST");
  EXPECT_EQ(Header("Subject"), "Test subject");
  EXPECT_EQ(Header("X-Comment-To"), "All");
  std::string msgid = Header("X-FTN-MSGID");
  // The serial after the address changes from run to run, so only the address and the blank are
  // checked. Message-ID is then checked against the same value through MessageIdFromFtnId.
  ASSERT_TRUE(msgid.starts_with("2:5020/1234.5 ")) << msgid;
  // 2:5020/1234.5 becomes p5.f1234.n5020.z2.fidonet.org. The name is kept with its blank as the
  // mailbox part.
  EXPECT_EQ(Header("From"), "\"Ivan Petrov\" <Ivan Petrov@p5.f1234.n5020.z2.fidonet.org>");
  EXPECT_EQ(Header("To"), "\"All\" <All>");
  EXPECT_EQ(Header("Message-ID"), MessageIdFromFtnId(msgid));
  // The message carries a MSGID, so its duplicate key must be set (nonzero).
  EXPECT_NE(message_.dupeKey, 0u);
  // The address in parentheses comes from the origin line of the packet; the header value carries
  // it after the origin text.
  EXPECT_EQ(Header("X-FTN-Origin"), "Test origin (2:5020/1234.5)");
  std::string body;
  ASSERT_EQ(mime_->GetBody(&body), S_OK);
  // The "\n" line ends of the text file come back as CRLF in the body.
  EXPECT_EQ(Utf8(body), "Привет, ёлка ╬\r\nSecond line\r\n");
}

TEST_F(CrashwriteMapping, NetmailTakesBothAddressesFromIntlAndPoints) {
  Convert({"FROMNAME", "Ivan Petrov", "FROMADDR", "2:5020/1234.5", "TONAME", "Sysop", "TOADDR",
           "2:5021/77", "SUBJECT", "Net subject"});
  // Netmail has no AREA, so the header must be absent.
  EXPECT_EQ(Header("X-FTN-AREA"), "(none)");
  EXPECT_EQ(Header("From"), "\"Ivan Petrov\" <Ivan Petrov@p5.f1234.n5020.z2.fidonet.org>");
  // 2:5021/77 has no point, so the domain starts at f77 with no p part.
  EXPECT_EQ(Header("To"), "\"Sysop\" <Sysop@f77.n5021.z2.fidonet.org>");
  EXPECT_EQ(Header("Subject"), "Net subject");
  // The message info shows net/node only: the point .5 of the sender does not appear.
  EXPECT_EQ(Header("QV-FTN-MsgInfo"), "-- 'NETMAIL'  5020/1234 >> 5021/77");
}

}  // namespace
}  // namespace qv::ftn
