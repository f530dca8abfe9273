// The registry: the hives HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of one
// profile, each kept in the profile directory as a regedit export file
// ("Windows Registry Editor Version 5.00", UTF-16LE with byte-order mark,
// CR LF line ends): <dir>/HKCU.reg and <dir>/HKLM.reg. A user may copy the
// .reg export of a Windows installation into a hive with `qv reg import`, and
// a hive file can be imported into Windows' regedit as it is.
//
// Keys and values. Key names and value names compare without regard to case
// and keep the spelling they were created with. Subkeys are enumerated in the
// order of their names compared without regard to case (as Windows lists
// them); values in the order they were first written. The empty value name
// is the key's default value ("@" in a .reg file). A name may hold any
// character but "\" (in key names) and line breaks, which a hive file could
// not keep: creating such a key or value answers E_FAIL.
//
// Text. Like Windows, the registry holds text as UTF-16: the data of REG_SZ,
// REG_EXPAND_SZ and REG_MULTI_SZ values are UTF-16LE bytes with their
// terminating zero(s), and names are UTF-16. This interface speaks the
// system's narrow strings: every key path, value name and text passed in or
// answered is in the ANSI code page (AnsiCodePage(), 1251), converted on the
// way in and out; a character that the code page lacks reads as "?". So a
// value imported from a Windows export that holds Cyrillic text reads back as
// the same 1251 bytes. queryValue/setValue pass the stored bytes unchanged.
//
// Sharing. Every change is written at once, atomically (temporary file, fsync,
// rename), under an advisory lock on "<hive file>.lock"; the writer reads the
// hive again under that lock when another process changed it, so two
// processes never lose each other's changes. Every operation first checks
// whether the hive file changed (inode, size, times) and reads it again if so,
// so a reader sees what another process wrote. A RegTransaction groups
// several changes into one write; a caller that saves many values at once
// (a settings page, a list rewritten as "%08X" subkeys) should use one, both
// for atomicity and because every single change rewrites the hive file.
//
// Damage. A hive file that exists but cannot be read, is empty or is not a
// registry file is never overwritten: operations on that hive fail with
// E_FAIL. A hive file with lines that cannot be read (a typing error, a file
// cut off mid-line) loads what it can and is read from; but every change to
// it is refused (E_ACCESSDENIED, a transaction fails) until the file is
// corrected or Registry::repair has written the hive anew, since writing it
// would drop what could not be read. Registry::check says what is wrong.
//
// All operations are safe to call from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_file.h"
#include "platform/errno_status.h"
#include "platform/status.h"

namespace qv {

// Win32 errors as statuses (HRESULT_FROM_WIN32). E_FILE_NOT_FOUND
// (0x80070002, ERROR_FILE_NOT_FOUND, errno_status.h) answers a missing key
// or value.
constexpr HRESULT E_NO_MORE_ITEMS = static_cast<HRESULT>(0x80070103u);     // enumeration past the end
constexpr HRESULT E_UNSUPPORTED_TYPE = static_cast<HRESULT>(0x8007065Eu);  // value of another type
constexpr HRESULT E_KEY_DELETED = static_cast<HRESULT>(0x800703FAu);       // the open key was deleted

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Access rights of an open key.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

enum class RegHive { kCurrentUser, kLocalMachine };

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* RegHiveName(RegHive hive);

// Splits "HKEY_CURRENT_USER\Identities" or "HKCU\Identities" (also
// HKEY_LOCAL_MACHINE / HKLM, and HKEY_CLASSES_ROOT / HKCR, which is
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes; any letter case) into the hive and
// the path below it. E_FAIL when the text names no hive kept here.
HRESULT ParseRegKeyName(std::string_view text, RegHive* hive, std::string* path);

// True when two key or value names are the same name to the registry
// (compared without regard to case).
bool RegNamesEqual(std::string_view a, std::string_view b);

class RegistryHive;  // one hive file and its in-memory tree (registry.cc)

// An open key: a hive, a path inside it and the access it was opened with.
// Copying is cheap; a key stays usable while its Registry lives and after.
// A key is found again by its path on every operation: one that was deleted
// (by this or another process) answers E_KEY_DELETED until a key of that
// path exists again.
class RegKey {
 public:
  RegKey() = default;  // a closed key: every operation answers E_FAIL

  // The root of a hive of the profile's registry (Registry::Default()),
  // with full access.
  static RegKey Root(RegHive hive);

  // Opens `path` below the root of a hive of the profile's registry; the
  // same as Root(hive).open(path, access, out).
  static HRESULT Open(RegHive hive, std::string_view path, uint32_t access, RegKey* out);

  // Opens the key `subPath` below this one (names separated by "\"; empty
  // names are skipped, an empty path opens this key again). When `access`
  // lacks KEY_CREATE_SUB_KEY (e.g. KEY_READ, 0x20019) nothing is created and
  // a missing key answers E_FILE_NOT_FOUND. With KEY_CREATE_SUB_KEY (e.g.
  // KEY_ALL_ACCESS, 0xF003F) the missing keys of the path are created; that
  // needs KEY_CREATE_SUB_KEY on this key too, else E_ACCESSDENIED.
  // *created (may be null) tells whether the key itself was new. *out is
  // closed on failure.
  HRESULT open(std::string_view subPath, uint32_t access, RegKey* out,
               bool* created = nullptr) const;

  // open(subPath, KEY_ALL_ACCESS, out, created).
  HRESULT create(std::string_view subPath, RegKey* out, bool* created = nullptr) const;

  bool isOpen() const { return hive_ != nullptr; }
  uint32_t access() const { return access_; }
  RegHive hive() const;
  // The full name, "HKEY_CURRENT_USER\Identities\{...}", in the spelling the
  // key was opened with.
  std::string name() const;
  // True while the key exists.
  bool exists() const;

  // --- values (reading needs KEY_QUERY_VALUE, writing KEY_SET_VALUE,
  // else E_ACCESSDENIED; a missing value answers E_FILE_NOT_FOUND) ---

  // The stored type and bytes of a value (either out may be null).
  HRESULT queryValue(std::string_view name, uint32_t* type, std::string* data) const;
  bool hasValue(std::string_view name) const;
  // The text of a REG_SZ or REG_EXPAND_SZ value (not expanded) up to its
  // first zero, in the ANSI code page. E_UNSUPPORTED_TYPE for other types.
  HRESULT queryString(std::string_view name, std::string* out) const;
  // As queryString, but a REG_EXPAND_SZ value has every %NAME% replaced by
  // the environment variable NAME (matched exactly, else without regard to
  // case); an unknown %NAME% stays as it is.
  HRESULT queryExpandedString(std::string_view name, std::string* out) const;
  // A REG_DWORD value (exactly four bytes, little-endian); E_UNSUPPORTED_TYPE
  // otherwise.
  HRESULT queryDword(std::string_view name, uint32_t* out) const;
  // The strings of a REG_MULTI_SZ value (the list ends at the first empty
  // string). E_UNSUPPORTED_TYPE for other types.
  HRESULT queryMultiString(std::string_view name, std::vector<std::string>* out) const;
  // The bytes of a value of any type (REG_BINARY for the settings' blocks).
  HRESULT queryBinary(std::string_view name, std::string* out) const;

  // Writes a value with the given type and bytes, replacing one of the same
  // name (compared without regard to case; the stored spelling is kept).
  HRESULT setValue(std::string_view name, uint32_t type, std::string_view data);
  // REG_SZ / REG_EXPAND_SZ text with its terminator.
  HRESULT setString(std::string_view name, std::string_view text);
  HRESULT setExpandString(std::string_view name, std::string_view text);
  HRESULT setDword(std::string_view name, uint32_t value);
  // REG_MULTI_SZ: each string with its zero, then one more zero.
  HRESULT setMultiString(std::string_view name, const std::vector<std::string>& strings);
  HRESULT setBinary(std::string_view name, std::string_view bytes);
  HRESULT deleteValue(std::string_view name);

  // --- keys ---

  // Deletes the key `subPath` below this one; it must have no subkeys
  // (E_ACCESSDENIED otherwise, as Windows answers). Needs KEY_SET_VALUE.
  HRESULT deleteKey(std::string_view subPath);
  // Deletes `subPath` with everything below it. An empty subPath deletes the
  // values and subkeys of this key and keeps the key. Needs KEY_SET_VALUE.
  HRESULT deleteTree(std::string_view subPath);

  // The name of the index-th subkey (needs KEY_ENUMERATE_SUB_KEYS);
  // E_NO_MORE_ITEMS past the last.
  HRESULT enumKey(uint32_t index, std::string* name) const;
  // The name (and type and bytes; outs may be null) of the index-th value;
  // E_NO_MORE_ITEMS past the last.
  HRESULT enumValue(uint32_t index, std::string* name, uint32_t* type = nullptr,
                    std::string* data = nullptr) const;
  // The numbers of subkeys and values (either out may be null).
  HRESULT queryInfo(uint32_t* subKeys, uint32_t* values) const;

 private:
  friend class Registry;
  friend class RegTransaction;
  friend class RegistryHive;
  std::shared_ptr<RegistryHive> hive_;
  std::vector<std::u16string> path_;  // the key names below the hive root
  uint32_t access_ = 0;
};

// Groups the changes that this thread makes to one hive into one atomic
// write: from construction to commit() the hive's lock is held (other
// processes and threads wait), changes are kept in memory, and commit()
// writes them at once. Destroyed without commit(), the changes are dropped
// (the hive is read again from its file). Transactions on one hive may nest;
// only the outermost commit writes, and a dropped inner one makes the outer
// commit fail.
//
//   RegTransaction tx(root);
//   root.deleteTree("Nodeway");
//   root.create("Nodeway", &key);  ... key.setDword(...) ...
//   hr = tx.commit();
class RegTransaction {
 public:
  explicit RegTransaction(const RegKey& anyKeyOfTheHive);
  ~RegTransaction();
  RegTransaction(const RegTransaction&) = delete;
  RegTransaction& operator=(const RegTransaction&) = delete;

  // S_OK when the transaction began; E_FAIL when the hive could not be
  // locked or read (every change inside it then fails, and so does commit).
  HRESULT status() const { return status_; }
  // Writes the changes. S_OK, or E_FAIL (the changes are dropped).
  HRESULT commit();

 private:
  std::shared_ptr<RegistryHive> hive_;
  HRESULT status_ = E_FAIL;
  bool done_ = false;
};

// What is wrong with a hive file.
struct RegHiveProblem {
  std::string path;         // the hive file
  bool unreadable = false;  // nothing of it is read (else: the rest is read, nothing written)
  int line = 0;             // the first line at fault (1-based); 0 when none is to blame
  std::string what;         // what is wrong there
  int moreLines = 0;        // further lines at fault
};

// What an import did.
struct RegImportResult {
  int keys = 0;      // key sections applied ([KEY] and [-KEY])
  int values = 0;    // values written or deleted
  std::vector<RegDiagnostic> diagnostics;  // lines skipped, with why
};

// The two hives kept in one directory.
class Registry {
 public:
  // The registry whose hive files lie in `dir` (created on first write).
  // One object per directory in a process (the same directory spelt
  // differently gives the same object).
  static std::shared_ptr<Registry> InDirectory(const std::string& dir);
  // The registry of the profile (ProfileDir()); a change of $QUORVALE_HOME
  // is followed on the next call.
  static std::shared_ptr<Registry> Default();

  const std::string& directory() const { return dir_; }
  // "<dir>/HKCU.reg" or "<dir>/HKLM.reg".
  std::string hivePath(RegHive hive) const;
  // The root key of a hive, with full access.
  RegKey root(RegHive hive) const;

  // Reads the hive file as it is now. S_OK when it is sound or missing;
  // S_FALSE with *problem (may be null) when it is damaged (see above).
  HRESULT check(RegHive hive, RegHiveProblem* problem) const;
  // Repairs a damaged hive: the file is first copied, byte for byte, to
  // "<hive file>.damaged-YYYYMMDD-HHMMSS" (local time; "-2", "-3", ... added
  // when taken; *savedAs, may be null, gets its path), then the hive file is
  // written anew with what could be read of it (nothing when it was
  // unreadable, an empty hive). S_OK when repaired, S_FALSE when the hive
  // was sound or missing (nothing done), E_FAIL when the file cannot be read
  // or the copy or the hive cannot be written.
  HRESULT repair(RegHive hive, std::string* savedAs);

  // Imports a .reg file's bytes (REGEDIT4 or version 5.00, see reg_file.h)
  // into the hives: [KEY] sections create keys and write their values,
  // [-KEY] deletes a key with everything below, "name"=- deletes a value.
  // Each hive is changed in one atomic write. Sections of other hives are
  // reported and skipped (HKEY_CLASSES_ROOT goes to
  // HKEY_LOCAL_MACHINE\SOFTWARE\Classes). S_OK with every skipped line in
  // result->diagnostics; E_FAIL when the bytes are no registry file at all or
  // a hive could not be written.
  HRESULT importText(std::string_view bytes, RegImportResult* result);

  // The version 5.00 text of `key` and everything below it, as regedit
  // exports it (one section per key, hex data wrapped at 80 columns), as
  // UTF-16 code units without byte-order mark; EncodeRegFileUtf16 or
  // EncodeRegFileUtf8 (reg_file.h) turn it into file bytes.
  HRESULT exportText(const RegKey& key, std::u16string* text) const;

 private:
  explicit Registry(std::string dir);
  std::string dir_;
  std::shared_ptr<RegistryHive> hives_[2];
};

}  // namespace qv
