/*
 * Converts path settings written with "\" or "/" and an optional drive letter into native
 * "/"-separated paths through a 26-entry drive table, and offers textual helpers that split and
 * normalise native paths. IsInsideDirectory pairs LexicalNormal with ResolvePhysically, which
 * resolves each existing component through realpath, so both a textual ".." and a symbolic link
 * that leads out are caught. FindFileNoCase scans a directory with readdir for case-insensitive
 * name matches.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace qv {
namespace {

int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Appends `part` to *out with "\" as "/", runs of separators as one.
void AppendWithSlashes(std::string_view part, std::string* out) {
  for (char c : part) {
    if (IsSeparator(c)) {
      // The check looks at what is already in *out, so runs collapse across calls too: root
      // "/mnt/e/", then "/", then "\Outbound" give "/mnt/e/Outbound".
      if (!out->empty() && out->back() == '/') continue;
      out->push_back('/');
    } else {
      out->push_back(c);
    }
  }
}

std::string_view StripTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Leading, doubled and trailing slashes give no empty components, so "/a//b/" yields {"a","b"};
// the views point into `path`, which must outlive the result.
std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return "/" + path;
  return JoinPath(cwd, path);
}

// True when `path` is a proper descendant of `root`; both normal and absolute.
bool IsBelow(const std::string& root, const std::string& path) {
  // Root "/" holds every other absolute path; for any other root the byte after the shared prefix
  // must be "/", so "/store" does not hold "/storeX".
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

std::string RealPath(const std::string& path, bool* ok) {
  char buf[PATH_MAX];
  *ok = ::realpath(path.c_str(), buf) != nullptr;
  return *ok ? std::string(buf) : std::string();
}

// Resolves an absolute path through the file system as far as it exists.
// False when it cannot be resolved safely (see IsInsideDirectory).
bool ResolvePhysically(const std::string& absPath, std::string* out) {
  // Goes from "/" one component at a time: while components exist, each step is replaced by its
  // realpath, so a link or ".." resolves against the real directory; after the first missing one
  // (ENOENT) the rest is appended as text.
  std::string cur = "/";
  bool missing = false;
  for (std::string_view part : SplitComponents(absPath)) {
    if (part == ".") continue;
    if (missing) {
      // In the missing tail there is no real directory to resolve ".." against, so the whole path
      // is refused.
      if (part == "..") return false;
      cur = JoinPath(cur, part);
      continue;
    }
    std::string next = JoinPath(cur, part);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      // lstat does not follow a final link, so a dangling link counts as existing here and then
      // fails in realpath below; errors other than ENOENT refuse the path too.
      if (errno != ENOENT || part == "..") return false;
      missing = true;
      cur = next;
      continue;
    }
    bool ok;
    cur = RealPath(next, &ok);
    if (!ok) return false;  // a dangling or looping link, or no access
  }
  *out = cur;
  return true;
}

}  // namespace

DriveMap DriveMap::Default(const std::string& profileDir) {
  DriveMap map;
  map.set('c', JoinPath(profileDir, "drive_c"));
  return map;
}

bool DriveMap::set(char letter, const std::string& root) {
  int i = DriveIndex(letter);
  if (i < 0 || root.empty()) return false;
  roots_[static_cast<size_t>(i)] = root;
  return true;
}

void DriveMap::remove(char letter) {
  int i = DriveIndex(letter);
  if (i >= 0) roots_[static_cast<size_t>(i)].clear();
}

const std::string* DriveMap::root(char letter) const {
  int i = DriveIndex(letter);
  if (i < 0 || roots_[static_cast<size_t>(i)].empty()) return nullptr;
  return &roots_[static_cast<size_t>(i)];
}

HRESULT ToNativePath(std::string_view setting, const DriveMap& map, std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  if (setting.empty() || setting.find('\0') != std::string_view::npos) return E_BAD_PATHNAME;
  std::string_view s = setting;
  // After the "\\?\" prefix is stripped, "\\?\c:\Long\Path" continues as "c:\Long\Path"; only its
  // UNC form is refused here, and any other start with two separators is refused just after.
  if (s.size() >= 4 && IsSeparator(s[0]) && IsSeparator(s[1]) && s[2] == '?' &&
      IsSeparator(s[3])) {
    s.remove_prefix(4);
    if (s.size() >= 4 && NameEqualsNoCase(s.substr(0, 3), "UNC") && IsSeparator(s[3]))
      return E_BAD_NETPATH;
    if (s.empty()) return E_BAD_PATHNAME;
  }
  if (s.size() >= 2 && IsSeparator(s[0]) && IsSeparator(s[1])) return E_BAD_NETPATH;
  std::string native;
  if (s.size() >= 2 && DriveIndex(s[0]) >= 0 && s[1] == ':') {
    const std::string* root = map.root(s[0]);
    if (!root) return E_INVALID_DRIVE;
    AppendWithSlashes(*root, &native);
    // The "/" between the root and the rest leaves one separator whether or not either side brings
    // its own; for "c:" alone the trailing "/" is then stripped, giving the drive's root.
    AppendWithSlashes("/", &native);
    AppendWithSlashes(s.substr(2), &native);
  } else {
    AppendWithSlashes(s, &native);
  }
  *out = std::string(StripTrailingSlashes(native));
  return S_OK;
}

HRESULT ShortPathName(std::string_view setting, const DriveMap& map, std::string* out) {
  return ToNativePath(setting, map, out);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (name.empty()) return std::string(dir);
  std::string out(dir);
  if (out.back() != '/') out.push_back('/');
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  out.append(name);
  return out;
}

std::string BaseName(std::string_view path) {
  path = StripTrailingSlashes(path);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DirName(std::string_view path) {
  path = StripTrailingSlashes(path);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(StripTrailingSlashes(path.substr(0, slash == 0 ? 1 : slash)));
}

std::string Extension(std::string_view path) {
  path = StripTrailingSlashes(path);
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(base.substr(dot));
}

std::string WithoutExtension(std::string_view path) {
  std::string ext = Extension(path);
  path = StripTrailingSlashes(path);
  // Both Extension and this line measure the stripped path, so cutting ext.size() characters
  // removes exactly the extension: "a/b.c/" gives ".c" and then "a/b".
  return std::string(path.substr(0, path.size() - ext.size()));
}

std::string LexicalNormal(std::string_view path) {
  bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // Trace of "a/../../b": "a" is kept, the first ".." removes it, the second finds nothing to
      // remove in a relative path and is kept, then "b", giving "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(kept[i]);
  }
  return out.empty() ? "." : out;
}

bool NameEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

HRESULT FindFileNoCase(const std::string& dir, std::string_view name, std::string* found) {
  if (!found) return E_POINTER;
  found->clear();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return E_BAD_PATHNAME;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return StatusFromErrno(errno);
  bool any = false;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    // An exact match ends the scan at once; otherwise a case-insensitive match replaces *found
    // only when it is smaller by bytes, so the result does not depend on readdir's order.
    if (entry == name) {
      *found = entry;
      any = true;
      break;
    }
    if (NameEqualsNoCase(entry, name) && (!any || entry < *found)) {
      *found = entry;
      any = true;
    }
  }
  ::closedir(d);
  return any ? S_OK : S_FALSE;
}

bool IsInsideDirectory(const std::string& root, const std::string& path) {
  // The lexical test needs no file system, so "/store/../x" fails here; when realpath cannot
  // resolve the root, its lexical form is used for the physical comparison.
  std::string absRoot = Absolute(root), absPath = Absolute(path);
  std::string lexRoot = LexicalNormal(absRoot);
  if (!IsBelow(lexRoot, LexicalNormal(absPath))) return false;
  bool ok;
  std::string physRoot = RealPath(absRoot, &ok);
  if (!ok) physRoot = lexRoot;
  std::string physPath;
  // The text can lie below root and the path still fail here, for example through a link inside
  // root that points elsewhere.
  return ResolvePhysically(absPath, &physPath) && IsBelow(physRoot, physPath);
}

}  // namespace qv
