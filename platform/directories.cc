/*
 * Directory helpers over POSIX calls: creating a path level by level, deleting the non-directory
 * entries of a directory, and copying a file into a directory under a name no existing entry uses,
 * ignoring ASCII case. The copy is written, given the source's mode and times, and synced in an
 * unnamed or hidden file inside the target directory. Only then is it linked or renamed to its
 * final name, so that name never shows a partial file. The directory is listed once; "name", "name
 * (1)" and so on are tried in turn, moving on when EEXIST shows a name was taken after the
 * listing.
 */
#include "platform/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace qv {

const char kCreateMarkerName[] = "FTNCREATE.DIR";

namespace {

// One level of CreateDirectoryPath.
HRESULT MakeLevel(const std::string& level) {
  struct stat st;
  // An existing level counts only if it is a directory; a file in the way gives E_PATH_NOT_FOUND.
  if (::stat(level.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? S_OK : E_PATH_NOT_FOUND;
  if (::mkdir(level.c_str(), 0777) != 0) {
    // EEXIST means another process made the level between stat and mkdir.
    if (errno != EEXIST) return StatusFromErrno(errno);
    // Made by someone else meanwhile.
    if (::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return E_PATH_NOT_FOUND;
    return S_OK;
  }
  // Creates and removes a marker in each newly made level; a failure here is reported even though
  // the directory now exists.
  std::string marker = JoinPath(level, kCreateMarkerName);
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return StatusFromErrno(errno);
  ::close(fd);
  if (::unlink(marker.c_str()) != 0) return StatusFromErrno(errno);
  return S_OK;
}

std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

HRESULT ListNamesLower(const std::string& dir, std::set<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return StatusFromErrno(errno);
  while (struct dirent* e = ::readdir(d)) names->insert(LowerAscii(e->d_name));
  ::closedir(d);
  return S_OK;
}


// A file being written in the target directory before it gets its name:
// unnamed (O_TMPFILE) where the file system allows it, else a hidden name.
class PendingFile {
 public:
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!tmpPath_.empty()) ::unlink(tmpPath_.c_str());
  }

  // S_OK or the errno status.
  HRESULT open(const std::string& dir) {
    // An unnamed file can only be named through /proc/self/fd, so it is tried only when that
    // directory is accessible.
    if (::access("/proc/self/fd", X_OK) == 0) {
      fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd_ >= 0) return S_OK;
      // These errors mean O_TMPFILE is not available here, so a hidden named file is used instead;
      // other errors are returned.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return StatusFromErrno(errno);
    }
    std::string tmpl = JoinPath(dir, ".qvcopy-XXXXXX");
    // mkostemp replaces XXXXXX in place, so tmpl then holds the real name.
    fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0) return StatusFromErrno(errno);
    tmpPath_ = tmpl;
    return S_OK;
  }

  int fd() const { return fd_; }

  // Gives the file the name `target` unless that exists. 0 on success, else
  // errno (EEXIST when the name is taken).
  int publish(const std::string& target) {
    if (tmpPath_.empty()) {
      std::string self = "/proc/self/fd/" + std::to_string(fd_);
      // Links the unnamed file through its /proc entry; linkat fails with EEXIST instead of
      // replacing an existing target.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
      return 0;
    }
    // RENAME_NOREPLACE makes the rename fail with EEXIST rather than overwrite.
    if (::renameat2(AT_FDCWD, tmpPath_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      tmpPath_.clear();
      return 0;
    }
    // These errors mean RENAME_NOREPLACE is unsupported; link also refuses an existing target, and
    // the hidden name is removed afterwards.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (::link(tmpPath_.c_str(), target.c_str()) != 0) return errno;
    ::unlink(tmpPath_.c_str());
    tmpPath_.clear();
    return 0;
  }

 private:
  int fd_ = -1;
  std::string tmpPath_;  // empty while unnamed or once published
};

}  // namespace

HRESULT CreateDirectoryPath(const std::string& dir) {
  if (dir.empty()) return E_BAD_PATHNAME;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    // Skips empty components: "/a//b/" makes "/a" and then "/a//b", and "/" makes nothing.
    if (dir[i - 1] == '/') continue;  // a run of "/" or the root
    HRESULT hr = MakeLevel(dir.substr(0, i));
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT DeleteFilesInDirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return StatusFromErrno(errno);
  HRESULT result = S_OK;
  while (struct dirent* e = ::readdir(d)) {
    std::string path = JoinPath(dir, e->d_name);
    struct stat st;
    // Skips subdirectories, "." and "..", and entries that lstat cannot read; lstat does not
    // follow links, so a symbolic link itself is unlinked.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    // Keeps deleting after a failure and answers the first error.
    if (::unlink(path.c_str()) != 0 && result == S_OK) result = StatusFromErrno(errno);
  }
  ::closedir(d);
  return result;
}

std::string NumberedName(const std::string& name, int n) {
  if (n <= 0) return name;
  std::string ext = Extension(name);
  // The number goes before the extension that Extension reports; if that is ".pkt" for "a.pkt", n
  // = 2 gives "a (2).pkt".
  return name.substr(0, name.size() - ext.size()) + " (" + std::to_string(n) + ")" + ext;
}

HRESULT CopyIntoDirectory(const std::string& src, const std::string& dir, const std::string& name,
                          std::string* usedPath) {
  if (usedPath) usedPath->clear();
  std::string target = name.empty() ? BaseName(src) : name;
  // Rejects names that would refer to the directory itself, its parent or another directory.
  if (target.empty() || target == "." || target == ".." || target.find('/') != std::string::npos)
    return E_BAD_PATHNAME;

  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno == EISDIR ? E_ACCESSDENIED : StatusFromErrno(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeIn{in};
  struct stat st;
  if (::fstat(in, &st) != 0) return StatusFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return E_ACCESSDENIED;
  // A non-blocking shared lock fails while another process holds an exclusive flock, which is
  // reported as E_ACCESSDENIED.
  if (::flock(in, LOCK_SH | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? E_ACCESSDENIED : StatusFromErrno(errno);

  PendingFile out;
  HRESULT hr = out.open(dir);
  if (hr != S_OK) return hr;
  if (!CopyFdBytes(in, out.fd())) return StatusFromErrno(errno);
  ::fchmod(out.fd(), st.st_mode & 07777);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd(), times);
  // Syncs the data before the file gets its name.
  if (SyncFd(out.fd()) != 0) return StatusFromErrno(errno);

  std::set<std::string> taken;
  hr = ListNamesLower(dir, &taken);
  if (hr != S_OK) return hr;
  // Tries up to a million numbered names before answering E_FILE_EXISTS.
  for (int n = 0; n < 1000000; ++n) {
    std::string candidate = NumberedName(target, n);
    // Names are compared in lowercase, so an existing "A.PKT" blocks "a.pkt"; only ASCII letters
    // are folded.
    if (taken.count(LowerAscii(candidate))) continue;
    std::string path = JoinPath(dir, candidate);
    int err = out.publish(path);
    if (err == EEXIST) continue;  // taken since the listing
    if (err != 0) return StatusFromErrno(err);
    SyncDirectory(dir);
    if (usedPath) *usedPath = path;
    return S_OK;
  }
  return E_FILE_EXISTS;
}

}  // namespace qv
