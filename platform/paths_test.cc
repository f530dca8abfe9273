/*
 * Tests the path helpers with tables: each row holds an input and its expected results, checked in
 * a loop that streams the input into any failure message. The file-system tests build real files,
 * directories and symbolic links under a ScratchDir. The test of relative paths changes the
 * process's current directory and restores it at the end.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/test_scratch_dir.h"

namespace qv {
namespace {

TEST(Paths, SettingsBecomeNativePaths) {
  DriveMap map = DriveMap::Default("/home/u/.quorvale");
  const std::string c = "/home/u/.quorvale/drive_c";
  struct Case {
    std::string setting;
    HRESULT hr;
    std::string native;
  } cases[] = {
      {"c:\\$Nodeway\\Inbound", S_OK, c + "/$Nodeway/Inbound"},
      {"C:/$Nodeway\\Inbound\\", S_OK, c + "/$Nodeway/Inbound"},  // either case, mixed slashes
      {"c:\\a\\\\b\\\\", S_OK, c + "/a/b"},                       // doubled separators
      {"c:", S_OK, c},
      {"c:\\", S_OK, c},
      {"c:Temp", S_OK, c + "/Temp"},                       // drive-relative: from the drive
      {"c:\\a\\..\\..\\etc", S_OK, c + "/a/../../etc"},    // the user's own setting, kept
      {"c:\\Program Files\\binkd", S_OK, c + "/Program Files/binkd"},
      {"\\\\?\\c:\\Long\\Path", S_OK, c + "/Long/Path"},   // long-path prefix
      {"/var/spool/fido", S_OK, "/var/spool/fido"},        // native absolute
      {"\\var\\spool", S_OK, "/var/spool"},
      {"fido\\in", S_OK, "fido/in"},                       // stays relative
      {"/", S_OK, "/"},
      {"1:\\x", S_OK, "1:/x"},                             // not a drive letter
      {"d:\\Inbound", E_INVALID_DRIVE, ""},
      {"\\\\server\\share\\in", E_BAD_NETPATH, ""},
      {"//server/share", E_BAD_NETPATH, ""},
      {"\\\\?\\UNC\\server\\share", E_BAD_NETPATH, ""},
      {"", E_BAD_PATHNAME, ""},
      {std::string("c:\\a\0b", 6), E_BAD_PATHNAME, ""},
  };
  for (const Case& t : cases) {
    // out starts as "junk", so each row also checks that ToNativePath clears *out, including on
    // failure, where the expected native form is "".
    std::string out = "junk";
    EXPECT_EQ(t.hr, ToNativePath(t.setting, map, &out)) << t.setting;
    EXPECT_EQ(t.native, out) << t.setting;
    std::string shortForm;
    EXPECT_EQ(t.hr, ShortPathName(t.setting, map, &shortForm));
    EXPECT_EQ(out, shortForm) << "the short form is the native form";
  }
  EXPECT_EQ(E_POINTER, ToNativePath("c:\\", map, nullptr));
}

TEST(Paths, DriveMapTakesOtherDrivesAndForgetsThem) {
  DriveMap map = DriveMap::Default("/p");
  EXPECT_FALSE(map.set('1', "/x"));
  EXPECT_FALSE(map.set('e', ""));
  // "E" is accepted for drive e, and the expected "/mnt/e/Outbound" shows that the root's trailing
  // "/" and the setting's "\" collapse into one separator.
  EXPECT_TRUE(map.set('E', "/mnt/e/"));
  std::string out;
  EXPECT_EQ(S_OK, ToNativePath("e:\\Outbound", map, &out));
  EXPECT_EQ("/mnt/e/Outbound", out);
  map.remove('c');
  EXPECT_EQ(nullptr, map.root('C'));
  EXPECT_EQ(E_INVALID_DRIVE, ToNativePath("c:\\Inbound", map, &out));
}

TEST(Paths, PartsOfNativePaths) {
  struct Case {
    std::string path, base, dir, ext, stem;
  } cases[] = {
      {"/in/2.5020.1234.0/a.b.pkt", "a.b.pkt", "/in/2.5020.1234.0", ".pkt", "/in/2.5020.1234.0/a.b"},
      {"/in/README", "README", "/in", "", "/in/README"},
      {"/in/name.", "name.", "/in", ".", "/in/name"},
      {"/home/.profile", ".profile", "/home", "", "/home/.profile"},
      {"/home/.a.b", ".a.b", "/home", ".b", "/home/.a"},
      {"/in.d/file", "file", "/in.d", "", "/in.d/file"},  // a dot in the directory is no extension
      {"a/b/", "b", "a", "", "a/b"},
      {"/a", "a", "/", "", "/a"},
      {"name.zip", "name.zip", ".", ".zip", "name"},
      {"/", "/", "/", "", "/"},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(t.base, BaseName(t.path)) << t.path;
    EXPECT_EQ(t.dir, DirName(t.path)) << t.path;
    EXPECT_EQ(t.ext, Extension(t.path)) << t.path;
    EXPECT_EQ(t.stem, WithoutExtension(t.path)) << t.path;
  }
  EXPECT_EQ("/a/b", JoinPath("/a/", "b"));
  EXPECT_EQ("/a/b", JoinPath("/a", "/b"));  // appended, never a new root
  EXPECT_EQ("b", JoinPath("", "b"));
  EXPECT_EQ("/a", JoinPath("/a", ""));
}

TEST(Paths, LexicalNormalForm) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a/./b//c/", "/a/b/c"}, {"/a/b/../../..", "/"}, {"/../x", "/x"},
      {"a/../../b", "../b"},    {"", "."},              {"./", "."},
      {"a/b/..", "a"},
  };
  for (const Case& t : cases) EXPECT_EQ(t.out, LexicalNormal(t.in)) << t.in;
}

TEST(Paths, FindsFileNamesWithoutRegardToCase) {
  ScratchDir dir;
  dir.write("Binkd.CFG", "");
  dir.write("a.pkt", "");
  // Both "a.pkt" and "A.PKT" can exist only on a case-sensitive file system, and having both lets
  // the exact-name rule and the byte-order rule be told apart.
  dir.write("A.PKT", "");
  std::string found;
  EXPECT_EQ(S_OK, FindFileNoCase(dir.path(), "binkd.cfg", &found));
  EXPECT_EQ("Binkd.CFG", found);
  EXPECT_EQ(S_OK, FindFileNoCase(dir.path(), "a.pkt", &found));
  EXPECT_EQ("a.pkt", found);  // the exact name wins
  EXPECT_EQ(S_OK, FindFileNoCase(dir.path(), "A.pkt", &found));
  // "A.pkt" matches neither file exactly; "A.PKT" wins because "A" (0x41) sorts before "a" (0x61).
  EXPECT_EQ("A.PKT", found);  // else the first in byte order
  EXPECT_EQ(S_FALSE, FindFileNoCase(dir.path(), "binkd.cf", &found));
  EXPECT_EQ("", found);
  for (const char* bad : {"", ".", "..", "x/binkd.cfg"})
    EXPECT_EQ(E_BAD_PATHNAME, FindFileNoCase(dir.path(), bad, &found)) << bad;
  // dir / "missing" is never created, so opendir fails and the errno status must come back as
  // E_FILE_NOT_FOUND.
  EXPECT_EQ(E_FILE_NOT_FOUND, FindFileNoCase(dir / "missing", "a", &found));
}

TEST(Paths, InsideDirectoryLexicallyAndPhysically) {
  ScratchDir scratch;
  std::string store = scratch / "store";
  ASSERT_EQ(0, mkdir(store.c_str(), 0755));
  ASSERT_EQ(0, mkdir((store + "/sub").c_str(), 0755));
  ASSERT_EQ(0, mkdir((scratch / "storeX").c_str(), 0755));
  // Three links go under store: "out" to scratch, which is store's parent, "in" to store/sub, and
  // "dangling" to a path never created. With the sibling "storeX" they cover a link leading out, a
  // link staying inside, a dangling link and a name that only shares a prefix.
  ASSERT_EQ(0, symlink(scratch.path().c_str(), (store + "/out").c_str()));
  ASSERT_EQ(0, symlink((store + "/sub").c_str(), (store + "/in").c_str()));
  ASSERT_EQ(0, symlink((scratch / "nowhere").c_str(), (store + "/dangling").c_str()));
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {store + "/a", true},  // need not exist yet
      {store + "/sub/a/b", true},
      {store + "/./sub", true},
      {store + "/in/x", true},   // a link that stays inside
      {store, false},            // the root itself is not inside
      {store + "/", false},
      {store + "/sub/..", false},
      {store + "/../x", false},
      {store + "/sub/../../x", false},
      {store + "/missing/../../x", false},
      {scratch / "storeX/a", false},  // a longer name is no subdirectory
      {store + "/out/x", false},      // a link that leads out
      {store + "/dangling", false},   // creating it would write outside
      {store + "/out/../x", false},   // ".." after a link is physical
      {"/etc/passwd", false},
  };
  // "/out/../x" is inside by its text, but the physical walk resolves "out" to scratch first, so
  // ".." climbs from scratch and "x" ends up outside store.
  for (const Case& t : cases) EXPECT_EQ(t.inside, IsInsideDirectory(store, t.path)) << t.path;
  // Relative paths are taken from the current directory.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // Only EXPECTs follow until the final chdir, so a failed check still lets the test return to the
  // saved directory for the tests after it.
  ASSERT_EQ(0, chdir(store.c_str()));
  EXPECT_TRUE(IsInsideDirectory(".", "sub/a"));
  // From store, the absolute form store/../store/sub/../../x normalises to store's parent plus
  // "x", which is outside, although the text passes through store.
  EXPECT_FALSE(IsInsideDirectory(".", "../store/sub/../../x"));
  // A relative path is taken from the current directory even against an absolute root, so "a" here
  // is store/a.
  EXPECT_TRUE(IsInsideDirectory(store, "a"));
  ASSERT_EQ(0, chdir(cwd));
}

}  // namespace
}  // namespace qv
