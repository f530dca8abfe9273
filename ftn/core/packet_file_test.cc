/*
 * Tests the FTN packet writer and reader against each other, against truncated or odd bytes, and
 * against packets from an external writer program. Each fixture test gets a fresh temporary
 * directory, which TearDown deletes. Small helpers read and write whole files and list the
 * directory. The tests follow the writer's call order: createPacket or createPacketFile, then
 * appendMessage or appendPacked, then finish. They also check that a write which fails or is never
 * finished leaves no file. Reading goes through loadPacket and the accessors; locking is checked
 * across two processes and within one.
 */
#include "ftn/core/packet_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ftn/core/ftn_text.h"
#include "ftn/core/ftn_time.h"
#include "platform/codepage.h"
#include "platform/crc32.h"
#include "platform/fileio.h"

// Declared here so that posix_spawnp in Run can hand the test's own environment, PATH included, to
// the spawned program.
extern char** environ;

namespace qv::ftn {
namespace {

constexpr std::time_t kWhen = 1000000000;  // 2001-09-09 01:46:40 UTC

// These turn UTF-8 literals into code-page bytes. Koi8 builds input fields, and Cp866 builds what
// the reader is expected to return, because the round trip below reads code page 866 back.
std::string Koi8(const char* utf8) { return ConvertText(kCodePageUtf8, kCodePageKoi8r, utf8); }
std::string Cp866(const char* utf8) { return ConvertText(kCodePageUtf8, kCodePage866, utf8); }

class PacketFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template must be a writable array; on a null
    // return the test stops before dir_ is set.
    char tmpl[] = "/tmp/qv_pkt_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    settings_.origin = FtnAddress(2, 5020, 1234, 5);
    settings_.destination = FtnAddress(2, 5020, 1234, 0);
    // Nine characters long, so it overflows the eight-byte header field and shows the cut in the
    // round-trip test.
    settings_.password = "secretpw9";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A read failure is reported without stopping the test, which then goes on with whatever data
  // holds.
  static std::string ReadAll(const std::string& path) {
    std::string data;
    EXPECT_EQ(ReadWholeFile(path, &data), S_OK) << path;
    return data;
  }
  // Binary mode keeps CR and zero bytes unchanged, and trunc replaces earlier case bytes; write
  // errors go unchecked.
  static void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  }
  // Skips every name that starts with a dot, which drops "." and "..". Tests use it to prove that
  // no temporary or partial file is left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  // An echomail message with every element the writer knows, in KOI8-R.
  OutgoingMessage Echomail() const {
    OutgoingMessage m;
    m.origNode = 1234;
    m.origNet = 5020;
    m.destNode = 99;  // the writer puts the boss here
    m.destNet = 99;
    m.date = "01 Jan 24  12:00:00";
    m.toUserName = "All";
    m.fromUserName = Koi8("Иван Петров");
    m.subject = Koi8("НОВОСТИ дня");
    m.area = "SU.TEST";
    m.msgid = "2:5020/1234.5 0badcafe";
    m.reply = "2:5020/1 12345678";
    m.tz = "3";
    // Mixes CRLF and LF line ends; the round trip shows both become a single CR.
    m.body = echoBody_;
    m.tearline = "Quorvale Lite FTN stub ";
    m.origin = "Sample (2:5020/1234.5)";
    m.seenBy = "5020/1234";
    return m;
  }
  // A netmail message through the gateway, its texts in UTF-8.
  OutgoingMessage Netmail() const {
    OutgoingMessage m;
    m.codePage = kCodePageUtf8;
    m.origNode = 1234;
    m.origNet = 5020;
    m.destNode = 128;
    m.destNet = 50;
    // Read back as 0x0101, which AttributeNames renders as "Private Local".
    m.attribute = kNetmailAttributes;
    m.date = "02 Jan 24  13:14:15";
    m.toUserName = "UUCP";
    m.fromUserName = "Иван Петров";
    m.subject = "Тест";
    m.intl = "2:50/128 2:5020/1234";
    m.fmpt = "5";
    m.msgid = "2:5020/1234.5 0badcafe";
    m.rfcMimeVersion = "1.0";
    m.rfcContentType = "text/plain; charset=koi8-r";
    // Written into the text exactly as given, without the 0x01 kludge byte and followed by an
    // empty line.
    m.redirectedTo = "To: someone@example.com";
    m.body = "Hi\n";
    // Set only to show that the expected netmail text carries no tear line.
    m.tearline = "not written for netmail";
    return m;
  }

  std::string dir_;
  PacketSettings settings_;
  std::string echoBody_ = Koi8("Привет, НАРОД\r\nline2\n");
};

TEST_F(PacketFileTest, WritesTheLayoutAndReadsItBackByteForByte) {
  PacketFile out;
  // Given a directory, createPacket names the file from the time; true asks for the password in
  // the header.
  ASSERT_EQ(out.createPacket(dir_, settings_, true, kWhen), S_OK);
  EXPECT_EQ(out.fileName(), PacketFile::packetNameFor(kWhen));
  ASSERT_EQ(out.appendMessage(Echomail()), S_OK);
  ASSERT_EQ(out.appendMessage(Netmail()), S_OK);
  ASSERT_EQ(out.finish(), S_OK);
  // After finish, only the final name remains in the directory.
  EXPECT_EQ(Names(), std::vector<std::string>{out.fileName()});  // no temporary left

  PacketFile in;
  ASSERT_EQ(in.loadPacket(out.path()), S_OK);
  EXPECT_EQ(in.origin(), settings_.origin);
  EXPECT_EQ(in.destination(), settings_.destination);
  const PacketHeader& h = in.header();
  // 2001-09-09 01:46:40 UTC plus four hours; the month counts from 0.
  EXPECT_EQ(std::vector<int>({h.year, h.month, h.day, h.hour, h.minute, h.second}),
            std::vector<int>({2001, 8, 9, 5, 46, 40}));
  EXPECT_EQ(h.packetType, 2);
  EXPECT_EQ(h.origZone, 2);
  EXPECT_EQ(h.productLow, 0x4D);
  EXPECT_EQ(h.productHigh, 0x4D);
  EXPECT_EQ(h.capability, 0);
  // The field has no terminator, so it is compared over exactly eight bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.password), 8), "secretpw");
  ASSERT_EQ(in.messageCount(), 2u);
  EXPECT_TRUE(in.complete());

  const PackedMessage& e = in.message(0);
  // The first message begins right after the fixed header.
  EXPECT_EQ(e.offset, kPacketHeaderSize);
  EXPECT_EQ(std::vector<int>({e.type, e.origNode, e.destNode, e.origNet, e.destNet, e.attribute}),
            std::vector<int>({2, 1234, 1234, 5020, 5020, 0}));
  EXPECT_EQ(e.dateText(), "01 Jan 24  12:00:00");
  EXPECT_EQ(e.toUserName, "All");
  EXPECT_EQ(e.fromUserName, Cp866("Иван Петров"));
  // The capital EN (0x8D in code page 866) is written as a Latin H.
  EXPECT_EQ(e.subject, Cp866("НОВОСТИ дня").replace(0, 1, "H"));
  // AREA comes first without a kludge byte, then the kludges, then the body with every line end as
  // CR. Tear line, origin and SEEN-BY follow, and last is a PATH line built from the origin's net
  // and node.
  EXPECT_EQ(e.text, "AREA:SU.TEST\r"
                    "\x01MSGID: 2:5020/1234.5 0badcafe\r"
                    "\x01REPLY: 2:5020/1 12345678\r"
                    "\x01TZ: 3\r" +
                        Cp866("Привет, НАРОД").replace(8, 1, "H") +
                        "\rline2\r"
                        "--- Quorvale Lite FTN stub \r"
                        " * Origin: Sample (2:5020/1234.5)\r"
                        "SEEN-BY: 5020/1234\r"
                        "\x01PATH: 5020/1234\r");

  const PackedMessage& n = in.message(1);
  // Messages are contiguous: each starts where the previous one's length ends.
  EXPECT_EQ(n.offset, e.offset + e.length);
  EXPECT_EQ(std::vector<int>({n.destNode, n.destNet, n.attribute}),
            std::vector<int>({128, 50, 0x0101}));
  EXPECT_EQ(n.fromUserName, Cp866("Иван Петров"));
  EXPECT_EQ(n.subject, Cp866("Тест"));
  // Netmail text has INTL, FMPT, MSGID and the RFC kludges, then the redirect line and a blank
  // line before the body, with no tear line or PATH.
  EXPECT_EQ(n.text, "\x01INTL 2:50/128 2:5020/1234\r"
                    "\x01" "FMPT 5\r"
                    "\x01MSGID: 2:5020/1234.5 0badcafe\r"
                    "\x01RFC-MIME-Version: 1.0\r"
                    "\x01RFC-Content-Type: text/plain; charset=koi8-r\r"
                    "To: someone@example.com\r"
                    "\r"
                    "Hi\r");
  // Two terminator bytes follow the last message and end the file.
  EXPECT_EQ(n.offset + n.length + 2, ReadAll(out.path()).size());

  // Writing what was read gives the same bytes again.
  PacketFile again;
  // createPacketFile takes a full path, unlike createPacket, which takes a directory.
  ASSERT_EQ(again.createPacketFile(Path("again.pkt"), settings_, true, kWhen), S_OK);
  // The same settings and time with the parsed messages give identical bytes, so the reader keeps
  // every field the writer emits.
  for (const PackedMessage& m : in.messages()) ASSERT_EQ(again.appendPacked(m), S_OK);
  ASSERT_EQ(again.finish(), S_OK);
  EXPECT_EQ(ReadAll(Path("again.pkt")), ReadAll(out.path()));
}

TEST_F(PacketFileTest, PasswordOnlyWhenAskedFor) {
  struct Case {
    const char* password;
    bool withPassword;
    std::string field;
  } cases[] = {
      {"secretpw9", true, "secretpw"},             // cut at 8, no terminator
      {"abc", true, std::string("abc\0\0\0\0\0", 8)},
      {"", true, std::string(8, '\0')},
      {"abc", false, std::string(8, '\0')},         // netmail packets
  };
  for (const Case& c : cases) {
    settings_.password = c.password;
    PacketFile out;
    ASSERT_EQ(out.createPacketFile(Path("p.pkt"), settings_, c.withPassword, kWhen), S_OK);
    ASSERT_EQ(out.finish(), S_OK);
    // Header bytes 26 to 33 hold the password. A short password is zero-padded, and an empty one
    // or a packet written without a password gives eight zeros.
    EXPECT_EQ(ReadAll(Path("p.pkt")).substr(26, 8), c.field) << c.password;
  }
}

TEST_F(PacketFileTest, CutOrOddPacketsReadWhatIsComplete) {
  PacketFile out;
  ASSERT_EQ(out.createPacketFile(Path("full.pkt"), settings_, false, kWhen), S_OK);
  ASSERT_EQ(out.appendMessage(Echomail()), S_OK);
  ASSERT_EQ(out.appendMessage(Netmail()), S_OK);
  ASSERT_EQ(out.finish(), S_OK);
  const std::string full = ReadAll(Path("full.pkt"));
  PacketFile probe;
  ASSERT_EQ(probe.loadPacket(Path("full.pkt")), S_OK);
  // Offset of the second message; the cut cases below are measured from it.
  const size_t second = probe.message(1).offset;
  // A message ends with one zero byte just after its text, so the text starts at offset + length -
  // 1 - text size.
  const size_t secondText = second + probe.message(1).length - 1 - probe.message(1).text.size();
  probe.close();

  std::string oddHeader = full;
  oddHeader[18] = 0;  // packet type 0
  oddHeader[44] = 1;  // capability word 1
  // The final two-byte terminator becomes the little-endian word 3 followed by junk; the reader
  // stops there and still calls the packet complete.
  std::string thirdType = full.substr(0, full.size() - 2) + std::string("\3\0", 2) + "junk";
  // Cuts inside the second message's text, so its closing zero byte never arrives.
  std::string zeroTail = full.substr(0, secondText) + "text without end";

  struct Case {
    const char* what;
    std::string bytes;
    HRESULT status;
    size_t messages;
    bool complete;
  } cases[] = {
      {"empty file", "", E_FAIL, 0, false},
      {"57 bytes", full.substr(0, 57), E_FAIL, 0, false},
      {"header only", full.substr(0, 58), S_OK, 0, false},
      {"header and terminator", full.substr(0, 58) + std::string(2, '\0'), S_OK, 0, true},
      {"header and one byte", full.substr(0, 59), S_OK, 0, false},
      {"cut in the fixed fields", full.substr(0, second + 20), S_OK, 1, false},
      {"cut in a name", full.substr(0, second + 36), S_OK, 1, false},
      {"text runs to the end", zeroTail, S_OK, 1, false},
      {"no terminator", full.substr(0, full.size() - 2), S_OK, 2, false},
      {"half a terminator", full.substr(0, full.size() - 1), S_OK, 2, false},
      {"complete", full, S_OK, 2, true},
      {"type 0, capability 1", oddHeader, S_OK, 2, true},
      {"message type 3 ends the list", thirdType, S_OK, 2, true},
  };
  for (const Case& c : cases) {
    WriteAll(Path("case.pkt"), c.bytes);
    PacketFile in;
    EXPECT_EQ(in.loadPacket(Path("case.pkt")), c.status) << c.what;
    // Checked even when loading fails, where the count must be zero.
    EXPECT_EQ(in.messageCount(), c.messages) << c.what;
    EXPECT_EQ(in.complete(), c.complete) << c.what;
    if (in.messageCount() > 0) {
      EXPECT_EQ(in.message(0).toUserName, "All") << c.what;
    }
    // The same through the memory reader, over exactly the bytes of the case.
    std::vector<uint8_t> copy(c.bytes.begin(), c.bytes.end());
    PacketContents contents;
    EXPECT_EQ(ParsePacket(copy, &contents), c.status) << c.what;
    EXPECT_EQ(contents.messages.size(), c.messages) << c.what;
  }
  PacketFile missing;
  // Both a missing file and a directory fail with the same E_FAIL.
  EXPECT_EQ(missing.loadPacket(Path("no such.pkt")), E_FAIL);
  EXPECT_EQ(missing.loadPacket(dir_), E_FAIL);
}

TEST_F(PacketFileTest, NamesAreTrimmedAndZeroBytesNeverSplitAMessage) {
  OutgoingMessage m = Echomail();
  // The tab, the 0x07 control byte and the spaces around "All" are all stripped.
  m.toUserName = std::string(" \tAll\x07 ");
  m.fromUserName = std::string("Bad\0Name", 8);  // a zero byte would end the name early
  // The subject loses its trailing space, CR and space, but not its leading spaces.
  m.subject = std::string("  Subject \r ");
  // The zero byte inside the body is dropped on writing. Otherwise it would end the text early,
  // and the second message, read as "UUCP", would not parse.
  std::string body("one\0two", 7);
  m.body = body;
  PacketFile out;
  ASSERT_EQ(out.createPacketFile(Path("t.pkt"), settings_, false, kWhen), S_OK);
  ASSERT_EQ(out.appendMessage(m), S_OK);
  ASSERT_EQ(out.appendMessage(Netmail()), S_OK);
  ASSERT_EQ(out.finish(), S_OK);
  PacketFile in;
  ASSERT_EQ(in.loadPacket(Path("t.pkt")), S_OK);
  ASSERT_EQ(in.messageCount(), 2u);
  EXPECT_EQ(in.message(0).toUserName, "All");
  EXPECT_EQ(in.message(0).fromUserName, "BadName");
  EXPECT_EQ(in.message(0).subject, "  Subject");  // trimmed at its end only
  EXPECT_NE(in.message(0).text.find("onetwo\r"), std::string_view::npos);
  EXPECT_EQ(in.message(1).toUserName, "UUCP");
}

TEST_F(PacketFileTest, LockedPacketIsASharingViolation) {
  PacketFile out;
  ASSERT_EQ(out.createPacketFile(Path("l.pkt"), settings_, false, kWhen), S_OK);
  ASSERT_EQ(out.finish(), S_OK);
  const std::string path = Path("l.pkt");

  // Another process holds the packet.
  int ready[2], release[2];
  // "ready" carries the child's lock result to the parent; "release" holds the child until the
  // parent closes its write end, which gives the child end-of-file.
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // The child leaves with _exit, so that gtest state and buffered output copied from the parent
  // are not flushed or torn down twice.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(release[1]);
    int fd = -1;
    char c = OpenExclusive(path, &fd) == S_OK ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (read(release[0], &c, 1) < 0) _exit(1);  // until the parent closes its end
    _exit(0);
  }
  // Each side closes the pipe ends it does not use; otherwise the child's read would never see
  // end-of-file.
  close(ready[1]);
  close(release[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  PacketFile in;
  // Both the default access and kShared are refused while the other process holds the exclusive
  // lock.
  EXPECT_EQ(in.loadPacket(path), E_ACCESSDENIED);
  EXPECT_EQ(in.loadPacket(path, PacketFile::Access::kShared), E_ACCESSDENIED);
  close(release[1]);
  close(ready[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Once the child has exited, its lock is gone and the default load succeeds.
  EXPECT_EQ(in.loadPacket(path), S_OK);

  // A second open of the file in this process counts the same; a packet
  // loaded exclusively keeps others out while it is open.
  PacketFile other;
  EXPECT_EQ(other.loadPacket(path, PacketFile::Access::kShared), E_ACCESSDENIED);
  in.close();
  EXPECT_EQ(other.loadPacket(path, PacketFile::Access::kShared), S_OK);
  int fd = -1;
  // The shared load held by other still blocks an exclusive open.
  EXPECT_EQ(OpenExclusive(path, &fd), E_ACCESSDENIED);
}

TEST_F(PacketFileTest, FailedOrAbandonedWritesLeaveNoPacket) {
  // A file-size limit makes the writes fail part way, in a child process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    PacketFile out;
    if (out.createPacketFile(Path("big.pkt"), settings_, false, kWhen) != S_OK) _exit(10);
    std::string body(4000, 'x');
    OutgoingMessage m = Echomail();
    m.body = body;
    HRESULT hr = S_OK;
    // 1000 bodies of 4000 bytes are far beyond the 100000-byte limit, so some append or the finish
    // must fail, and the loop stops at the first failure.
    for (int i = 0; i < 1000 && Succeeded(hr); ++i) hr = out.appendMessage(m);
    if (Succeeded(hr)) hr = out.finish();
    _exit(hr == E_FAIL ? 0 : 11);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The partial file is removed after the failure.
  EXPECT_TRUE(Names().empty());

  {
    PacketFile out;
    ASSERT_EQ(out.createPacket(dir_, settings_, false, kWhen), S_OK);
    ASSERT_EQ(out.appendMessage(Echomail()), S_OK);
  }  // never finished
  EXPECT_TRUE(Names().empty());

  PacketFile out;
  EXPECT_EQ(out.createPacket(Path("missing/dir"), settings_, false, kWhen), E_FAIL);
  // After a failed create, the writer refuses later calls with E_UNEXPECTED rather than E_FAIL.
  EXPECT_EQ(out.appendMessage(Echomail()), E_UNEXPECTED);
  EXPECT_EQ(out.finish(), E_UNEXPECTED);
}

TEST(PacketNames, TimeTextNameAndDate) {
  // TZ=UTC makes the ctime-style text fixed. The packet name is the CRC32 of that text as eight
  // uppercase hex digits plus ".PKT".
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(TimeText(kWhen), "Sun Sep  9 01:46:40 2001\n");
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08X.PKT", Crc32("Sun Sep  9 01:46:40 2001\n"));
  EXPECT_EQ(PacketFile::packetNameFor(kWhen), expected);
  EXPECT_EQ(FtnDateFor(kWhen), "09 Sep 01  05:46:40");  // UTC plus four hours
  EXPECT_EQ(FtnDateFor(kWhen).size(), 19u);
  // TZ is unset afterwards, not restored to any earlier value.
  unsetenv("TZ");
  tzset();

  // Accepted names include mixed-case .pkt, .sec and .se1 endings and a bare ".pkt"; .se2, .su0, a
  // trailing ".part" and the empty name are rejected.
  for (const char* name : {"1D91DF00.PKT", "a.pkt", "x.Sec", "X.SE1", ".pkt"})
    EXPECT_TRUE(PacketFile::isPacketName(name)) << name;
  for (const char* name : {"a.zip", "a.pkt.part", "a.se2", "pkt", "a.su0", ""})
    EXPECT_FALSE(PacketFile::isPacketName(name)) << name;
}

TEST(PacketAttributes, NamesFromBitZeroUp) {
  // Names come from set bits, bit 0 first and separated by spaces: 0x0101 has bits 0 and 8, giving
  // "Private Local".
  EXPECT_EQ(AttributeNames(0x0101), "Private Local");
  EXPECT_EQ(AttributeNames(0), "");
  EXPECT_EQ(AttributeNames(0xFFFF),
            "Private Crash Recd Sent FileAttached InTransit Orphan KillSent Local "
            "HoldForPickup unused FileRequest ReturnReceiptRequest IsReturnReceipt "
            "AuditRequest FileUpdateReq");
  // A bit number past 15 gives the empty string.
  EXPECT_STREQ(AttributeName(16), "");
}

// ---- Packets made by crashmail's crashwrite.

bool OnPath(const std::string& program) {
  // Falls back to "/usr/bin:/bin" when PATH is unset; empty entries are skipped.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

class CrashwriteTest : public PacketFileTest {
 protected:
  // Runs crashwrite with the given keywords (no shell) and answers the path
  // of the packet it made, or "" on failure.
  std::string Run(std::vector<std::string> args) {
    std::string out = Path("out");
    mkdir(out.c_str(), 0755);
    // The spawned program gets its own name as argv[0], then DIR and the output directory, before
    // the test's keywords.
    args.insert(args.begin(), {"crashwrite", "DIR", out});
    std::vector<char*> argv;
    // The pointers point into args, which outlives the spawn call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The program's standard output goes to /dev/null so it does not mix into test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, "crashwrite", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return "";
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
    std::string found;
    if (DIR* d = opendir(out.c_str())) {
      while (dirent* e = readdir(d))
        if (PacketFile::isPacketName(e->d_name)) found = out + "/" + e->d_name;
      closedir(d);
    }
    return found;
  }
  void SetUp() override {
    PacketFileTest::SetUp();
    // The tests skip rather than fail when the program is not found on PATH.
    if (!OnPath("crashwrite"))
      GTEST_SKIP() << "crashwrite (Debian package crashmail) is not installed";
    // Kludges at the top of the text, then Cyrillic body lines in code page 866.
    WriteAll(Path("text.txt"), "\x01REPLY: 2:5020/1 12345678\n\x01" "CHRS: CP866 2\n" +
                                   Cp866("Привет всем\nвторая строка\n"));
  }
  static std::vector<std::string> Kludges(std::string_view part) {
    std::vector<std::string> out;
    FtnLineReader lines(part);
    std::string_view line;
    while (lines.next(&line))
      if (IsKludgeLine(line)) out.emplace_back(line.substr(1));
    return out;
  }
};

TEST_F(CrashwriteTest, ReadsEchomail) {
  std::string pkt = Run({"FROMNAME", "Ivan Petrov", "FROMADDR", "2:5020/1234.5", "TONAME", "All",
                         "TOADDR", "2:5020/1234", "SUBJECT", "Test subject", "AREA", "SU.TEST",
                         "ORIGIN", "Test origin", "TEXT", Path("text.txt"), "PASSWORD", "pw"});
  ASSERT_FALSE(pkt.empty());
  PacketFile in;
  ASSERT_EQ(in.loadPacket(pkt), S_OK);
  EXPECT_EQ(in.origin(), FtnAddress(2, 5020, 1234, 5));
  EXPECT_EQ(in.destination(), FtnAddress(2, 5020, 1234, 0));
  ASSERT_EQ(in.messageCount(), 1u);
  EXPECT_TRUE(in.complete());
  const PackedMessage& m = in.message(0);
  EXPECT_EQ(m.toUserName, "All");
  EXPECT_EQ(m.fromUserName, "Ivan Petrov");
  EXPECT_EQ(m.subject, "Test subject");
  EXPECT_EQ(m.dateText().size(), 19u);
  FtnTextParts parts = SplitFtnText(m.text);
  EXPECT_EQ(parts.area, "SU.TEST");
  std::vector<std::string> head = Kludges(parts.head);
  ASSERT_EQ(head.size(), 3u);
  // MSGID comes first with the sender's address; REPLY and CHRS are the file's own kludges, kept
  // in their order.
  EXPECT_TRUE(head[0].starts_with("MSGID: 2:5020/1234.5 ")) << head[0];
  EXPECT_EQ(head[1], "REPLY: 2:5020/1 12345678");
  EXPECT_EQ(head[2], "CHRS: CP866 2");
  // The LF line ends from the file come back as CR.
  EXPECT_EQ(parts.body, Cp866("Привет всем\rвторая строка\r"));
  EXPECT_NE(parts.tail.find(" * Origin: Test origin"), std::string_view::npos);
}

TEST_F(CrashwriteTest, ReadsNetmail) {
  std::string pkt = Run({"FROMNAME", "Ivan Petrov", "FROMADDR", "2:5020/1234.5", "TONAME",
                         "Sysop", "TOADDR", "2:5020/1234", "SUBJECT", "Net subject", "TEXT",
                         Path("text.txt")});
  ASSERT_FALSE(pkt.empty());
  PacketFile in;
  ASSERT_EQ(in.loadPacket(pkt), S_OK);
  ASSERT_EQ(in.messageCount(), 1u);
  const PackedMessage& m = in.message(0);
  EXPECT_EQ(m.toUserName, "Sysop");
  EXPECT_EQ(m.subject, "Net subject");
  EXPECT_EQ(std::vector<int>({m.origNet, m.origNode, m.destNet, m.destNode}),
            std::vector<int>({5020, 1234, 5020, 1234}));
  FtnTextParts parts = SplitFtnText(m.text);
  EXPECT_TRUE(parts.area.empty());
  std::vector<std::string> head = Kludges(parts.head);
  auto has = [&](const std::string& prefix) {
    for (const auto& k : head)
      if (k.starts_with(prefix)) return true;
    return false;
  };
  // INTL carries the destination and origin zone:net/node, and FMPT the origin point 5.
  EXPECT_TRUE(has("INTL 2:5020/1234 2:5020/1234"));
  EXPECT_TRUE(has("FMPT 5"));
  EXPECT_TRUE(has("MSGID: 2:5020/1234.5 "));
  EXPECT_TRUE(has("REPLY: 2:5020/1 12345678"));
  EXPECT_TRUE(has("CHRS: CP866 2"));
  EXPECT_EQ(parts.body, Cp866("Привет всем\rвторая строка\r"));
}

}  // namespace
}  // namespace qv::ftn
