/*
 * Keeps two registry hives, current user and local machine, as in-memory trees. Each tree is read
 * from a .reg text file in one directory and written back as a whole file. Every RegKey read goes
 * through ReadNode, which refreshes the tree when the file's stamp changed and then walks the
 * key's path. Every change goes through WriteNode: it takes the file lock, rereads the file if its
 * content changed, applies the change and saves. RegistryHive holds the tree, the stamp, size and
 * CRC of its file, the problem found in it and the transaction state, all under its recursive
 * mutex. Import splits .reg sections by hive and applies each hive's sections in one transaction;
 * export flattens a key's subtree back to .reg text.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/crc32.h"
#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/profile.h"

// Read by ExpandEnvironment when getenv finds no exact match and the name must be looked up
// without regard to case.
extern char** environ;

namespace qv {
namespace {

// --- names ---------------------------------------------------------------

// The upper-case form used to compare names: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters, which covers what the names of
// this system and of the exports it meets hold.
char16_t FoldChar(char16_t c) {
  // In ASCII only a-z move, by 32: 'q' (0x71) becomes 'Q' (0x51).
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  // Latin-1 lower letters except the division sign 0xF7, Greek small letters except final sigma
  // 0x3C2, and Cyrillic а-я all sit 0x20 above their capitals: 0xE9 becomes 0xC9. Final sigma is
  // left as it is.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F))
    return static_cast<char16_t>(c - 0x20);
  // The capital of 0xFF lies outside Latin-1, at 0x178.
  if (c == 0xFF) return 0x178;
  // Cyrillic 0x450-0x45F sit 0x50 above their capitals: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  // Blocks where each capital is on an even code point and its small letter follows it: 0x101
  // becomes 0x100. Even code points in these blocks are already capitals.
  bool oddLower = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) ||
                  (c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) ||
                  (c >= 0x4D0 && c <= 0x52F);
  if (oddLower && (c & 1)) return static_cast<char16_t>(c - 1);
  // Blocks with the capital on the odd code point: 0x13A becomes 0x139, while 0x139 stays.
  bool evenLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) ||
                   (c >= 0x4C1 && c <= 0x4CE);
  if (evenLower && !(c & 1)) return static_cast<char16_t>(c - 1);
  // Capitals, digits, symbols and any letter outside the listed blocks compare as they are.
  return c;
}

// Folds one code unit at a time, so the result has the same length as the input.
std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = FoldChar(c);
  return out;
}

// Splits a key path at "\", skipping empty names.
std::vector<std::u16string> SplitPath(std::u16string_view path) {
  // Starts with one empty name. A backslash opens a new name only when the current one is not
  // empty, so "\a\\b\" yields {"a","b"}.
  std::vector<std::u16string> names(1);
  for (char16_t c : path) {
    if (c != u'\\') {
      names.back().push_back(c);
    } else if (!names.back().empty()) {
      names.emplace_back();
    }
  }
  // Drops the trailing empty name. An empty path, or one made only of backslashes, gives an empty
  // list.
  if (names.back().empty()) names.pop_back();
  return names;
}

// A name with a line break could not stand on one line of the hive file.
bool StorableName(std::u16string_view name) {
  // Checked before creating keys and before setting values; a name holding CR or LF is refused.
  return name.find_first_of(u"\r\n") == std::u16string_view::npos;
}

// --- the tree of one hive ------------------------------------------------

struct RegValueNode {
  // `folded` is always Fold(name). It is stored so that lookups compare folded forms without
  // folding each stored name again.
  std::u16string name, folded;
  uint32_t type = 0;
  std::string data;
};

// One key. Subkeys are held through unique_ptr, so a RegNode* stays valid while its siblings are
// inserted or erased around it.
struct RegNode {
  std::u16string name, folded;
  std::vector<RegValueNode> values;                // in the order first written
  std::vector<std::unique_ptr<RegNode>> subkeys;  // sorted by folded name

  // Binary search on folded names; it gives the first subkey not less than `f`, which relies on
  // `subkeys` staying sorted.
  size_t lowerBound(const std::u16string& f) const {
    return static_cast<size_t>(
        std::lower_bound(subkeys.begin(), subkeys.end(), f,
                         [](const std::unique_ptr<RegNode>& n, const std::u16string& k) {
                           return n->folded < k;
                         }) -
        subkeys.begin());
  }
  RegNode* find(std::u16string_view n) const {
    std::u16string f = Fold(n);
    size_t i = lowerBound(f);
    // The lower bound is a match only when its folded name equals `f` exactly.
    return i < subkeys.size() && subkeys[i]->folded == f ? subkeys[i].get() : nullptr;
  }
  // `*created` is set only when a node is inserted and is never cleared here; callers reset it
  // themselves.
  RegNode* findOrCreate(std::u16string_view n, bool* created) {
    std::u16string f = Fold(n);
    size_t i = lowerBound(f);
    if (i < subkeys.size() && subkeys[i]->folded == f) return subkeys[i].get();
    auto node = std::make_unique<RegNode>();
    // The first spelling wins: a later lookup in other case, such as "SOFTWARE" for "Software",
    // finds this node and keeps its name.
    node->name.assign(n);
    node->folded = std::move(f);
    *created = true;
    // Inserting at the lower bound keeps `subkeys` sorted.
    return subkeys.insert(subkeys.begin() + static_cast<long>(i), std::move(node))->get();
  }
  // Erasing the unique_ptr destroys the whole subtree below the key. Returns false when no such
  // key exists.
  bool erase(std::u16string_view n) {
    std::u16string f = Fold(n);
    size_t i = lowerBound(f);
    if (i >= subkeys.size() || subkeys[i]->folded != f) return false;
    subkeys.erase(subkeys.begin() + static_cast<long>(i));
    return true;
  }
  // Linear scan, because values keep their order of first writing, which enumValue exposes by
  // index.
  RegValueNode* findValue(std::u16string_view n) {
    std::u16string f = Fold(n);
    for (auto& v : values)
      if (v.folded == f) return &v;
    return nullptr;
  }
  // An existing value keeps its name spelling and its place; only type and data change. Setting
  // "Foo" and then "FOO" leaves one value named "Foo".
  void setValue(std::u16string_view n, uint32_t type, std::string_view data) {
    RegValueNode* v = findValue(n);
    if (!v) {
      values.emplace_back();
      v = &values.back();
      v->name.assign(n);
      v->folded = Fold(n);
    }
    v->type = type;
    v->data.assign(data);
  }
  // Removes the first match only and keeps the order of the values after it.
  bool eraseValue(std::u16string_view n) {
    std::u16string f = Fold(n);
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].folded == f) {
        values.erase(values.begin() + static_cast<long>(i));
        return true;
      }
    }
    return false;
  }
};

// Walks `names` below `node`; null when a key is missing. The stored names
// go to *stored when it is given.
RegNode* Walk(RegNode* node, const std::vector<std::u16string>& names,
              std::vector<std::u16string>* stored = nullptr) {
  // Empty `names` yields `node` itself. When a key is missing, *stored holds the names found up to
  // that point.
  for (const auto& n : names) {
    if (!node) return nullptr;
    node = node->find(n);
    if (node && stored) stored->push_back(node->name);
  }
  return node;
}

// `node` must not be null. Each missing name is created on the way down.
RegNode* WalkCreating(RegNode* node, const std::vector<std::u16string>& names, bool* created) {
  for (const auto& n : names) {
    *created = false;
    node = node->findOrCreate(n, created);
  }
  return node;
}

// The sections of `node` and everything below it, in regedit's order.
void Flatten(const RegNode& node, const std::u16string& path, std::vector<RegFileKey>* out) {
  // Pre-order: a key's section comes before those of its subkeys, which come in folded-name order.
  // Every key yields a section, even one with no values.
  RegFileKey key;
  key.path = path;
  key.values.reserve(node.values.size());
  for (const auto& v : node.values) key.values.push_back(RegFileValue{v.name, false, v.type, v.data, 0});
  out->push_back(std::move(key));
  // The child's path is the parent's path, a backslash and the stored spelling of the child's
  // name.
  for (const auto& sub : node.subkeys) Flatten(*sub, path + u"\\" + sub->name, out);
}

// Widens byte by byte, which holds because both hive names are ASCII.
std::u16string HiveName16(RegHive hive) {
  std::string_view n = RegHiveName(hive);
  return std::u16string(n.begin(), n.end());
}

// Splits the full key name of a .reg section into the hive and the names
// below it. HKEY_CLASSES_ROOT lies in HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
bool SplitFullKeyName(std::u16string_view full, RegHive* hive,
                      std::vector<std::u16string>* names) {
  // SplitPath has already skipped leading and doubled backslashes.
  std::vector<std::u16string> parts = SplitPath(full);
  if (parts.empty()) return false;
  // The root name is compared in folded form, so "hkcu" and "Hkey_Current_User" are accepted as
  // well.
  std::u16string head = Fold(parts[0]);
  names->assign(parts.begin() + 1, parts.end());
  if (head == u"HKEY_CURRENT_USER" || head == u"HKCU") {
    *hive = RegHive::kCurrentUser;
  } else if (head == u"HKEY_LOCAL_MACHINE" || head == u"HKLM") {
    *hive = RegHive::kLocalMachine;
  } else if (head == u"HKEY_CLASSES_ROOT" || head == u"HKCR") {
    *hive = RegHive::kLocalMachine;
    // For example, "HKCR\.txt" gives the local machine hive and the names {SOFTWARE, Classes,
    // .txt}.
    names->insert(names->begin(), {u"SOFTWARE", u"Classes"});
  } else {
    // Any other root name is refused.
    return false;
  }
  return true;
}

// Applies one section of a .reg file to the tree of its hive. Adds the
// values applied to *values; false (with *why) when it cannot be applied.
bool ApplySection(RegNode* root, const std::vector<std::u16string>& names, const RegFileKey& key,
                  int* values, std::string* why) {
  // A removed key whose parent or itself is missing is not an error; only the hive root cannot go.
  if (key.remove) {
    if (names.empty()) {
      *why = "the root of a hive cannot be deleted";
      return false;
    }
    // The parent is looked up without creating anything, so removing an absent key adds no keys.
    RegNode* parent = Walk(root, {names.begin(), names.end() - 1});
    if (parent) parent->erase(names.back());
    return true;
  }
  bool created = false;
  // The key and any missing keys above it are created, even when the section holds no values.
  RegNode* node = WalkCreating(root, names, &created);
  for (const auto& v : key.values) {
    if (v.remove) {
      // Removing a value that does not exist is ignored, and it is still counted.
      node->eraseValue(v.name);
    } else {
      node->setValue(v.name, v.type, v.data);
    }
    // Counts every value entry of the section, whether it was set or removed.
    ++*values;
  }
  return true;
}

// %NAME% replaced by the environment variable NAME: matched exactly, else
// without regard to case; an unknown or unclosed one stays as it is.
std::u16string ExpandEnvironment(std::u16string_view text) {
  // For example, "a%%b" stays "a%%b": the empty name is not looked up, "%" is copied and the
  // second % is searched again.
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(u'%', i);
    if (open == std::u16string_view::npos) break;
    size_t close = text.find(u'%', open + 1);
    // An unclosed % ends the scan; the text from `i` on is appended as it is.
    if (close == std::u16string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string name = Utf16ToUtf8(text.substr(open + 1, close - open - 1));
    // getenv gets the name converted to UTF-8 and must match it exactly.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    // The fallback scan compares each entry's name part byte by byte through FoldChar, so only
    // ASCII letters and bytes in Latin-1 letter ranges fold.
    for (char** e = environ; !value && !name.empty() && e && *e; ++e) {
      std::string_view entry(*e);
      size_t eq = entry.find('=');
      // Requiring `=` right after name.size() bytes makes the whole name part match, not just a
      // prefix of it.
      if (eq == name.size() &&
          std::equal(name.begin(), name.end(), entry.begin(),
                     [](char a, char b) { return FoldChar(static_cast<uint8_t>(a)) ==
                                                 FoldChar(static_cast<uint8_t>(b)); }))
        value = *e + eq + 1;
    }
    if (value) {
      out.append(Utf8ToUtf16(value));
      i = close + 1;
    } else {
      out.append(text.substr(open, close - open));  // "%NAME", the closing % may open another
      i = close;
    }
  }
  // Appends what follows the last variable handled, or the rest left after an unclosed %.
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// The text of a string value up to its first zero.
std::u16string ValueText(std::string_view data) {
  // The value bytes are read as UTF-16 and cut at the first zero. Without a zero the whole text is
  // kept.
  std::u16string t = BytesToUtf16(data);
  size_t zero = t.find(u'\0');
  if (zero != std::u16string::npos) t.resize(zero);
  return t;
}

// The stored form of REG_SZ and REG_EXPAND_SZ: UTF-16 bytes with a terminating zero character,
// which ValueText stops at when reading.
std::string TextBytes(std::string_view ansi) {
  std::u16string t = AnsiToUtf16(ansi);
  t.push_back(u'\0');
  return Utf16ToBytes(t);
}

// What identifies one version of a hive file.
struct FileStamp {
  // The default stamp stands for a file that does not exist.
  bool missing = true;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0, ctimeNs = 0;
  // Every field is compared, so a change in device, inode, size or either time makes refresh read
  // the file again.
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.missing = false;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  // Seconds times 10^9 plus nanoseconds, as one count.
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

// --- one hive --------------------------------------------------------------

class RegistryHive {
 public:
  // The lock file sits beside the hive file, named after it with ".lock" added.
  RegistryHive(RegHive which, std::string dir, std::string path)
      : which(which), dir(std::move(dir)), path(std::move(path)), lockPath(this->path + ".lock") {}

  const RegHive which;
  const std::string dir, path, lockPath;
  // Recursive because a transaction keeps it locked while ReadNode and WriteNode lock it again on
  // the same thread.
  std::recursive_mutex mu;  // guards everything below

  std::unique_ptr<RegNode> root;
  bool loaded = false;
  FileStamp stamp;
  // Returned again while the file is unchanged, so an unreadable file keeps failing until it
  // changes.
  HRESULT loadStatus = S_OK;
  // What is wrong with the file the tree was read from (empty `what` when
  // nothing). A file read only in part is never rewritten: the rest would
  // be lost.
  RegHiveProblem problem;
  // A partial file was read and its readable sections are in the tree, but writers refuse to
  // change it.
  bool partial() const { return !problem.what.empty() && !problem.unreadable; }
  // refreshLocked compares these with the file under the lock, to tell whether the content
  // changed.
  size_t contentSize = 0;   // size and CRC-32 of the file the tree was read from or written to
  uint32_t contentCrc = 0;
  // Nesting depth of transactions. `txFailed` marks a failed or rolled-back one, and `dirty` a
  // change that waits for the outermost end.
  int txDepth = 0;
  bool txFailed = false;
  bool dirty = false;
  // Held from the outermost beginTransaction to the matching endTransaction.
  FileLock txLock;

  // Makes the tree match the file (reads it again when it changed).
  HRESULT refresh() {
    // Inside a transaction this process holds the file lock, so the file is not stat'ed again.
    if (txDepth > 0 && loaded) return loadStatus;  // we hold the lock: nobody else wrote
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      // Stat errors other than a missing file return E_FAIL and leave the tree as it is.
      if (errno != ENOENT) return E_FAIL;
      // A missing file means an empty hive. A tree already emptied for a missing file is kept as
      // it is.
      if (!loaded || !stamp.missing) setEmpty(FileStamp());
      return S_OK;
    }
    // Same stamp: the tree and its earlier status stand.
    if (loaded && stamp == StampOf(st)) return loadStatus;
    return load();
  }

  // Does not touch contentSize or contentCrc; loadBytes and save set them.
  void setEmpty(const FileStamp& s) {
    root = std::make_unique<RegNode>();
    root->name = HiveName16(which);
    root->folded = Fold(root->name);
    stamp = s;
    loaded = true;
    loadStatus = S_OK;
    problem = RegHiveProblem();
  }

  // Marks the file as one that cannot be read at all.
  HRESULT unreadable(int line, std::string what) {
    // Cleared first so that `moreLines` from an earlier problem does not carry over.
    problem = RegHiveProblem();
    problem.unreadable = true;
    problem.line = line;
    problem.what = std::move(what);
    loadStatus = E_FAIL;  // not ours to overwrite
    return E_FAIL;
  }

  // Reads the hive file: S_OK, S_FALSE when there is none, E_FAIL (with
  // *err the errno).
  HRESULT readFile(std::string* bytes, struct stat* st, int* err) {
    *err = 0;
    // O_CLOEXEC keeps the descriptor out of child processes.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *err = errno;
      return errno == ENOENT ? S_FALSE : E_FAIL;
    }
    // fstat on the open descriptor, so the stamp belongs to the same file as the bytes read.
    bool ok = ::fstat(fd, st) == 0;
    char buf[65536];
    while (ok) {
      ssize_t r = ::read(fd, buf, sizeof buf);
      // A read interrupted by a signal is retried.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        // Zero means end of file and success; a negative result means failure.
        ok = r == 0;
        break;
      }
      bytes->append(buf, static_cast<size_t>(r));
    }
    // `errno` is still the one left by the failing fstat or read, because close comes after this
    // line.
    if (!ok) *err = errno;
    ::close(fd);
    return ok ? S_OK : E_FAIL;
  }

  // After a failed readFile: the tree is dropped, the file is unreadable.
  HRESULT readFailed(int err) {
    // `loaded` becomes false, so the next refresh reads the file whatever its stamp.
    discard();
    return unreadable(0, std::string("cannot be read: ") + std::strerror(err));
  }

  // Builds the tree from the bytes of the hive file.
  HRESULT loadBytes(const std::string& bytes, const FileStamp& s) {
    // Size and CRC are recorded even when parsing fails. With the same bytes, refreshLocked then
    // returns the stored E_FAIL without parsing again.
    setEmpty(s);
    contentSize = bytes.size();
    contentCrc = Crc32(bytes);
    // Every hive file this system writes has at least its header.
    if (bytes.empty()) return unreadable(1, "the file is empty (0 bytes)");
    RegFile file;
    // Parser failure: the first diagnostic, or a generic message, becomes the reason.
    if (Failed(ParseRegFile(bytes, &file)))
      return unreadable(1, file.diagnostics.empty() ? "not a registry file"
                                                    : file.diagnostics.front().message);
    // Parser diagnostics and sections that cannot be applied do not stop loading; the sections
    // that can be applied stay in the tree.
    std::vector<RegDiagnostic> bad = std::move(file.diagnostics);
    for (const auto& key : file.keys) {
      RegHive h;
      std::vector<std::u16string> names;
      std::string why;
      int values = 0;
      // Sections naming the other hive are reported and not applied.
      if (!SplitFullKeyName(key.path, &h, &names) || h != which)
        bad.push_back({key.line, "a key of another hive: " + Utf16ToUtf8(key.path)});
      else if (!ApplySection(root.get(), names, key, &values, &why))
        bad.push_back({key.line, why});
    }
    if (!bad.empty()) {
      std::stable_sort(bad.begin(), bad.end(), [](const RegDiagnostic& a, const RegDiagnostic& b) {
        return a.line < b.line;
      });
      problem.line = bad.front().line;
      problem.what = bad.front().message;
      problem.moreLines = static_cast<int>(bad.size()) - 1;
    }
    // S_OK even when a problem was found; partial() is what makes writers refuse.
    return S_OK;
  }

  // Reads the file when its times, size or inode changed.
  HRESULT load() {
    std::string bytes;
    struct stat st;
    int err = 0;
    HRESULT hr = readFile(&bytes, &st, &err);
    // No file: an empty hive, and no error.
    if (hr == S_FALSE) {
      setEmpty(FileStamp());
      return S_OK;
    }
    if (Failed(hr)) return readFailed(err);
    return loadBytes(bytes, StampOf(st));
  }

  // Under the file lock, before a change: the content decides, not the
  // times, so a writer never works on a stale tree, whatever the file
  // system's clock resolution or its reuse of inodes.
  HRESULT refreshLocked() {
    std::string bytes;
    struct stat st;
    int err = 0;
    HRESULT hr = readFile(&bytes, &st, &err);
    if (hr == S_FALSE) {
      // As in refresh: a missing file is an empty hive.
      if (!loaded || !stamp.missing) setEmpty(FileStamp());
      return S_OK;
    }
    if (Failed(hr)) return readFailed(err);
    // Same size and CRC: the tree stands. The new stamp is taken so that a later refresh outside
    // the lock does not read the file again, for example after the file was only touched.
    if (loaded && !stamp.missing && bytes.size() == contentSize && Crc32(bytes) == contentCrc) {
      stamp = StampOf(st);
      return loadStatus;
    }
    // The content changed, so it is parsed again.
    return loadBytes(bytes, StampOf(st));
  }

  // With `loaded` false the next refresh or refreshLocked reads the file; until then resolve finds
  // no root.
  void discard() {
    loaded = false;
    root.reset();
  }

  // The whole tree is serialized from the root. The root's name is the hive name, so every section
  // path starts with it.
  HRESULT save() {
    std::vector<RegFileKey> keys;
    Flatten(*root, root->name, &keys);
    std::string bytes = EncodeRegFileUtf16(FormatRegFile(keys));
    // On failure the unsaved tree is dropped, and the next access reads the file as it is.
    if (Failed(CreateDirectoryPath(dir))) {
      discard();
      return E_FAIL;
    }
    // Written with mode 0600.
    if (Failed(WriteFileAtomic(path, bytes, 0600))) {
      discard();
      return E_FAIL;
    }
    // Recorded so that refreshLocked recognizes this write as the current content.
    contentSize = bytes.size();
    contentCrc = Crc32(bytes);
    // Every version of the file gets a later modification time than the one
    // it replaced, to the nanosecond, so that readers comparing times never
    // take a new version for the one they hold (the kernel's own times are
    // coarser than two quick writes, and a freed inode is soon reused).
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // If the file last had mtime 5.000000000 s and the clock reads 4.9 s, t becomes 5.000000001 s.
    // A missing file sets no floor.
    int64_t t = std::max(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec,
                         stamp.missing ? 0 : stamp.mtimeNs + 1);
    struct timespec times[2];
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(t / 1000000000);
    times[1].tv_nsec = static_cast<long>(t % 1000000000);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    struct stat st;
    // The stamp is taken after setting the time, so it matches the file on disk. If stat fails,
    // discard makes the next access read the file.
    if (::stat(path.c_str(), &st) == 0) {
      stamp = StampOf(st);
    } else {
      discard();
    }
    return S_OK;
  }

  // Before a change outside a transaction: takes the file lock and reads
  // the file again if another process changed it.
  HRESULT beginWrite(FileLock* lock) {
    // Inside a transaction the lock is already held; a failed transaction refuses every change.
    if (txDepth > 0) {
      if (txFailed) return E_FAIL;
      return refresh();
    }
    // The lock is taken into the caller's FileLock.
    if (Failed(CreateDirectoryPath(dir)) || Failed(lock->lock(lockPath, FileLock::kExclusive)))
      return E_FAIL;
    HRESULT hr = refreshLocked();
    // A partly read file would lose its unread rest if rewritten, so the change is refused with
    // E_ACCESSDENIED.
    return Succeeded(hr) && partial() ? E_ACCESSDENIED : hr;
  }

  // After a change: written now, or at the end of the transaction.
  HRESULT endWrite() {
    // Inside a transaction the save waits for the outermost endTransaction.
    if (txDepth > 0) {
      dirty = true;
      return S_OK;
    }
    return save();
  }

  // Locks `mu` and keeps it locked even on failure; every call must be matched by endTransaction,
  // which unlocks it.
  HRESULT beginTransaction() {
    mu.lock();
    if (txDepth == 0) {
      txFailed = false;
      dirty = false;
      if (Failed(CreateDirectoryPath(dir)) ||
          Failed(txLock.lock(lockPath, FileLock::kExclusive)) || Failed(refreshLocked()) ||
          partial()) {
        txFailed = true;
        txLock.unlock();
      }
    }
    // The depth grows on failure too, so endTransaction's decrement still matches.
    ++txDepth;
    return txFailed ? E_FAIL : S_OK;
  }

  HRESULT endTransaction(bool commit) {
    HRESULT hr = S_OK;
    // A rollback at any nesting level fails the whole transaction.
    if (!commit) txFailed = true;
    if (--txDepth == 0) {
      if (txFailed) {
        // Changes made in the tree are dropped, so the next access reads the file again.
        if (dirty) discard();
        hr = E_FAIL;
      } else if (dirty) {
        hr = save();
      }
      dirty = false;
      txFailed = false;
      txLock.unlock();
    } else if (txFailed) {
      // Inner levels report a failure that is already known, while the outer level still holds the
      // lock.
      hr = E_FAIL;
    }
    mu.unlock();
    return hr;
  }

  RegNode* resolve(const std::vector<std::u16string>& names,
                   std::vector<std::u16string>* stored = nullptr) {
    // After a discard there is no root, and every path resolves to null.
    return root ? Walk(root.get(), names, stored) : nullptr;
  }
};

namespace {

// Runs `f(node)` on the node of `key` after checking the access and making
// the tree current.
template <typename F>
HRESULT ReadNode(const RegKey& key, const std::shared_ptr<RegistryHive>& hive,
                 const std::vector<std::u16string>& path, uint32_t need, F&& f) {
  // A default RegKey has no hive.
  if (!hive) return E_FAIL;
  // Every bit of `need` must be granted; a `need` of 0 always passes.
  if ((key.access() & need) != need) return E_ACCESSDENIED;
  std::lock_guard<std::recursive_mutex> guard(hive->mu);
  HRESULT hr = hive->refresh();
  if (Failed(hr)) return hr;
  RegNode* node = hive->resolve(path);
  // A key removed since it was opened, by this or another process, reports E_KEY_DELETED.
  if (!node) return E_KEY_DELETED;
  return f(node);
}

// Runs `f(node, &changed)` under the hive's write lock; writes the hive when
// f changed it.
template <typename F>
HRESULT WriteNode(const RegKey& key, const std::shared_ptr<RegistryHive>& hive,
                  const std::vector<std::u16string>& path, uint32_t need, F&& f) {
  if (!hive) return E_FAIL;
  if ((key.access() & need) != need) return E_ACCESSDENIED;
  std::lock_guard<std::recursive_mutex> guard(hive->mu);
  FileLock lock;
  HRESULT hr = hive->beginWrite(&lock);
  if (Failed(hr)) return hr;
  RegNode* node = hive->resolve(path);
  // The path is resolved after beginWrite, against the tree as it now stands in the file.
  if (!node) return E_KEY_DELETED;
  bool changed = false;
  hr = f(node, &changed);
  // The hive is saved only when `f` changed it. A save failure is returned in place of f's result.
  if (changed) {
    HRESULT w = hive->endWrite();
    if (Failed(w)) return w;
  }
  return hr;
}

// queryValue, then E_UNSUPPORTED_TYPE unless ok(type, data).
template <typename Ok>
HRESULT QueryAs(const RegKey& key, std::string_view name, uint32_t* type, std::string* data, Ok ok) {
  HRESULT hr = key.queryValue(name, type, data);
  if (Failed(hr)) return hr;
  return ok(*type, *data) ? S_OK : E_UNSUPPORTED_TYPE;
}

// The text of a REG_SZ or REG_EXPAND_SZ value in the ANSI code page,
// REG_EXPAND_SZ expanded when asked.
HRESULT QueryText(const RegKey& key, std::string_view name, bool expand, std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  uint32_t type = 0;
  std::string data;
  // Only REG_SZ and REG_EXPAND_SZ are accepted as text.
  HRESULT hr = QueryAs(key, name, &type, &data, [](uint32_t t, const std::string&) {
    return t == REG_SZ || t == REG_EXPAND_SZ;
  });
  if (Failed(hr)) return hr;
  std::u16string text = ValueText(data);
  *out = Utf16ToAnsi(expand && type == REG_EXPAND_SZ ? ExpandEnvironment(text) : text);
  return S_OK;
}

}  // namespace

// --- names of hives ----------------------------------------------------------

bool RegNamesEqual(std::string_view a, std::string_view b) {
  // Both names are converted from ANSI and compared in folded form.
  return Fold(AnsiToUtf16(a)) == Fold(AnsiToUtf16(b));
}

const char* RegHiveName(RegHive hive) {
  // Any value other than kCurrentUser gives the local machine name.
  return hive == RegHive::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

HRESULT ParseRegKeyName(std::string_view text, RegHive* hive, std::string* path) {
  if (!hive || !path) return E_POINTER;
  std::vector<std::u16string> names;
  // "HKCR\.txt" gives the local machine hive and path "SOFTWARE\Classes\.txt".
  if (!SplitFullKeyName(AnsiToUtf16(text), hive, &names)) return E_FAIL;
  path->clear();
  for (const auto& n : names) {
    if (!path->empty()) path->push_back('\\');
    path->append(Utf16ToAnsi(n));
  }
  return S_OK;
}

// --- RegKey --------------------------------------------------------------------

RegKey RegKey::Root(RegHive hive) { return Registry::Default()->root(hive); }

HRESULT RegKey::Open(RegHive hive, std::string_view path, uint32_t access, RegKey* out) {
  return Root(hive).open(path, access, out);
}

HRESULT RegKey::open(std::string_view subPath, uint32_t access, RegKey* out, bool* created) const {
  if (!out) return E_POINTER;
  *out = RegKey();
  if (created) *created = false;
  // An empty sub-path opens this same key again with the new access.
  std::vector<std::u16string> names = SplitPath(AnsiToUtf16(subPath));
  // First without writing: opening an existing key never rewrites the hive.
  std::vector<std::u16string> stored;
  // Access 0: opening needs no rights on this key. Stored spellings are collected so the new key's
  // path uses them.
  HRESULT hr = ReadNode(*this, hive_, path_, 0, [&](RegNode* node) {
    return Walk(node, names, &stored) ? S_OK : E_FILE_NOT_FOUND;
  });
  // Only a missing key leads to creation, and only when creation rights are asked for; every other
  // failure is returned as it is.
  if (hr == E_FILE_NOT_FOUND && (access & KEY_CREATE_SUB_KEY)) {
    // Names with line breaks are refused before any lock is taken.
    for (const auto& n : names)
      if (!StorableName(n)) return E_FAIL;
    bool made = false;
    hr = WriteNode(*this, hive_, path_, KEY_CREATE_SUB_KEY, [&](RegNode* node, bool* changed) {
      // Cleared because the read above may have left names of a partial walk.
      stored.clear();
      RegNode* n = node;
      for (const auto& name : names) {
        bool c = false;
        n = n->findOrCreate(name, &c);
        stored.push_back(n->name);
        // Takes the last step's result, so `made` is true exactly when the final key was new.
        made = c;
        *changed = *changed || c;
      }
      return S_OK;
    });
    if (created) *created = made && Succeeded(hr);
  }
  if (Failed(hr)) return hr;
  // The new key shares this key's hive and extends its path.
  out->hive_ = hive_;
  out->path_ = path_;
  out->path_.insert(out->path_.end(), stored.begin(), stored.end());
  out->access_ = access;
  return S_OK;
}

HRESULT RegKey::create(std::string_view subPath, RegKey* out, bool* created) const {
  return open(subPath, KEY_ALL_ACCESS, out, created);
}

// A default RegKey reports the current user hive.
RegHive RegKey::hive() const { return hive_ ? hive_->which : RegHive::kCurrentUser; }

// For example, path {"Software","X"} gives "HKEY_CURRENT_USER\Software\X".
std::string RegKey::name() const {
  if (!hive_) return {};
  std::string n = RegHiveName(hive_->which);
  for (const auto& p : path_) n += "\\" + Utf16ToAnsi(p);
  return n;
}

// Needs no access. False when the key is gone or the hive cannot be read.
bool RegKey::exists() const {
  return Succeeded(ReadNode(*this, hive_, path_, 0, [](RegNode*) { return S_OK; }));
}

HRESULT RegKey::queryValue(std::string_view name, uint32_t* type, std::string* data) const {
  std::u16string n = AnsiToUtf16(name);
  return ReadNode(*this, hive_, path_, KEY_QUERY_VALUE, [&](RegNode* node) {
    RegValueNode* v = node->findValue(n);
    if (!v) return E_FILE_NOT_FOUND;
    // Null `type` or `data` is allowed and skips that output.
    if (type) *type = v->type;
    if (data) *data = v->data;
    return S_OK;
  });
}

bool RegKey::hasValue(std::string_view name) const {
  return Succeeded(queryValue(name, nullptr, nullptr));
}

HRESULT RegKey::queryString(std::string_view name, std::string* out) const {
  return QueryText(*this, name, false, out);
}

HRESULT RegKey::queryExpandedString(std::string_view name, std::string* out) const {
  return QueryText(*this, name, true, out);
}

HRESULT RegKey::queryDword(std::string_view name, uint32_t* out) const {
  if (!out) return E_POINTER;
  uint32_t type = 0;
  std::string data;
  HRESULT hr = QueryAs(*this, name, &type, &data, [](uint32_t t, const std::string& d) {
    // A DWORD must hold exactly 4 bytes.
    return t == REG_DWORD && d.size() == 4;
  });
  if (Failed(hr)) return hr;
  *out = 0;
  // Little-endian: bytes 01 00 00 00 give 1.
  for (int i = 3; i >= 0; --i) *out = (*out << 8) | static_cast<uint8_t>(data[i]);
  return S_OK;
}

HRESULT RegKey::queryMultiString(std::string_view name, std::vector<std::string>* out) const {
  if (!out) return E_POINTER;
  out->clear();
  uint32_t type = 0;
  std::string data;
  HRESULT hr = QueryAs(*this, name, &type, &data,
                       [](uint32_t t, const std::string&) { return t == REG_MULTI_SZ; });
  if (Failed(hr)) return hr;
  // The list ends at its first empty string. "a\0b\0\0" gives {"a","b"}, and text after the empty
  // string is ignored.
  std::u16string all = BytesToUtf16(data);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t zero = all.find(u'\0', pos);
    if (zero == std::u16string::npos) zero = all.size();
    if (zero == pos) break;  // the empty string that ends the list
    out->push_back(Utf16ToAnsi(std::u16string_view(all).substr(pos, zero - pos)));
    pos = zero + 1;
  }
  return S_OK;
}

// Returns the raw bytes of a value of any type.
HRESULT RegKey::queryBinary(std::string_view name, std::string* out) const {
  if (!out) return E_POINTER;
  out->clear();
  return queryValue(name, nullptr, out);
}

HRESULT RegKey::setValue(std::string_view name, uint32_t type, std::string_view data) {
  std::u16string n = AnsiToUtf16(name);
  // Names with line breaks are refused before the hive is locked.
  if (!StorableName(n)) return E_FAIL;
  return WriteNode(*this, hive_, path_, KEY_SET_VALUE, [&](RegNode* node, bool* changed) {
    RegValueNode* v = node->findValue(n);
    // An identical value is not written, so the file and its stamp stay as they are.
    if (v && v->type == type && v->data == data) return S_OK;  // nothing to write
    node->setValue(n, type, data);
    *changed = true;
    return S_OK;
  });
}

HRESULT RegKey::setString(std::string_view name, std::string_view text) {
  return setValue(name, REG_SZ, TextBytes(text));
}

HRESULT RegKey::setExpandString(std::string_view name, std::string_view text) {
  return setValue(name, REG_EXPAND_SZ, TextBytes(text));
}

HRESULT RegKey::setDword(std::string_view name, uint32_t value) {
  // Little-endian: 0x12345678 is stored as 78 56 34 12.
  char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return setValue(name, REG_DWORD, std::string_view(b, 4));
}

// Each string gets a terminating zero and the list one more. An empty string inside the list reads
// back as the list's end.
HRESULT RegKey::setMultiString(std::string_view name, const std::vector<std::string>& strings) {
  std::u16string all;
  for (const auto& s : strings) {
    all += AnsiToUtf16(s);
    all.push_back(u'\0');
  }
  all.push_back(u'\0');
  return setValue(name, REG_MULTI_SZ, Utf16ToBytes(all));
}

HRESULT RegKey::setBinary(std::string_view name, std::string_view bytes) {
  return setValue(name, REG_BINARY, bytes);
}

HRESULT RegKey::deleteValue(std::string_view name) {
  std::u16string n = AnsiToUtf16(name);
  return WriteNode(*this, hive_, path_, KEY_SET_VALUE, [&](RegNode* node, bool* changed) {
    *changed = node->eraseValue(n);
    return *changed ? S_OK : E_FILE_NOT_FOUND;
  });
}

HRESULT RegKey::deleteKey(std::string_view subPath) {
  std::vector<std::u16string> names = SplitPath(AnsiToUtf16(subPath));
  std::vector<std::u16string> full = path_;
  full.insert(full.end(), names.begin(), names.end());
  // The hive root cannot be deleted. Without a hive, WriteNode returns E_FAIL.
  if (hive_ && full.empty()) return E_ACCESSDENIED;  // a hive's root stays
  // Worked from the hive's root: this key itself may be the one deleted.
  return WriteNode(*this, hive_, {}, KEY_SET_VALUE, [&](RegNode* root, bool* changed) {
    // This key must still exist, even when it is not the one deleted.
    if (!Walk(root, path_)) return E_KEY_DELETED;
    RegNode* parent = Walk(root, {full.begin(), full.end() - 1});
    RegNode* target = parent ? parent->find(full.back()) : nullptr;
    if (!target) return E_FILE_NOT_FOUND;
    // Only keys without subkeys can be deleted; values do not matter.
    if (!target->subkeys.empty()) return E_ACCESSDENIED;
    parent->erase(full.back());
    *changed = true;
    return S_OK;
  });
}

HRESULT RegKey::deleteTree(std::string_view subPath) {
  std::vector<std::u16string> names = SplitPath(AnsiToUtf16(subPath));
  return WriteNode(*this, hive_, path_, KEY_SET_VALUE, [&](RegNode* node, bool* changed) {
    // An empty sub-path clears this key's values and subkeys but keeps the key; it counts as a
    // change only if something was there.
    if (names.empty()) {
      *changed = !node->values.empty() || !node->subkeys.empty();
      node->values.clear();
      node->subkeys.clear();
      return S_OK;
    }
    // A missing intermediate key gives E_FILE_NOT_FOUND.
    RegNode* parent = Walk(node, {names.begin(), names.end() - 1});
    if (!parent || !parent->erase(names.back())) return E_FILE_NOT_FOUND;
    *changed = true;
    return S_OK;
  });
}

// Indexes follow folded-name order and can shift after any change to the subkeys.
HRESULT RegKey::enumKey(uint32_t index, std::string* name) const {
  if (!name) return E_POINTER;
  return ReadNode(*this, hive_, path_, KEY_ENUMERATE_SUB_KEYS, [&](RegNode* node) {
    if (index >= node->subkeys.size()) return E_NO_MORE_ITEMS;
    *name = Utf16ToAnsi(node->subkeys[index]->name);
    return S_OK;
  });
}

HRESULT RegKey::enumValue(uint32_t index, std::string* name, uint32_t* type,
                          std::string* data) const {
  // Indexes follow the order in which values were first written.
  return ReadNode(*this, hive_, path_, KEY_QUERY_VALUE, [&](RegNode* node) {
    if (index >= node->values.size()) return E_NO_MORE_ITEMS;
    const RegValueNode& v = node->values[index];
    if (name) *name = Utf16ToAnsi(v.name);
    if (type) *type = v.type;
    if (data) *data = v.data;
    return S_OK;
  });
}

HRESULT RegKey::queryInfo(uint32_t* subKeys, uint32_t* values) const {
  // Needs KEY_QUERY_VALUE, not KEY_ENUMERATE_SUB_KEYS, even for the subkey count.
  return ReadNode(*this, hive_, path_, KEY_QUERY_VALUE, [&](RegNode* node) {
    if (subKeys) *subKeys = static_cast<uint32_t>(node->subkeys.size());
    if (values) *values = static_cast<uint32_t>(node->values.size());
    return S_OK;
  });
}

// --- RegTransaction -------------------------------------------------------------

RegTransaction::RegTransaction(const RegKey& key) : hive_(key.hive_) {
  // With no hive there is nothing to end, and commit returns E_FAIL.
  if (!hive_) {
    done_ = true;
    return;
  }
  // beginTransaction raises the depth even when it fails, so commit or the destructor must end it.
  status_ = hive_->beginTransaction();
}

RegTransaction::~RegTransaction() {
  // Dropped without commit: a rollback.
  if (!done_) hive_->endTransaction(false);
}

HRESULT RegTransaction::commit() {
  // A second commit returns E_FAIL.
  if (done_) return E_FAIL;
  done_ = true;
  return hive_->endTransaction(true);
}

// --- Registry ----------------------------------------------------------------------

Registry::Registry(std::string dir) : dir_(std::move(dir)) {
  // Slot 0 is the current user hive and slot 1 local machine; root, check and repair use the same
  // mapping.
  hives_[0] = std::make_shared<RegistryHive>(RegHive::kCurrentUser, dir_,
                                             hivePath(RegHive::kCurrentUser));
  hives_[1] = std::make_shared<RegistryHive>(RegHive::kLocalMachine, dir_,
                                             hivePath(RegHive::kLocalMachine));
}

std::shared_ptr<Registry> Registry::InDirectory(const std::string& dir) {
  // One object per directory in a process, so that its threads share one
  // tree and one lock and a transaction never waits for itself.
  static std::mutex mu;
  static std::map<std::string, std::weak_ptr<Registry>> open;
  std::string key = dir;
  // A relative directory is made absolute with the current directory. If getcwd fails, the key
  // stays as given.
  if (key.empty() || key[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) key = JoinPath(cwd, key);
  }
  // The key is normalized by LexicalNormal, so spellings it maps to one form share one Registry.
  key = LexicalNormal(key);
  std::lock_guard<std::mutex> guard(mu);
  // A weak_ptr does not keep the Registry alive. An expired entry is replaced on the next request,
  // and entries are never erased.
  auto& slot = open[key];
  std::shared_ptr<Registry> reg = slot.lock();
  if (!reg) {
    // Built with the directory as given, not with the normalized key.
    reg = std::shared_ptr<Registry>(new Registry(dir));
    slot = reg;
  }
  return reg;
}

std::shared_ptr<Registry> Registry::Default() { return InDirectory(ProfileDir()); }

std::string Registry::hivePath(RegHive hive) const {
  return dir_ + (hive == RegHive::kCurrentUser ? "/HKCU.reg" : "/HKLM.reg");
}

// A root key carries full access.
RegKey Registry::root(RegHive hive) const {
  RegKey key;
  key.hive_ = hives_[hive == RegHive::kCurrentUser ? 0 : 1];
  key.access_ = KEY_ALL_ACCESS;
  return key;
}

HRESULT Registry::check(RegHive which, RegHiveProblem* problem) const {
  RegistryHive& hive = *hives_[which == RegHive::kCurrentUser ? 0 : 1];
  std::lock_guard<std::recursive_mutex> guard(hive.mu);
  // The refresh result is ignored; the recorded problem decides.
  hive.refresh();
  // S_OK when nothing is wrong; S_FALSE with the problem and the file's path otherwise.
  if (hive.problem.what.empty()) return S_OK;
  if (problem) {
    *problem = hive.problem;
    problem->path = hive.path;
  }
  return S_FALSE;
}

HRESULT Registry::repair(RegHive which, std::string* savedAs) {
  if (savedAs) savedAs->clear();
  RegistryHive& hive = *hives_[which == RegHive::kCurrentUser ? 0 : 1];
  std::lock_guard<std::recursive_mutex> guard(hive.mu);
  FileLock lock;
  // Refused inside a transaction, whose tree and lock must not be replaced under it.
  if (hive.txDepth > 0 || Failed(CreateDirectoryPath(hive.dir)) ||
      Failed(lock.lock(hive.lockPath, FileLock::kExclusive)))
    return E_FAIL;
  hive.refreshLocked();
  // S_FALSE: nothing to repair.
  if (hive.problem.what.empty()) return S_FALSE;
  std::string original;
  // The raw file is read again, so that its copy keeps the bytes exactly as they are.
  if (Failed(ReadWholeFile(hive.path, &original))) return E_FAIL;

  char stamp[32];
  std::time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // Local time as YYYYMMDD-HHMMSS.
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string saved = hive.path + ".damaged-" + stamp;
  // When the name is taken, suffixes -2, -3 and so on are tried.
  for (int n = 2; PathExists(saved); ++n)
    saved = hive.path + ".damaged-" + stamp + "-" + std::to_string(n);
  // The damaged file is saved before the hive file is rewritten.
  if (Failed(WriteFileAtomic(saved, original, 0600))) return E_FAIL;
  if (savedAs) *savedAs = saved;

  // An unreadable file, or a dropped tree, starts an empty hive. A partial file keeps the sections
  // that were read.
  if (hive.problem.unreadable || !hive.root) hive.setEmpty(hive.stamp);
  hive.problem = RegHiveProblem();
  hive.loadStatus = S_OK;
  return hive.save();
}

HRESULT Registry::importText(std::string_view bytes, RegImportResult* result) {
  if (!result) return E_POINTER;
  *result = RegImportResult();
  RegFile file;
  HRESULT hr = ParseRegFile(bytes, &file);
  result->diagnostics = std::move(file.diagnostics);
  // On a parse failure its diagnostics are returned and nothing is applied.
  if (Failed(hr)) return E_FAIL;
  struct Section {
    const RegFileKey* key;
    std::vector<std::u16string> names;
  };
  // Sections grouped by hive; HKEY_CLASSES_ROOT sections go to local machine.
  std::vector<Section> sections[2];
  for (const auto& key : file.keys) {
    RegHive h;
    Section s{&key, {}};
    if (!SplitFullKeyName(key.path, &h, &s.names)) {
      result->diagnostics.push_back(
          {key.line, "key not kept here (only HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE): " +
                         Utf16ToUtf8(key.path)});
      continue;
    }
    sections[h == RegHive::kCurrentUser ? 0 : 1].push_back(std::move(s));
  }
  hr = S_OK;
  for (int i = 0; i < 2; ++i) {
    if (sections[i].empty()) continue;
    RegistryHive& hive = *hives_[i];
    // One transaction per hive holds its mutex and file lock, so all its sections are saved
    // together, once.
    RegTransaction tx(root(i == 0 ? RegHive::kCurrentUser : RegHive::kLocalMachine));
    // Inside the transaction beginWrite does not lock, so this object is never used.
    FileLock unused;
    if (Failed(tx.status()) || Failed(hive.beginWrite(&unused))) {
      result->diagnostics.push_back({0, "cannot write " + hive.path});
      hr = E_FAIL;
      continue;
    }
    int keys = 0, values = 0;
    for (const auto& s : sections[i]) {
      std::string why;
      // Sections that cannot be applied, such as the removal of a hive root, are reported; the
      // others still apply.
      if (ApplySection(hive.root.get(), s.names, *s.key, &values, &why)) {
        ++keys;
      } else {
        result->diagnostics.push_back({s.key->line, why});
      }
    }
    // Only marks the hive dirty; the save happens at commit.
    hive.endWrite();
    // When the save fails, this hive's counts are not added to the result.
    if (Failed(tx.commit())) {
      result->diagnostics.push_back({0, "cannot write " + hive.path});
      hr = E_FAIL;
      continue;
    }
    result->keys += keys;
    result->values += values;
  }
  std::stable_sort(result->diagnostics.begin(), result->diagnostics.end(),
                   [](const RegDiagnostic& a, const RegDiagnostic& b) { return a.line < b.line; });
  return hr;
}

HRESULT Registry::exportText(const RegKey& key, std::u16string* text) const {
  if (!text) return E_POINTER;
  text->clear();
  std::vector<RegFileKey> keys;
  std::vector<std::u16string> stored;
  // Needs KEY_QUERY_VALUE on the key.
  HRESULT hr = ReadNode(key, key.hive_, key.path_, KEY_QUERY_VALUE, [&](RegNode* node) {
    std::u16string path = HiveName16(key.hive_->which);
    // The section path is rebuilt from the names as stored in the tree.
    key.hive_->resolve(key.path_, &stored);
    for (const auto& n : stored) path += u"\\" + n;
    // One section for the key and one for each key below it.
    Flatten(*node, path, &keys);
    return S_OK;
  });
  if (Failed(hr)) return hr;
  *text = FormatRegFile(keys);
  return S_OK;
}

}  // namespace qv
