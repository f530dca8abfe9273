/*
 * Tests UnpackInboundFile with the real zip and arj programs and with archives built by hand. Each
 * test gets a fresh ScratchDir and TestGateway from the fixture, and the context points at the
 * gateway's temp directory as the working directory, its codec list, a default DriveMap and a
 * RecordingPort. ZipBundle writes test packets into a stage directory and zips them into the
 * inbound. StoredZip and TraversingArj build archives whose entry names no packer writes. The
 * tests check the outcome, the set of files left in the working directory and the lines and errors
 * the port recorded.
 */
#include "ftn/engine/inbound_unpack.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "ftn/engine/inbound_test_support.h"
#include "platform/crc32.h"
#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

namespace fs = std::filesystem;

// Writes the low 16 bits of `v` little-endian, as the ZIP and ARJ headers store their numbers.
void Put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Little-endian 32 bits as two Put16 calls, low half first.
void Put32(std::string* s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// A ZIP archive of stored entries written by hand, so that it may hold
// what no zip program writes: "../" names, absolute names, symbolic links.
struct ZipEntry {
  std::string name, data;
  bool symlink = false;  // data is the link's target
};
std::string StoredZip(const std::vector<ZipEntry>& entries) {
  std::string out, central;
  for (const ZipEntry& e : entries) {
    // The offset of this entry's local header, which the central directory entry must point back
    // to.
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = Crc32(e.data);
    out += "PK\x03\x04";
    // Version needed 10, then flags, method 0 (stored, so the data goes in uncompressed), time and
    // date, all zero.
    Put16(&out, 10), Put16(&out, 0), Put16(&out, 0), Put16(&out, 0), Put16(&out, 0);
    Put32(&out, crc), Put32(&out, e.data.size()), Put32(&out, e.data.size());
    Put16(&out, e.name.size()), Put16(&out, 0);
    out += e.name + e.data;
    central += "PK\x01\x02";
    Put16(&central, 0x031E);  // made on Unix: the mode in the external attributes counts
    Put16(&central, 10), Put16(&central, 0), Put16(&central, 0), Put16(&central, 0),
        Put16(&central, 0);
    Put32(&central, crc), Put32(&central, e.data.size()), Put32(&central, e.data.size());
    Put16(&central, e.name.size()), Put16(&central, 0), Put16(&central, 0), Put16(&central, 0),
        Put16(&central, 0);
    // The Unix mode sits in the high 16 bits of the external attributes. 0120777 marks a symbolic
    // link, whose stored data unzip takes as the link target, and 0100644 marks a regular file.
    Put32(&central, (e.symlink ? 0120777u : 0100644u) << 16);
    Put32(&central, offset);
    central += e.name;
  }
  // The central directory starts right after the last entry's data. The end record below needs
  // that offset.
  uint32_t at = static_cast<uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  // Disk numbers zero, then the entry count twice (this disk and total), then the directory size,
  // its offset and an empty comment.
  Put16(&out, 0), Put16(&out, 0), Put16(&out, entries.size()), Put16(&out, entries.size());
  Put32(&out, central.size()), Put32(&out, at), Put16(&out, 0);
  return out;
}

// An ARJ archive made by arj from a file "zz/zz/x" whose stored name is then
// changed to "../../x" (with the header CRC fixed): arj itself never writes
// such a name.
std::string TraversingArj(const ScratchDir& dir) {
  fs::create_directories(dir / "arjsrc/zz/zz");
  dir.write("arjsrc/zz/zz/x", "escaped\n");
  EXPECT_EQ(RunInDir(dir / "arjsrc", {"arj", "a", "t.arj", "zz/zz/x"}), 0);
  std::string a = FileText(dir / "arjsrc/t.arj");
  size_t name = a.find("zz/zz/x");
  EXPECT_NE(name, std::string::npos);
  // The header that holds the name: find the 0x60 0xEA before it.
  size_t start = a.rfind("\x60\xEA", name);
  // The 16-bit little-endian header size follows the two marker bytes. The header CRC covers
  // `size` bytes from start + 4 and is stored right after them.
  uint32_t size = static_cast<uint8_t>(a[start + 2]) | static_cast<uint8_t>(a[start + 3]) << 8;
  // "../../x" has the same 7 bytes as "zz/zz/x", so the header size and every offset stay valid,
  // and only the CRC needs rewriting.
  a.replace(name, 7, "../../x");
  std::string crc;
  Put32(&crc, Crc32(std::string_view(a).substr(start + 4, size)));
  a.replace(start + 4 + size, 4, crc);
  return a;
}

class UnpackTest : public ::testing::Test {
 protected:
  // Every test starts from empty incoming and temp directories. Codecs come from the gateway's
  // configuration, so tests may change them through gw before unpacking.
  void SetUp() override {
    gw = std::make_unique<TestGateway>(dir.path());
    fs::create_directories(gw->incoming());
    fs::create_directories(gw->temp());
    fs::create_directories(dir / "stage");
    ctx.workDir = gw->temp();
    ctx.codecs = &gw->cfg.codecs;
    drives = DriveMap::Default(dir.path());
    ctx.drives = &drives;
    ctx.logDir = dir / "Logs";
    ctx.progress = &port;
  }

  // A zip bundle named `name` in the inbound holding packets of the names given.
  std::string ZipBundle(const std::string& name, const std::vector<std::string>& packets) {
    // -j stores bare file names, so the bundle holds the packets without the stage path.
    std::vector<std::string> words = {"zip", "-q", "-j", dir / "stage/b.zip"};
    for (const std::string& p : packets) {
      EXPECT_EQ(WriteTestPacket(dir / ("stage/" + p), TestEchomail("TEST.AREA", 2)), S_OK);
      words.push_back(dir / ("stage/" + p));
    }
    ::unlink((dir / "stage/b.zip").c_str());
    EXPECT_EQ(RunInDir(dir.path(), words), 0);
    return Inbound(name, FileText(dir / "stage/b.zip"));
  }
  std::string Inbound(const std::string& name, const std::string& data) {
    return dir.write("in/" + name, data);
  }
  // The received name passed is the file's base name, as a receiver would pass it.
  ReceiveOutcome Unpack(const std::string& path) {
    return UnpackInboundFile(path, BaseName(path), ctx);
  }
  static std::set<std::string> WorkFilesIn(const std::string& d) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename());
    return names;
  }
  std::set<std::string> WorkFiles() { return WorkFilesIn(gw->temp()); }

  ScratchDir dir;
  std::unique_ptr<TestGateway> gw;
  DriveMap drives;
  RecordingPort port;
  UnpackContext ctx;
};

// The second unpack also shows that the working directory is emptied first, because the zip's
// packets are gone afterwards.
TEST_F(UnpackTest, ZipAndArjBundlesUnpackIntoTheWorkingDirectory) {
  ASSERT_EQ(Unpack(ZipBundle("0000fff1.mo0", {"aaaa0001.pkt", "AAAA0002.PKT"})),
            ReceiveOutcome::kSuccess);
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"aaaa0001.pkt", "AAAA0002.PKT"}));
  EXPECT_EQ(port.lines, (std::vector<std::string>{"Codec:", "ZIP"}));

  ASSERT_EQ(WriteTestPacket(dir / "stage/cccc0003.pkt", TestEchomail("ARJ.AREA", 1)), S_OK);
  ASSERT_EQ(RunInDir(dir / "stage", {"arj", "a", "-y", "bundle.arj", "cccc0003.pkt"}), 0);
  std::string arj = Inbound("0000fff1.tu1", FileText(dir / "stage/bundle.arj"));
  ASSERT_EQ(Unpack(arj), ReceiveOutcome::kSuccess);
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"cccc0003.pkt"})
      << "emptied before each file, the unpacking area removed";
  EXPECT_EQ(port.lines.back(), "ARJ");
  EXPECT_TRUE(port.errors.empty());
  EXPECT_TRUE(PathExists(arj)) << "the received file is left to the caller";
}

// Each name goes through BundleName, so the archiver only ever sees "bundle.zip", "bundle.mo0" and
// the like, or "bundle.bin".
TEST_F(UnpackTest, ReceivedNamesStayOneArgumentAndNeverACommand) {
  // unzip and arj read wildcards in archive names, arj adds ".arj" to a name
  // without extension, and "-" would start an option.
  for (const std::string name :
       {"a b.zip", "q\"uo'te.mo0", "$(touch pwned).th1", "-rf.zip", "-", "a[1]*?.su0",
        "noextension", ";ls;", "x\\y.zip"}) {
    SCOPED_TRACE(name);
    std::string path = ZipBundle(name, {"0badcafe.pkt"});
    ASSERT_EQ(Unpack(path), ReceiveOutcome::kSuccess);
    EXPECT_EQ(WorkFiles(), std::set<std::string>{"0badcafe.pkt"});
    ::unlink(path.c_str());
  }
  // "$(touch pwned)" would create this file if the name had reached a shell.
  EXPECT_FALSE(PathExists(dir / "pwned"));
  EXPECT_FALSE(PathExists(gw->temp() + "/pwned"));
}

TEST_F(UnpackTest, NothingIsWrittenOutsideTheWorkingDirectory) {
  // The working directory lies three levels below the scratch directory, so
  // that "../../x" relative to it would still land inside the scratch.
  fs::create_directories(dir / "a/b/temp");
  // From this depth, "../../x" resolves to the scratch directory and "../../../../y.pkt" to above
  // it.
  ctx.workDir = dir / "a/b/temp";
  std::string zip = Inbound("evil.zip", StoredZip({{"../../x", "escaped\n"},
                                                    {"../../../../y.pkt", "up\n"},
                                                    {dir / "abs.pkt", "absolute\n"},
                                                    {"link", "/etc", true},
                                                    {"sub/inner.pkt", "inner\n"}}));
  // The zip run's outcome is not asserted. Only where its entries land is checked, and the arj run
  // below empties the working directory again.
  Unpack(zip);
  std::string arj = Inbound("evil.arj", TraversingArj(dir));
  EXPECT_EQ(Unpack(arj), ReceiveOutcome::kSuccess);

  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    std::string p = e.path();
    // arjsrc holds the source file "x" that TraversingArj packed, and the working directory is
    // where files may land, so both are left out of the search.
    if (p.rfind(dir / "arjsrc", 0) == 0 || p.rfind(dir / "a/b/temp/", 0) == 0) continue;
    EXPECT_NE(e.path().filename(), "x") << p;
    EXPECT_NE(e.path().filename(), "y.pkt") << p;
    EXPECT_NE(e.path().filename(), "abs.pkt") << p;
  }
  // Only the arj entry remains: arj strips "../../", and the zip run's files were cleared before
  // the arj file.
  EXPECT_EQ(WorkFilesIn(dir / "a/b/temp"), std::set<std::string>{"x"});
  EXPECT_EQ(FileText(dir / "a/b/temp/x"), "escaped\n");
}

TEST_F(UnpackTest, ZipEntriesLandFlatWithoutLinks) {
  std::string zip = Inbound("flat.zip", StoredZip({{"link.pkt", "/etc/passwd", true},
                                                    {"sub/deeper/inner.pkt", "inner\n"},
                                                    {"top.pkt", "top\n"}}));
  ASSERT_EQ(Unpack(zip), ReceiveOutcome::kSuccess);
  // link.pkt is missing because CollectUnpacked takes only regular files. "sub/deeper/inner.pkt"
  // lands under its base name.
  EXPECT_EQ(WorkFiles(), (std::set<std::string>{"inner.pkt", "top.pkt"}));
  struct stat st;
  ASSERT_EQ(::lstat((gw->temp() + "/inner.pkt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(UnpackTest, FilesNoCodecCanUnpackAreSkippedWithTheirLine) {
  // The length is given explicitly because the literal holds a NUL byte. With no codec whose magic
  // matches, nothing is tried.
  std::string unknown = Inbound("unknown.bin", std::string("Rar!\x1A\x07\x00 and more bytes", 23));
  EXPECT_EQ(Unpack(unknown), ReceiveOutcome::kSkipped);
  ASSERT_FALSE(port.errors.empty());
  EXPECT_EQ(port.errors.back(), "No valid codecs found for archive:\r\n'" + unknown + "'.");

  std::string broken = Inbound("broken.zip", "PK\x03\x04 but not a zip at all");
  EXPECT_EQ(Unpack(broken), ReceiveOutcome::kSkipped);
  EXPECT_EQ(port.errors.back(),
            "Failed decompress archive:\r\n'" + broken + "'.\r\nCheck your codec setup settings!");

  size_t lines = port.lines.size();
  // Five bytes is under kMagicBytes (12), so UnpackArchive returns before any codec and adds no
  // line.
  EXPECT_EQ(Unpack(Inbound("tiny.zip", std::string("PK\x03\x04\x00", 5))), ReceiveOutcome::kSkipped);
  EXPECT_EQ(port.lines.size(), lines) << "a file shorter than 12 bytes is skipped silently";

  // Codecs that cannot run are not tried.
  gw->zip->decompressor = "no-such-unzip";
  // LocateProgram finds nothing, so the codec is not tried and the line says no valid codecs were
  // found.
  EXPECT_EQ(Unpack(ZipBundle("b.zip", {"p.pkt"})), ReceiveOutcome::kSkipped);
  EXPECT_EQ(port.errors.back().rfind("No valid codecs found", 0), 0u);
  gw->zip->decompressor = "unzip";
  // RunCodec returns E_FAIL before running anything. The codec still counts as tried, so the
  // "Failed decompress" line follows.
  gw->zip->decompressorArgs = "-o %f";  // no %p: the codec fails
  EXPECT_EQ(Unpack(ZipBundle("c.zip", {"p.pkt"})), ReceiveOutcome::kSkipped);
  EXPECT_EQ(port.errors.back().rfind("Failed decompress archive:", 0), 0u);
}

TEST_F(UnpackTest, LaterCodecsAreTriedWhenAnEarlierOneFails) {
  Codec& failing = gw->cfg.codecs.addNew();
  failing.name = "FAILS";
  failing.decompressor = "false";
  failing.decompressorArgs = "%f %p";
  failing.magic[0] = {0x50, 1};
  // A codec that exits 0 without writing the packets: the search ends there.
  std::string path = ZipBundle("d.zip", {"p.pkt"});
  // The configured ZIP codec comes before the added one in the list, and its success ends the
  // search.
  EXPECT_EQ(Unpack(path), ReceiveOutcome::kSuccess);
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"p.pkt"}) << "ZIP comes first and succeeds";

  std::swap(gw->zip->decompressor, failing.decompressor);
  std::swap(gw->zip->name, failing.name);
  // After the swap, both codecs fail and the outcome is kSkipped.
  EXPECT_EQ(Unpack(path), ReceiveOutcome::kSkipped);
  // One "Codec:" line comes from the first unpack and two from this one, where both codecs were
  // tried.
  EXPECT_EQ(std::count(port.lines.begin(), port.lines.end(), "Codec:"), 3);
}

TEST_F(UnpackTest, PacketsAreCopiedInAsPkt) {
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.se1", TestEchomail("A", 1)), S_OK);
  EXPECT_EQ(Unpack(dir / "in/00000001.se1"), ReceiveOutcome::kSuccess);
  EXPECT_EQ(WorkFiles(), std::set<std::string>{"00000001.PKT"});
  EXPECT_TRUE(port.lines.empty());
}

TEST_F(UnpackTest, FilesHeldByAnotherProgramAreSharingViolations) {
  std::string zip = ZipBundle("held.zip", {"p.pkt"});
  ASSERT_EQ(WriteTestPacket(dir / "in/held.pkt", TestEchomail("A", 1)), S_OK);
  for (const std::string& path : {zip, dir / "in/held.pkt"}) {
    // The child holds the file open exclusively while the parent unpacks. The 200 ms wait gives
    // the child time to open it first.
    pid_t child = fork();
    if (child == 0) {
      int fd;
      if (OpenExclusive(path, &fd) != S_OK) _exit(1);
      ::sleep(30);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Unpack(path), ReceiveOutcome::kSharingViolation) << path;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
}

TEST_F(UnpackTest, AStopEndsARunningArchiver) {
  // A decompressor that never exits, so only the stop event can end the unpack.
  std::string hang = dir.write("hang.sh", "#!/bin/sh\nsleep 60\n");
  ::chmod(hang.c_str(), 0755);
  gw->zip->decompressor = hang;
  StopEvent stop;
  ctx.stop = &stop;
  // The stop event is set after 300 ms, while the script is already running.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.set();
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Unpack(ZipBundle("slow.zip", {"p.pkt"})), ReceiveOutcome::kStopped);
  setter.join();
  // The 20-second bound is well under the script's 60-second sleep, so passing shows the archiver
  // was ended rather than waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

}  // namespace
}  // namespace qv::ftn
