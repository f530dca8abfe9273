/*
 * Tests the directory routines against real scratch directories, checking results with raw POSIX
 * calls through the Entries and IsDirectory helpers instead of the routines under test. The tests
 * cover creating a path level by level and removing the marker file, emptying a directory while
 * keeping its subdirectories, the numbered-name rule, and copies that never overwrite. The copy
 * tests also check mode and mtime, failures that leave the target empty, and eight threads racing
 * for one name.
 */
#include "platform/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv {
namespace {

// Names in dir except "." and "..", sorted so a test can compare against a fixed vector; an
// unreadable dir yields an empty list instead of an error.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// stat follows links, so a link to a directory counts as one; a failed stat answers false.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Directories, CreatesEveryMissingLevelAndRemovesTheMarker) {
  ScratchDir scratch;
  // An existing directory is never touched: a marker-named file in it stays.
  scratch.write(kCreateMarkerName, "mine");
  // Three missing levels below the existing scratch root.
  std::string deep = scratch / "$Nodeway/Inbound/2.5020.1234.0";
  EXPECT_EQ(S_OK, CreateDirectoryPath(deep));
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_EQ("mine", FileText(scratch / kCreateMarkerName));
  for (const std::string& level : {scratch / "$Nodeway", scratch / "$Nodeway/Inbound", deep})
    EXPECT_FALSE(PathExists(level + "/" + kCreateMarkerName)) << level;
  EXPECT_EQ(S_OK, CreateDirectoryPath(deep + "//"));  // all present: still S_OK
  // The root always exists, so nothing is created and the answer is S_OK.
  EXPECT_EQ(S_OK, CreateDirectoryPath("/"));
  EXPECT_EQ(E_BAD_PATHNAME, CreateDirectoryPath(""));
}

TEST(Directories, NonDirectoryInThePathFailsTheWholePath) {
  ScratchDir scratch;
  scratch.write("file", "x");
  // A dangling link: its target "nowhere" does not exist.
  ASSERT_EQ(0, symlink((scratch / "nowhere").c_str(), (scratch / "dangling").c_str()));
  EXPECT_EQ(E_PATH_NOT_FOUND, CreateDirectoryPath(scratch / "file"));
  EXPECT_EQ(E_PATH_NOT_FOUND, CreateDirectoryPath(scratch / "file/b"));
  // A path through the dangling link fails as a non-directory, and the next check shows its target
  // was not created through the link.
  EXPECT_EQ(E_PATH_NOT_FOUND, CreateDirectoryPath(scratch / "dangling/b"));
  EXPECT_FALSE(PathExists(scratch / "nowhere"));
}

TEST(Directories, DeletesFilesButNotSubdirectories) {
  ScratchDir scratch;
  scratch.write("a.pkt", "1");
  scratch.write(".hidden", "2");
  ASSERT_EQ(S_OK, CreateDirectoryPath(scratch / "sub"));
  scratch.write("sub/kept.pkt", "3");
  // The link is not a directory, so it is deleted; the check below shows the link's target file is
  // untouched.
  ASSERT_EQ(0, symlink("/etc/passwd", (scratch / "link").c_str()));
  EXPECT_EQ(S_OK, DeleteFilesInDirectory(scratch.path()));
  // Only the subdirectory remains; the dot-file was deleted like any other file.
  EXPECT_EQ(std::vector<std::string>{"sub"}, Entries(scratch.path()));
  EXPECT_EQ("3", FileText(scratch / "sub/kept.pkt"));
  EXPECT_TRUE(PathExists("/etc/passwd"));
  // opendir fails with ENOENT, which StatusFromErrno maps to E_FILE_NOT_FOUND.
  EXPECT_EQ(E_FILE_NOT_FOUND, DeleteFilesInDirectory(scratch / "missing"));
}

TEST(Directories, NumberedNamesGoBeforeTheExtension) {
  // The number goes before the last dot: "a.b.su0" splits into "a.b" and ".su0". A leading dot
  // alone is no extension (".profile" → ".profile (1)"), and a trailing dot keeps an empty
  // extension ("name." → "name (3).").
  struct Case {
    std::string name;
    int n;
    std::string out;
  } cases[] = {
      {"0000FFFF.PKT", 0, "0000FFFF.PKT"}, {"0000FFFF.PKT", 1, "0000FFFF (1).PKT"},
      {"a.b.su0", 2, "a.b (2).su0"},       {"readme", 1, "readme (1)"},
      {".profile", 1, ".profile (1)"},     {"name.", 3, "name (3)."},
      {"x y.zip", 10, "x y (10).zip"},
  };
  for (const Case& t : cases) EXPECT_EQ(t.out, NumberedName(t.name, t.n)) << t.name << " " << t.n;
}

TEST(Directories, CopyNeverOverwritesAndCountsFromOne) {
  ScratchDir src, dst;
  std::string used;
  // Each round rewrites the same source name with new content, so the three copies land as the
  // bare name, then (1), then (2).
  for (int i = 0; i < 3; ++i) {
    std::string file = src.write("0123abcd.su0", "copy " + std::to_string(i));
    ASSERT_EQ(S_OK, CopyIntoDirectory(file, dst.path(), "", &used));
  }
  EXPECT_EQ(dst / "0123abcd (2).su0", used);
  EXPECT_EQ("copy 0", FileText(dst / "0123abcd.su0"));
  EXPECT_EQ("copy 1", FileText(dst / "0123abcd (1).su0"));
  EXPECT_EQ("copy 2", FileText(dst / "0123abcd (2).su0"));

  // Taken without regard to case; a name without extension; a new name.
  dst.write("README", "old");
  std::string readme = src.write("readme", "new");
  EXPECT_EQ(S_OK, CopyIntoDirectory(readme, dst.path(), "", &used));
  EXPECT_EQ(dst / "readme (1)", used);
  EXPECT_EQ("old", FileText(dst / "README"));
  // A given name overrides the source's base name.
  std::string secure = src.write("00ff.SE1", "packet");
  EXPECT_EQ(S_OK, CopyIntoDirectory(secure, dst.path(), "00ff.PKT", &used));
  EXPECT_EQ("packet", FileText(dst / "00ff.PKT"));
  // Byte order: uppercase before lowercase, and "0123abcd (" before "0123abcd." because a space
  // (0x20) sorts below '.' (0x2E).
  EXPECT_EQ((std::vector<std::string>{"00ff.PKT", "0123abcd (1).su0", "0123abcd (2).su0",
                                      "0123abcd.su0", "README", "readme (1)"}),
            Entries(dst.path()));  // no temporary file is left
}

TEST(Directories, CopyKeepsModeAndModificationTime) {
  ScratchDir src, dst;
  std::string file = src.write("a.zip", std::string(200000, 'z'));
  ASSERT_EQ(0, chmod(file.c_str(), 0640));
  // atime 1000000000 s, mtime 1200000000 s plus 500 ns; only the mtime seconds are checked.
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, file.c_str(), times, 0));
  std::string used;
  ASSERT_EQ(S_OK, CopyIntoDirectory(file, dst.path(), "", &used));
  struct stat st;
  ASSERT_EQ(0, stat(used.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_EQ(1200000000, st.st_mtim.tv_sec);
  EXPECT_EQ(std::string(200000, 'z'), FileText(used));
}

TEST(Directories, CopyFailuresLeaveNothingBehind) {
  ScratchDir src, dst;
  std::string file = src.write("busy.pkt", "data");
  int fd = -1;
  // flock locks belong to the open file, so this lock conflicts with the copy's own open even in
  // the same process.
  ASSERT_EQ(S_OK, OpenExclusive(file, &fd));  // another holder: a sharing violation
  EXPECT_EQ(E_ACCESSDENIED, CopyIntoDirectory(file, dst.path(), "", nullptr));
  close(fd);
  EXPECT_EQ(E_FILE_NOT_FOUND, CopyIntoDirectory(src / "missing", dst.path(), "", nullptr));
  // A directory as src counts as access denied.
  EXPECT_EQ(E_ACCESSDENIED, CopyIntoDirectory(src.path(), dst.path(), "x", nullptr));
  for (const char* bad : {".", "..", "a/b"})
    EXPECT_EQ(E_BAD_PATHNAME, CopyIntoDirectory(file, dst.path(), bad, nullptr)) << bad;
  EXPECT_TRUE(Entries(dst.path()).empty());
  EXPECT_EQ(E_FILE_NOT_FOUND, CopyIntoDirectory(file, dst / "missing", "", nullptr));
}

TEST(Directories, RacingCopiesOfOneNameAllSurvive) {
  ScratchDir src, dst;
  constexpr int kThreads = 8;
  std::vector<std::string> files;
  for (int i = 0; i < kThreads; ++i)
    files.push_back(src.write("f" + std::to_string(i), "content " + std::to_string(i)));
  std::vector<std::thread> threads;
  // Preset to a failure, so a thread whose result was never stored fails the check.
  std::vector<HRESULT> results(kThreads, E_FAIL);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      results[i] = CopyIntoDirectory(files[i], dst.path(), "same.pkt", nullptr);
    });
  for (auto& t : threads) t.join();
  std::set<std::string> contents;
  for (const std::string& name : Entries(dst.path())) contents.insert(FileText(dst / name));
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(S_OK, results[i]);
    // Each content appears exactly once, and the count check below shows no extra or lost entry.
    EXPECT_EQ(1u, contents.count("content " + std::to_string(i)));
  }
  EXPECT_EQ(static_cast<size_t>(kThreads), Entries(dst.path()).size());
}

}  // namespace
}  // namespace qv
