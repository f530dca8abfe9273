/*
 * Tests the registry with gtest. Each fixture test gets a fresh temporary directory, a Registry
 * for it and that registry's HKEY_CURRENT_USER root, so hive files only appear once a test writes.
 * The tests read hive files directly with FileBytes and plant damaged ones with WriteFileAtomic.
 * To check what a different registry sees, some tests import a hive file's bytes into a second
 * registry in another directory. Tests that need a second process fork a child that opens the same
 * directory through Registry::InDirectory and reports its result only through its exit status.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "platform/fileio.h"

namespace qv {
namespace {

// Temporary directories, removed when the test program ends.
std::string TempDir() {
  // A function-local static, so its destructor runs once at normal program exit and removes every
  // directory handed out; forked children leave through _exit, which runs no static destructors,
  // so they never remove the parent's directories.
  struct Cleanup {
    std::vector<std::string> dirs;
    ~Cleanup() {
      for (const auto& d : dirs) std::filesystem::remove_all(d);
    }
  };
  static Cleanup cleanup;
  // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array rather
  // than a string literal.
  char tmpl[] = "/tmp/qv-registry-XXXXXX";
  cleanup.dirs.push_back(mkdtemp(tmpl));
  return cleanup.dirs.back();
}

std::string FileBytes(const std::string& path) {
  std::string s;
  ReadWholeFile(path, &s);
  return s;
}

class RegistryTest : public ::testing::Test {
 protected:
  // A new directory per test means Registry::InDirectory answers an object of its own, with no
  // state left over from earlier tests.
  void SetUp() override {
    dir_ = TempDir();
    reg_ = Registry::InDirectory(dir_);
    hkcu_ = reg_->root(RegHive::kCurrentUser);
  }
  std::string hkcuPath() const { return reg_->hivePath(RegHive::kCurrentUser); }

  std::string dir_;
  std::shared_ptr<Registry> reg_;
  RegKey hkcu_;
};

const char kCyrillic1251[] = "\xCE\xF1\xED\xEE\xE2\xED\xEE\xE9";  // "Основной" in 1251

TEST_F(RegistryTest, ImportsAWindowsExportAndExportsItUnchanged) {
  // Shaped as regedit writes an export: header line, blank line, then sections that each end with
  // a blank line; the "Store Root" data is wrapped with a trailing backslash and an indented
  // continuation line.
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Identities]\r\n"
      u"\"Last User ID\"=\"{8A3E5B41-2C7D-4E0F-9B16-3F5A7C9D1E24}\"\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Identities\\{8A3E5B41-2C7D-4E0F-9B16-3F5A7C9D1E24}]\r\n"
      u"\"Username\"=\"Основной\"\r\n"
      u"\"Store Root\"=hex(2):25,00,51,00,56,00,5f,00,54,00,45,00,53,00,54,00,5f,00,48,\\\r\n"
      u"  00,4f,00,4d,00,45,00,25,00,5c,00,46,00,69,00,64,00,6f,00,00,00\r\n"
      u"\"Areas\"=hex(7):52,00,55,00,2e,00,46,00,49,00,44,00,4f,00,00,00,00,00\r\n"
      u"\"Switch\"=dword:00000005\r\n"
      u"\r\n";
  RegImportResult result;
  ASSERT_EQ(S_OK, reg_->importText(EncodeRegFileUtf16(text), &result));
  EXPECT_TRUE(result.diagnostics.empty());
  // Two sections give two keys; the five values are one in the first section and four in the
  // second.
  EXPECT_EQ(2, result.keys);
  EXPECT_EQ(5, result.values);

  RegKey id;
  // The path is spelled in lower case, and the value name below in upper case, so the lookups only
  // succeed because names compare without regard to case.
  ASSERT_EQ(S_OK, hkcu_.open("identities\\{8a3e5b41-2c7d-4e0f-9b16-3f5a7c9d1e24}", KEY_READ, &id));
  std::string s;
  ASSERT_EQ(S_OK, id.queryString("USERNAME", &s));
  EXPECT_EQ(kCyrillic1251, s);  // the same bytes a narrow Windows caller gets
  // The third argument 1 overwrites any existing value, so the expansion below always sees this
  // text.
  setenv("QV_TEST_HOME", "/home/point", 1);
  ASSERT_EQ(S_OK, id.queryExpandedString("Store Root", &s));
  EXPECT_EQ("/home/point\\Fido", s);
  // The same REG_EXPAND_SZ value read through queryString stays unexpanded.
  ASSERT_EQ(S_OK, id.queryString("Store Root", &s));
  EXPECT_EQ("%QV_TEST_HOME%\\Fido", s);
  std::vector<std::string> areas;
  ASSERT_EQ(S_OK, id.queryMultiString("Areas", &areas));
  EXPECT_EQ(std::vector<std::string>{"RU.FIDO"}, areas);
  uint32_t dw = 0;
  ASSERT_EQ(S_OK, id.queryDword("switch", &dw));
  EXPECT_EQ(5u, dw);
  // A REG_SZ value read as a DWORD answers a type error, while a missing name answers
  // E_FILE_NOT_FOUND.
  EXPECT_EQ(E_UNSUPPORTED_TYPE, id.queryDword("Username", &dw));
  EXPECT_EQ(E_FILE_NOT_FOUND, id.queryDword("Missing", &dw));

  RegKey ids;
  ASSERT_EQ(S_OK, hkcu_.open("Identities", KEY_READ, &ids));
  std::u16string exported;
  // Exporting the key reproduces the imported text exactly, including the section order, the value
  // order and the wrapping of the hex data.
  ASSERT_EQ(S_OK, reg_->exportText(ids, &exported));
  EXPECT_EQ(text, exported);

  // The hive file itself is such an export, whole, and reads back the same.
  std::string hive = FileBytes(hkcuPath());
  // text.substr(38) drops the 38 code units of the header line with its CR LF, and substr(2) drops
  // the two byte-order-mark bytes of that second encoding. So the hive file is the header, a
  // section for the hive root, then the imported sections unchanged.
  EXPECT_EQ(EncodeRegFileUtf16(u"Windows Registry Editor Version 5.00\r\n\r\n"
                               u"[HKEY_CURRENT_USER]\r\n") +
                EncodeRegFileUtf16(text.substr(38)).substr(2),
            hive);
  // Re-importing the hive file elsewhere and exporting its root gives the same bytes as the
  // original file, and the new registry's own hive file matches as well.
  auto other = Registry::InDirectory(TempDir());
  ASSERT_EQ(S_OK, other->importText(hive, &result));
  std::u16string again;
  ASSERT_EQ(S_OK, other->exportText(other->root(RegHive::kCurrentUser), &again));
  EXPECT_EQ(hive, EncodeRegFileUtf16(again));
  EXPECT_EQ(hive, FileBytes(other->hivePath(RegHive::kCurrentUser)));
}

TEST_F(RegistryTest, ImportReportsWhatItSkipsAndAppliesDeletions) {
  RegKey k;
  ASSERT_EQ(S_OK, hkcu_.create("Software\\Old\\Deep", &k));
  ASSERT_EQ(S_OK, hkcu_.create("Software\\Keep", &k));
  ASSERT_EQ(S_OK, k.setString("drop", "x"));
  ASSERT_EQ(S_OK, k.setString("stay", "y"));
  std::string text =
      "REGEDIT4\n\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\n"
      "[HKEY_CURRENT_USER\\Software\\Keep]\n"
      "\"drop\"=-\n"
      "\"bad\"=word:1\n"
      "[HKEY_USERS\\.DEFAULT\\Software]\n"
      "\"x\"=\"y\"\n"
      "[HKEY_CLASSES_ROOT\\.pkt]\n"
      "@=\"FidoPacket\"\n";
  RegImportResult result;
  ASSERT_EQ(S_OK, reg_->importText(text, &result));
  ASSERT_EQ(2u, result.diagnostics.size());
  EXPECT_EQ(6, result.diagnostics[0].line);
  EXPECT_EQ(7, result.diagnostics[1].line);
  // Deleting the section [-...\Old] also removed its subkey Deep.
  EXPECT_FALSE(hkcu_.open("Software\\Old", KEY_READ, &k) == S_OK);
  ASSERT_EQ(S_OK, hkcu_.open("Software\\Keep", KEY_READ, &k));
  EXPECT_FALSE(k.hasValue("drop"));
  EXPECT_TRUE(k.hasValue("stay"));
  std::string s;
  // The HKEY_CLASSES_ROOT section lands below HKEY_LOCAL_MACHINE\SOFTWARE\Classes, and its "@"
  // value is read back as the empty value name.
  ASSERT_EQ(S_OK, reg_->root(RegHive::kLocalMachine).open("SOFTWARE\\Classes\\.pkt", KEY_READ, &k));
  ASSERT_EQ(S_OK, k.queryString("", &s));
  EXPECT_EQ("FidoPacket", s);

  // The same result object is reused, so a single diagnostic here shows that importText does not
  // keep the diagnostics of the earlier call.
  EXPECT_EQ(E_FAIL, reg_->importText("not a registry file", &result));
  ASSERT_EQ(1u, result.diagnostics.size());
  EXPECT_EQ(1, result.diagnostics[0].line);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  RegKey k, again;
  ASSERT_EQ(S_OK, hkcu_.create("Software\\Corvix\\Nodeway", &k));
  ASSERT_EQ(S_OK, hkcu_.open("SOFTWARE\\corvix\\NODEWAY", KEY_READ, &again));
  ASSERT_EQ(S_OK, k.setDword("Allow_Dups", 1));
  uint32_t dw = 0;
  ASSERT_EQ(S_OK, again.queryDword("ALLOW_DUPS", &dw));
  EXPECT_EQ(1u, dw);
  // enumValue afterwards still answers one value, spelled as it was first written.
  ASSERT_EQ(S_OK, k.setDword("ALLOW_DUPS", 0));  // the same value, old spelling kept
  std::string name;
  ASSERT_EQ(S_OK, again.enumValue(0, &name));
  EXPECT_EQ("Allow_Dups", name);
  EXPECT_EQ(E_NO_MORE_ITEMS, again.enumValue(1, &name));
  // Although `again` was opened with a differently cased path, name() answers the spelling the
  // keys were created with.
  EXPECT_EQ("HKEY_CURRENT_USER\\Software\\Corvix\\Nodeway", again.name());
  // Cyrillic names fold too.
  ASSERT_EQ(S_OK, k.create("\xCF\xF0\xEE\xF4\xE8\xEB\xFC", &again));  // "Профиль"
  ASSERT_EQ(S_OK, k.open("\xEF\xD0\xCE\xD4\xC8\xCB\xDC", KEY_READ, &again));  // "пРОФИЛЬ"
  ASSERT_EQ(S_OK, k.enumKey(0, &name));
  EXPECT_EQ("\xCF\xF0\xEE\xF4\xE8\xEB\xFC", name);
  EXPECT_TRUE(RegNamesEqual("Last User ID", "LAST user id"));
  // Names that one line of the hive file could not hold are refused.
  EXPECT_EQ(E_FAIL, k.setDword("two\nlines", 1));
  EXPECT_EQ(E_FAIL, k.create("a\r\nb", &again));
  // Quotes, brackets, "=", "@" and a backslash are accepted in a value name, and line breaks are
  // accepted in the data. The import into `copy` shows that they survive the hive file unchanged.
  ASSERT_EQ(S_OK, k.setString("odd \"]=@ name\\", "text\r\nwith a break"));
  auto copy = Registry::InDirectory(TempDir());
  RegImportResult result;
  ASSERT_EQ(S_OK, copy->importText(FileBytes(hkcuPath()), &result));
  EXPECT_TRUE(result.diagnostics.empty());
  std::string text;
  // substr(18) removes "HKEY_CURRENT_USER\" (17 characters and the backslash), leaving the path
  // below the hive root.
  ASSERT_EQ(S_OK, copy->root(RegHive::kCurrentUser).open(k.name().substr(18), KEY_READ, &again));
  ASSERT_EQ(S_OK, again.queryString("ODD \"]=@ NAME\\", &text));
  EXPECT_EQ("text\r\nwith a break", text);
}

TEST_F(RegistryTest, ReadAccessNeverCreatesAndFullAccessCreatesThePath) {
  RegKey k;
  // With KEY_READ nothing is created: the call answers E_FILE_NOT_FOUND, leaves `k` closed and
  // writes no hive file at all.
  EXPECT_EQ(E_FILE_NOT_FOUND, hkcu_.open("Identities\\{X}\\Software\\Corvix", KEY_READ, &k));
  EXPECT_FALSE(k.isOpen());
  EXPECT_FALSE(PathExists(hkcuPath()));  // not even an empty hive was written
  bool created = false;
  // KEY_ALL_ACCESS creates all four levels at once. *created reports only on the last key, so the
  // second identical call answers false.
  ASSERT_EQ(S_OK, hkcu_.open("Identities\\{X}\\Software\\Corvix", KEY_ALL_ACCESS, &k, &created));
  EXPECT_TRUE(created);
  ASSERT_EQ(S_OK, hkcu_.open("Identities\\{X}\\Software\\Corvix", KEY_ALL_ACCESS, &k, &created));
  EXPECT_FALSE(created);
  struct stat st1, st2;
  ASSERT_EQ(0, stat(hkcuPath().c_str(), &st1));
  ASSERT_EQ(S_OK, k.setDword("same", 1));
  // Every write replaces the hive file by renaming a temporary file over it, which gives the file
  // a new inode; an unchanged inode after the repeated write shows that nothing was written.
  ASSERT_EQ(0, stat(hkcuPath().c_str(), &st1));
  ASSERT_EQ(S_OK, k.setDword("same", 1));  // an unchanged value is not written again
  ASSERT_EQ(0, stat(hkcuPath().c_str(), &st2));
  EXPECT_EQ(st1.st_ino, st2.st_ino);

  // A key opened for reading refuses every change.
  RegKey ro, sub;
  ASSERT_EQ(S_OK, hkcu_.open("Identities", KEY_READ, &ro));
  EXPECT_EQ(E_ACCESSDENIED, ro.setDword("x", 1));
  EXPECT_EQ(E_ACCESSDENIED, ro.setString("x", "y"));
  EXPECT_EQ(E_ACCESSDENIED, ro.deleteTree("{X}"));
  EXPECT_EQ(E_ACCESSDENIED, ro.deleteValue("x"));
  // create needs KEY_CREATE_SUB_KEY on this key itself, which KEY_READ lacks.
  EXPECT_EQ(E_ACCESSDENIED, ro.create("New", &sub));
  // Opening an existing key with KEY_ALL_ACCESS needs nothing created, so it succeeds through a
  // read-only parent, and the opened key has full access of its own.
  EXPECT_EQ(S_OK, ro.open("{x}\\software", KEY_ALL_ACCESS, &sub));  // exists: nothing to create
  EXPECT_EQ(S_OK, sub.setDword("x", 1));
}

TEST_F(RegistryTest, DeletesTreesKeysAndValues) {
  RegKey root, k;
  ASSERT_EQ(S_OK, hkcu_.create("Software\\Corvix\\Nodeway", &root));
  ASSERT_EQ(S_OK, root.create("Codecs\\00000001", &k));
  ASSERT_EQ(S_OK, k.setString("NAME", "ZIP"));
  ASSERT_EQ(S_OK, root.create("Codecs\\00000002", &k));
  ASSERT_EQ(S_OK, root.setDword("REG_VERSION", 2));

  // deleteKey refuses a key that still has subkeys, giving the same answer as Windows.
  EXPECT_EQ(E_ACCESSDENIED, root.deleteKey("Codecs"));  // has subkeys
  EXPECT_EQ(S_OK, root.deleteKey("Codecs\\00000002"));
  // `k` still holds the path of the deleted key, so every operation through it answers
  // E_KEY_DELETED.
  EXPECT_EQ(E_KEY_DELETED, k.setDword("ID", 2));
  EXPECT_FALSE(k.exists());
  EXPECT_EQ(E_FILE_NOT_FOUND, root.deleteKey("Codecs\\00000002"));

  // Opened first so that the case-insensitive deleteTree below removes a key that `k` still refers
  // to.
  ASSERT_EQ(S_OK, hkcu_.open("Software\\Corvix\\Nodeway\\Codecs\\00000001", KEY_READ, &k));
  EXPECT_EQ(S_OK, root.deleteTree("CODECS"));
  std::string s;
  EXPECT_EQ(E_KEY_DELETED, k.queryString("NAME", &s));
  EXPECT_EQ(E_FILE_NOT_FOUND, root.deleteTree("Codecs"));
  // Both counters start at 9, so reading 0 and 1 afterwards shows that queryInfo wrote them; the
  // one value left is REG_VERSION.
  uint32_t subKeys = 9, values = 9;
  ASSERT_EQ(S_OK, root.queryInfo(&subKeys, &values));
  EXPECT_EQ(0u, subKeys);
  EXPECT_EQ(1u, values);

  ASSERT_EQ(S_OK, root.create("Dirs", &k));
  EXPECT_EQ(S_OK, root.deleteTree(""));  // contents go, the key stays
  ASSERT_EQ(S_OK, root.queryInfo(&subKeys, &values));
  EXPECT_EQ(0u, subKeys + values);
  EXPECT_TRUE(root.exists());
  EXPECT_EQ(E_FILE_NOT_FOUND, root.deleteValue("REG_VERSION"));
  // Even an empty subPath naming the hive root itself is refused.
  EXPECT_EQ(E_ACCESSDENIED, hkcu_.deleteKey(""));  // a hive's root stays
}

TEST_F(RegistryTest, EnumeratesInAStableOrderAcrossReloads) {
  RegKey list;
  ASSERT_EQ(S_OK, hkcu_.create("List", &list));
  for (const char* n : {"0000000A", "00000002", "b", "A", "00000010"}) {
    RegKey k;
    ASSERT_EQ(S_OK, list.create(n, &k));
  }
  for (const char* n : {"zeta", "Alpha", "mid"}) ASSERT_EQ(S_OK, list.setDword(n, 1));
  auto names = [](const RegKey& k) {
    std::vector<std::string> keys, values;
    std::string n;
    for (uint32_t i = 0; Succeeded(k.enumKey(i, &n)); ++i) keys.push_back(n);
    for (uint32_t i = 0; Succeeded(k.enumValue(i, &n)); ++i) values.push_back(n);
    keys.insert(keys.end(), values.begin(), values.end());
    return keys;
  };
  // Subkeys come sorted by name without regard to case: "0000000A" precedes "00000010" because the
  // 7th character '0' is less than '1'. Values stay in the order they were written.
  std::vector<std::string> expected{"00000002", "0000000A", "00000010", "A",
                                    "b",        "zeta",     "Alpha",    "mid"};
  EXPECT_EQ(expected, names(list));
  // Another process reading the file sees the same order.
  pid_t pid = fork();
  // The child's result is only its exit code (0 when the order matches), which the parent reads
  // with waitpid.
  if (pid == 0) {
    RegKey k;
    auto fresh = Registry::InDirectory(dir_);
    _exit(Succeeded(fresh->root(RegHive::kCurrentUser).open("list", KEY_READ, &k)) &&
                  names(k) == expected
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(RegistryTest, TextValuesAreUtf16InsideAndAnsiOutside) {
  RegKey k;
  ASSERT_EQ(S_OK, hkcu_.create("Text", &k));
  ASSERT_EQ(S_OK, k.setString("Name", kCyrillic1251));
  uint32_t type = 0;
  std::string data;
  ASSERT_EQ(S_OK, k.queryValue("name", &type, &data));
  EXPECT_EQ(REG_SZ, type);
  // queryValue passes the stored bytes unchanged: UTF-16LE text with its terminating zero.
  EXPECT_EQ(Utf16ToBytes(std::u16string(u"Основной") + u'\0'), data);
  ASSERT_EQ(S_OK, k.setMultiString("Multi", {"a", kCyrillic1251}));
  std::vector<std::string> multi;
  ASSERT_EQ(S_OK, k.queryMultiString("Multi", &multi));
  EXPECT_EQ((std::vector<std::string>{"a", kCyrillic1251}), multi);
  ASSERT_EQ(S_OK, k.setBinary("Font", std::string("\0\1\2", 3)));
  ASSERT_EQ(S_OK, k.queryBinary("font", &data));
  EXPECT_EQ(std::string("\0\1\2", 3), data);
  // An unknown %NAME% and the trailing lone "%" both come back as they were written.
  ASSERT_EQ(S_OK, k.setExpandString("Path", "%QV_UNKNOWN_VAR%\\x%"));
  std::string s;
  ASSERT_EQ(S_OK, k.queryExpandedString("Path", &s));
  EXPECT_EQ("%QV_UNKNOWN_VAR%\\x%", s);
  EXPECT_EQ(E_UNSUPPORTED_TYPE, k.queryString("Font", &s));
  std::u16string text;
  ASSERT_EQ(S_OK, reg_->exportText(k, &text));
  EXPECT_NE(std::u16string::npos, text.find(u"\"Name\"=\"Основной\""));
}

TEST_F(RegistryTest, TransactionWritesOnceAndDropsWhenNotCommitted) {
  RegKey root, k;
  ASSERT_EQ(S_OK, hkcu_.create("Software\\Corvix\\Nodeway", &root));
  ASSERT_EQ(S_OK, root.create("Shemas\\00000001", &k));
  ASSERT_EQ(S_OK, k.setString("NAME", "old"));
  std::string before = FileBytes(hkcuPath());
  {
    RegTransaction tx(hkcu_);
    ASSERT_EQ(S_OK, tx.status());
    ASSERT_EQ(S_OK, root.deleteTree("Shemas"));
    ASSERT_EQ(S_OK, root.create("Shemas\\00000002", &k));
    ASSERT_EQ(S_OK, k.setString("NAME", "new"));
    // The transaction keeps its changes in memory, so the hive file is still byte for byte as
    // before.
    EXPECT_EQ(before, FileBytes(hkcuPath()));  // nothing on disk yet
    // Another process neither sees the half-made change nor can write.
    pid_t pid = fork();
    if (pid == 0) {
      FileLock probe;
      // The lock file is the hive path plus ".lock". In the child, S_FALSE from tryLock means the
      // lock could not be taken, because the parent's transaction holds it.
      bool locked = probe.tryLock(hkcuPath() + ".lock", FileLock::kExclusive) == S_FALSE;
      _exit(locked ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(0, WEXITSTATUS(status));
    ASSERT_EQ(S_OK, tx.commit());
  }
  std::string s;
  RegKey check;
  // Importing the committed file into a separate registry checks what reached the disk, not reg_'s
  // in-memory tree.
  auto fresh = Registry::InDirectory(TempDir());
  RegImportResult r;
  ASSERT_EQ(S_OK, fresh->importText(FileBytes(hkcuPath()), &r));
  EXPECT_EQ(E_FILE_NOT_FOUND, fresh->root(RegHive::kCurrentUser)
                                  .open("Software\\Corvix\\Nodeway\\Shemas\\00000001", KEY_READ, &check));
  ASSERT_EQ(S_OK, fresh->root(RegHive::kCurrentUser)
                      .open("Software\\Corvix\\Nodeway\\Shemas\\00000002", KEY_READ, &check));

  before = FileBytes(hkcuPath());
  {
    RegTransaction tx(hkcu_);
    // The inner commit answers S_OK but writes nothing, because only the outermost transaction
    // writes. Destroying the outer one without commit drops both changes and reads the hive again
    // from its file.
    ASSERT_EQ(S_OK, root.deleteTree(""));
    RegTransaction inner(hkcu_);
    ASSERT_EQ(S_OK, root.setDword("x", 1));
    EXPECT_EQ(S_OK, inner.commit());
  }  // dropped
  EXPECT_EQ(before, FileBytes(hkcuPath()));
  ASSERT_EQ(S_OK, hkcu_.open("Software\\Corvix\\Nodeway\\Shemas\\00000002", KEY_READ, &check));
  ASSERT_EQ(S_OK, check.queryString("NAME", &s));
  EXPECT_EQ("new", s);
  EXPECT_FALSE(root.hasValue("x"));
  {
    // The inner transaction is destroyed without commit, so the outer commit must fail and "y" is
    // never stored.
    RegTransaction tx(hkcu_);
    {
      RegTransaction inner(hkcu_);
      ASSERT_EQ(S_OK, root.setDword("y", 1));
    }  // the inner one dropped: the outer one cannot commit
    EXPECT_EQ(E_FAIL, tx.commit());
  }
  EXPECT_FALSE(root.hasValue("y"));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  RegKey k;
  ASSERT_EQ(S_OK, hkcu_.create("Shared", &k));
  // Each child writes its 40 values one call at a time. Every call is a separate locked write that
  // reads the hive again when the other child changed it, so all 80 values must be there at the
  // end.
  constexpr int kEach = 40;
  pid_t kids[2];
  for (int p = 0; p < 2; ++p) {
    kids[p] = fork();
    if (kids[p] == 0) {
      RegKey mine;
      if (Failed(Registry::InDirectory(dir_)->root(RegHive::kCurrentUser).create("Shared", &mine)))
        _exit(2);
      for (int i = 0; i < kEach; ++i)
        if (Failed(mine.setDword("p" + std::to_string(p) + "_" + std::to_string(i),
                                 static_cast<uint32_t>(i))))
          _exit(1);
      _exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    waitpid(kid, &status, 0);
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  uint32_t values = 0;
  // The parent's `k` sees the children's values because each operation first checks whether the
  // hive file changed.
  ASSERT_EQ(S_OK, k.queryInfo(nullptr, &values));
  EXPECT_EQ(2u * kEach, values);
  uint32_t v = 0;
  EXPECT_EQ(S_OK, k.queryDword("p1_39", &v));
  EXPECT_EQ(39u, v);
}

TEST_F(RegistryTest, AReaderSeesWhatAnotherProcessWrote) {
  RegKey k;
  ASSERT_EQ(S_OK, hkcu_.create("Seen", &k));
  ASSERT_EQ(S_OK, k.setString("v", "first"));
  std::string s;
  // This read leaves "first" in the parent's in-memory tree, so the later read has to notice the
  // child's write and read the file again.
  ASSERT_EQ(S_OK, k.queryString("v", &s));
  pid_t pid = fork();
  if (pid == 0) {
    RegKey theirs;
    auto r = Registry::InDirectory(dir_);
    _exit(Succeeded(r->root(RegHive::kCurrentUser).open("seen", KEY_ALL_ACCESS, &theirs)) &&
                  Succeeded(theirs.setString("v", "second")) &&
                  Succeeded(theirs.setString("w", "new"))
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(0, WEXITSTATUS(status));
  ASSERT_EQ(S_OK, k.queryString("v", &s));
  EXPECT_EQ("second", s);
  EXPECT_TRUE(k.hasValue("w"));
}

TEST_F(RegistryTest, OneDirectorySpeltTwoWaysIsOneRegistry) {
  // A trailing "/" names the same directory and gives back the very same Registry object.
  EXPECT_EQ(reg_, Registry::InDirectory(dir_ + "/"));
  auto other = Registry::InDirectory(dir_ + "/./");
  // A transaction through one spelling and a change through the other, in
  // one thread, must not wait for each other's lock.
  RegTransaction tx(hkcu_);
  RegKey k;
  // This change runs while tx holds the hive's lock in this same thread; it must finish without
  // waiting, and the commit below keeps it.
  ASSERT_EQ(S_OK, other->root(RegHive::kCurrentUser).create("Spelt", &k));
  ASSERT_EQ(S_OK, tx.commit());
  EXPECT_TRUE(k.exists());
}

TEST_F(RegistryTest, NeverOverwritesAHiveItCannotRead) {
  // A file that is not a hive is read by nothing and written by nothing: every operation and the
  // transaction answer E_FAIL, and its bytes stay untouched.
  WriteFileAtomic(hkcuPath(), "this is somebody's file, not a hive\n");
  RegKey k;
  EXPECT_EQ(E_FAIL, hkcu_.open("Software", KEY_READ, &k));
  EXPECT_EQ(E_FAIL, hkcu_.create("Software", &k));
  EXPECT_EQ(E_FAIL, hkcu_.setDword("x", 1));
  RegTransaction tx(hkcu_);
  EXPECT_EQ(E_FAIL, tx.status());
  EXPECT_EQ("this is somebody's file, not a hive\n", FileBytes(hkcuPath()));
}

// A damaged hive is reported with its file and line; nothing is written
// over it (what could not be read would be lost) until repair() has saved
// the file beside it and written the hive anew with what could be read.
TEST_F(RegistryTest, RefusesToWriteADamagedHiveUntilRepaired) {
  const std::u16string good =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software]\r\n"
      u"\"ok\"=dword:00000001\r\n"
      u"\"name\"=\"Ivan Petrov\"\r\n";
  const std::string utf16 = EncodeRegFileUtf16(good);
  struct Case {
    const char* what;
    std::string bytes;
    bool unreadable;
    int line;
    bool keepsOk;  // "ok" is read, and kept by the repair
  };
  const Case cases[] = {
      {"0 bytes", "", true, 1, false},
      {"not a registry file", "this is somebody's file, not a hive\n", true, 1, false},
      {"cut mid-line", utf16.substr(0, utf16.size() - 12), false, 5, true},
      {"a typing error", Utf16ToUtf8(good) + "\"typo\"=dwrd:2\r\n", false, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory, which also removes the copies that earlier repairs
    // saved.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(S_OK, WriteFileAtomic(hkcuPath(), c.bytes));
    RegHiveProblem problem;
    ASSERT_EQ(S_FALSE, reg_->check(RegHive::kCurrentUser, &problem));
    EXPECT_EQ(hkcuPath(), problem.path);
    EXPECT_EQ(c.unreadable, problem.unreadable);
    EXPECT_EQ(c.line, problem.line) << problem.what;
    EXPECT_FALSE(problem.what.empty());

    RegKey k;
    uint32_t v = 0;
    EXPECT_EQ(c.keepsOk, Succeeded(hkcu_.open("Software", KEY_READ, &k)) &&
                             k.queryDword("ok", &v) == S_OK && v == 1);
    EXPECT_TRUE(Failed(hkcu_.create("Software\\New", &k)));
    EXPECT_TRUE(Failed(hkcu_.setDword("x", 1)));
    {
      RegTransaction tx(hkcu_);
      EXPECT_TRUE(Failed(tx.status()));
    }
    RegImportResult imported;
    // The import fails because it would have to write the damaged HKEY_CURRENT_USER hive.
    EXPECT_EQ(E_FAIL, reg_->importText("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n", &imported));
    EXPECT_EQ(c.bytes, FileBytes(hkcuPath())) << "a damaged hive is never rewritten";

    std::string saved;
    ASSERT_EQ(S_OK, reg_->repair(RegHive::kCurrentUser, &saved));
    EXPECT_EQ(c.bytes, FileBytes(saved));
    // The saved copy's name is the hive path followed by ".damaged-", which is 9 characters long.
    EXPECT_EQ(hkcuPath() + ".damaged-", saved.substr(0, hkcuPath().size() + 9));
    EXPECT_EQ(S_OK, reg_->check(RegHive::kCurrentUser, nullptr));
    EXPECT_EQ(c.keepsOk, Succeeded(hkcu_.open("Software", KEY_READ, &k)) &&
                             k.queryDword("ok", &v) == S_OK && v == 1);
    EXPECT_EQ(S_OK, hkcu_.setDword("x", 1));
    // A second repair finds the hive sound, does nothing and empties *savedAs.
    EXPECT_EQ(S_FALSE, reg_->repair(RegHive::kCurrentUser, &saved)) << "sound now";
    EXPECT_TRUE(saved.empty());
  }
}

// A hive that an editor saved as UTF-8 is sound: it is read whole, and the
// next change writes it back as UTF-16 with every value.
TEST_F(RegistryTest, ReadsAndRewritesAHiveSavedAsUtf8) {
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software]\r\n"
      u"\"name\"=\"\u041E\u0441\u043D\u043E\u0432\u043D\u043E\u0439\"\r\n";
  ASSERT_EQ(S_OK, WriteFileAtomic(hkcuPath(), Utf16ToUtf8(text)));
  EXPECT_EQ(S_OK, reg_->check(RegHive::kCurrentUser, nullptr));
  RegKey k;
  ASSERT_EQ(S_OK, hkcu_.open("Software", KEY_ALL_ACCESS, &k));
  // This first change rewrites the whole hive, so the file is then UTF-16 with the FF FE
  // byte-order mark of UTF-16LE.
  ASSERT_EQ(S_OK, k.setDword("more", 2));
  std::string name;
  ASSERT_EQ(S_OK, k.queryString("name", &name));
  EXPECT_EQ(kCyrillic1251, name);
  const std::string bytes = FileBytes(hkcuPath());
  EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
  RegFile now;
  ASSERT_EQ(S_OK, ParseRegFile(bytes, &now));
  EXPECT_TRUE(now.diagnostics.empty());
  ASSERT_FALSE(now.keys.empty());
  EXPECT_EQ(u"HKEY_CURRENT_USER\\Software", now.keys.back().path);
  // The rewritten section keeps the value read from UTF-8 and adds the new one.
  EXPECT_EQ(2u, now.keys.back().values.size());
}

TEST(RegistryNames, ParsesHiveNames) {
  RegHive hive;
  std::string path;
  // A trailing backslash leaves no empty name in the path, a bare hive name gives an empty path,
  // and HKCR maps below SOFTWARE\Classes.
  ASSERT_EQ(S_OK, ParseRegKeyName("HKEY_CURRENT_USER\\Identities\\", &hive, &path));
  EXPECT_EQ(RegHive::kCurrentUser, hive);
  EXPECT_EQ("Identities", path);
  ASSERT_EQ(S_OK, ParseRegKeyName("hklm", &hive, &path));
  EXPECT_EQ(RegHive::kLocalMachine, hive);
  EXPECT_EQ("", path);
  ASSERT_EQ(S_OK, ParseRegKeyName("HKCR\\.pkt", &hive, &path));
  EXPECT_EQ("SOFTWARE\\Classes\\.pkt", path);
  EXPECT_EQ(E_FAIL, ParseRegKeyName("HKEY_USERS\\.DEFAULT", &hive, &path));
  EXPECT_EQ(E_FAIL, ParseRegKeyName("", &hive, &path));
}

}  // namespace
}  // namespace qv
