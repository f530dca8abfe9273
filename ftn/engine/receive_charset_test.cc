// Received mail in other character sets than code page 866: packets written
// by crashwrite (Debian package crashmail) whose messages carry a CHRS
// kludge are stored as readable text, and a CHRS that is not known gives a
// line in the report.
#include <dirent.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ftn/core/dupe_key.h"
#include "ftn/core/packet_file.h"
#include "ftn/engine/packet_toss.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/test_scratch_dir.h"
#include "platform/ui_port.h"

namespace qv::ftn {
namespace {

// Each test gets its own scratch directory, store and tosser; the tosser reports to `port`, whose
// last line each case checks.
class ReceiveCharsetTest : public ::testing::Test {
 protected:
  // GMime is set up once for the suite, before any stored message is parsed.
  static void SetUpTestSuite() { g_mime_init(); }
  void SetUp() override {
    std::string path;
    // Without crashwrite no packet can be made, so every test of the suite is skipped instead of
    // failed.
    if (FindProgram("crashwrite", &path) != S_OK)
      GTEST_SKIP() << "crashwrite (Debian package crashmail) is not installed";
    // The store uses StoredDupeKey, as the receive engine's store does.
    ASSERT_EQ(client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store), S_OK);
    tosser = std::make_unique<Tosser>(store.get(), &port);
  }

  // crashwrite's packet of one echomail message whose text file starts with
  // the CHRS kludge; the text and the sender's name are `utf8` in `codePage`.
  std::string Write(const std::string& chrs, int codePage, const std::string& utf8,
                    const std::string& subject) {
    // The counter gives the names p1, p2 and so on, so each case gets its own text file and output
    // directory.
    const std::string name = "p" + std::to_string(++packets);
    // The UTF-8 test text is turned into `codePage` bytes; a kCodePageUtf8 case stays as it is.
    const std::string text = ConvertText(kCodePageUtf8, codePage, utf8);
    const std::string file = dir.write(name + ".txt", "\x01" "CHRS: " + chrs + "\n" + text + "\n");
    const std::string out = dir / name;
    // The output directory must be new; reusing a name would fail here.
    EXPECT_EQ(::mkdir(out.c_str(), 0700), 0);
    int exitCode = -1;
    // The converted text also goes in as the sender's name, so the From check tests the same
    // conversion as the body.
    EXPECT_EQ(RunAndWait({"crashwrite", "DIR", out, "TEXT", file, "FROMNAME", text, "FROMADDR",
                          "2:5020/42", "TONAME", "All", "SUBJECT", subject, "AREA", "SU.CHARSETS",
                          "ORIGIN", "Charsets"},
                         ProcessOptions(), &exitCode),
              S_OK);
    EXPECT_EQ(exitCode, 0);
    std::string pkt;
    // The last name PacketFile accepts as a packet wins; with none, the result stays empty and the
    // caller's assertion fails.
    if (DIR* d = opendir(out.c_str())) {
      while (dirent* e = readdir(d))
        if (PacketFile::isPacketName(e->d_name)) pkt = out + "/" + e->d_name;
      closedir(d);
    }
    return pkt;
  }

  // Stores every message of the packet at `path` the way a receive does.
  void Receive(const std::string& path) {
    PacketFile packet;
    ASSERT_EQ(packet.loadPacket(path), S_OK);
    TossSettings settings;
    // Binds the same "$$FTN$$" root that Stored looks up afterwards.
    ASSERT_EQ(tosser->bindRoot("$$FTN$$", &settings.rootId), S_OK);
    settings.rootFolder = "$$FTN$$";
    settings.netmailFolder = "$$Netmail$$";
    settings.dupsFolder = "$$Duplicates$$";
    settings.allowDups = true;  // crashwrite's MSGIDs repeat within a second
    TossCounts counts;
    ASSERT_EQ(tosser->storePacket(packet, settings, &counts), S_OK);
    // Each packet made by Write holds a single message.
    EXPECT_EQ(counts.stored, 1u);
  }

  // The stored message whose subject is `subject`.
  ComPtr<client::MimeMessage> Stored(const std::string& subject) {
    uint32_t root = 0, id = 0;
    std::unique_ptr<client::Folder> f;
    std::vector<client::MessageInfo> rows;
    // Any failed lookup gives a null pointer, which the caller's ASSERT_TRUE catches.
    if (store->findFolder(client::kLocalFoldersId, "$$FTN$$", &root) != S_OK ||
        store->findFolder(root, "SU.CHARSETS", &id) != S_OK || store->openFolder(id, &f) != S_OK ||
        f->rows(&rows) != S_OK)
      return {};
    for (const client::MessageInfo& row : rows) {
      ComPtr<client::MimeMessage> m;
      std::string s;
      // Subjects are unique per case: the two "UTF-8 4" cases become "UTF-8 4 utf-8" and "UTF-8 4
      // koi8-r".
      if (f->openMessage(row.id, &m) == S_OK && m->GetHeader("Subject", &s) == S_OK && s == subject)
        return m;
    }
    return {};
  }

  ScratchDir dir;
  std::unique_ptr<client::Store> store;
  RecordingPort port;
  std::unique_ptr<Tosser> tosser;
  int packets = 0;
};

// Text that is all Cyrillic is expected as koi8-r even under a UTF-8 CHRS, while UTF-8 text with a
// symbol and Latin letters stays utf-8.
TEST_F(ReceiveCharsetTest, TextOfEachCharsetIsStoredReadable) {
  struct Case {
    const char* chrs;
    int codePage;
    const char* text;
    const char* charset;  // of the stored message
  } cases[] = {
      {"CP437 2", kCodePage437, "Caf\u00e9 \u2554\u2550\u2557 na\u00efve", "utf-8"},
      {"LATIN-1 2", kCodePageLatin1, "M\u00fcller sa\u00df \u00e0 la fen\u00eatre", "utf-8"},
      {"UTF-8 4", kCodePageUtf8, "\u041f\u0440\u0438\u0432\u0435\u0442 \u263a caf\u00e9", "utf-8"},
      {"UTF-8 4", kCodePageUtf8, "\u0422\u043e\u043b\u044c\u043a\u043e \u043a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430",
       "koi8-r"},
      {"CP852 2", kCodePage866, "\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"},  // unknown: CP866
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chrs) + " " + c.text);
    const std::string subject = std::string(c.chrs) + " " + c.charset;
    // Cleared so that back() below is the line of this case's packet.
    port.lines.clear();
    std::string pkt = Write(c.chrs, c.codePage, c.text, subject);
    ASSERT_FALSE(pkt.empty());
    Receive(pkt);
    ComPtr<client::MimeMessage> m = Stored(subject);
    ASSERT_TRUE(m);
    std::string type, body, from;
    ASSERT_EQ(m->GetHeader("Content-Type", &type), S_OK);
    EXPECT_NE(type.find(c.charset), std::string::npos) << type;
    ASSERT_EQ(m->GetBody(&body), S_OK);
    // For example "koi8-r" picks kCodePageKoi8r; the body read back through it must equal the
    // case's text with a CRLF line end.
    const int stored = std::string(c.charset) == "utf-8" ? kCodePageUtf8 : kCodePageKoi8r;
    EXPECT_EQ(ConvertText(stored, kCodePageUtf8, body), std::string(c.text) + "\r\n");
    ASSERT_EQ(m->GetHeader("From", &from, client::TextForm::kUtf8), S_OK);
    // rfind from position 0 matches only at the start, so this checks that From begins with the
    // quoted name.
    EXPECT_EQ(from.rfind("\"" + std::string(c.text) + "\" <", 0), 0u) << from;
    ASSERT_FALSE(port.lines.empty());
    // Only the unknown-CHRS case writes CP866 bytes; its report line names the CHRS and says the
    // text was read as CP866.
    if (c.codePage == kCodePage866) {
      EXPECT_EQ(port.lines.back(),
                "-- 'SU.CHARSETS'  5020/42 >> 0/0: CHRS \"CP852 2\" names no character set known "
                "here; the text is read as CP866");
    } else {
      EXPECT_EQ(port.lines.back(), "-- 'SU.CHARSETS'  5020/42 >> 0/0");
    }
  }
}

}  // namespace
}  // namespace qv::ftn
