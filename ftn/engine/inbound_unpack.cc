#include "ftn/engine/inbound_unpack.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <vector>

#include "ftn/config/program_check.h"
#include "ftn/core/packet_file.h"
#include "platform/directories.h"
#include "platform/errno_status.h"
#include "platform/fileio.h"
#include "platform/process.h"

namespace qv::ftn {
namespace {

constexpr size_t kMagicBytes = 12;

void Info(const UnpackContext& c, std::string_view line) {
  if (c.progress) c.progress->report(line);
}
void Error(const UnpackContext& c, std::string_view line) {
  if (c.progress) c.progress->reportError(line);
}

// True when the file system of `dir` has less than 64 KiB left for us: an
// archiver that failed there has most likely run out of space (unzip, arj
// and rar then end with an exit code like any other failure).
bool NearlyFull(const std::string& dir) {
  struct statvfs fs;
  if (::statvfs(dir.c_str(), &fs) != 0) return false;
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < (64u << 10);
}

// Removes `path` with everything below it, never following symbolic links.
// S_OK also when it does not exist.
HRESULT RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? S_OK : StatusFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? S_OK : StatusFromErrno(errno);
  static thread_local int firstError;
  firstError = 0;
  ::nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int type, struct FTW*) {
        int rc = type == FTW_DP ? ::rmdir(p) : ::unlink(p);
        if (rc != 0 && firstError == 0) firstError = errno;
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
  return firstError == 0 ? S_OK : StatusFromErrno(firstError);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return JoinPath(cwd, path);
}

// The name the archive gets in the unpacking area: "bundle" with the
// received extension when that is 1 to 3 letters or digits (FTN bundles are
// named like "0000fff1.mo0"), else "bundle.bin".
std::string BundleName(std::string_view received) {
  std::string ext = Extension(received);
  bool plain = ext.size() >= 2 && ext.size() <= 4;
  for (size_t i = 1; plain && i < ext.size(); ++i)
    plain = std::isalnum(static_cast<unsigned char>(ext[i])) != 0;
  return "bundle" + (plain ? ext : std::string(".bin"));
}

// Copies what is left to read of `in` into a new file `to`. S_OK or the
// status of the failure (the new file is removed then).
HRESULT CopyFd(int in, const std::string& to) {
  int out = OpenFd(to, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (out < 0) return StatusFromErrno(errno);
  char buf[65536];
  off_t pos = 0;
  int err = 0;
  for (;;) {
    ssize_t n = ::pread(in, buf, sizeof buf, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAllToFd(out, buf, static_cast<size_t>(n))) {
      err = errno;
      break;
    }
    pos += n;
  }
  ::close(out);
  if (err) ::unlink(to.c_str());
  return err ? StatusFromErrno(err) : S_OK;
}

// Moves every regular file below `from` (its subdirectories included, not
// following links) into `to`, under its own base name or the first free
// NumberedName of it.
void CollectUnpacked(const std::string& from, const std::string& to) {
  static thread_local std::vector<std::string>* files;
  std::vector<std::string> found;
  files = &found;
  ::nftw(
      from.c_str(),
      [](const char* p, const struct stat* st, int type, struct FTW*) {
        if (type == FTW_F && S_ISREG(st->st_mode)) files->push_back(p);
        return 0;
      },
      16, FTW_PHYS);
  for (const std::string& f : found) {
    if (!IsInsideDirectory(from, f)) continue;
    std::string base = BaseName(f);
    for (int n = 0; n < 10000; ++n) {
      std::string target = JoinPath(to, NumberedName(base, n));
      if (PathExists(target)) continue;
      RenamePath(f, target);
      break;
    }
  }
}

// The area prepared for one archive: its link of the archive and the empty
// output directory, both absolute.
struct UnpackArea {
  std::string root, archive, out;
};

HRESULT PrepareArea(const UnpackContext& c, int archiveFd, const std::string& archivePath,
                    std::string_view name, UnpackArea* area) {
  std::string root = AbsolutePath(JoinPath(c.workDir, std::string(kUnpackAreaPrefix) + "XXXXXX"));
  if (!::mkdtemp(root.data())) return StatusFromErrno(errno);
  area->root = root;
  area->archive = JoinPath(area->root, BundleName(name));
  area->out = JoinPath(area->root, "out");
  if (::mkdir(area->out.c_str(), 0700) != 0) return StatusFromErrno(errno);
  if (::link(archivePath.c_str(), area->archive.c_str()) == 0) return S_OK;
  return CopyFd(archiveFd, area->archive);
}

// Runs one codec over the prepared area. S_OK when its archiver ended with
// exit code 0; E_ABORT when stopped; E_FAIL otherwise.
HRESULT RunCodec(const UnpackContext& c, const Codec& codec, const std::string& program,
                 const UnpackArea& area) {
  const std::string& args = codec.decompressorArgs;
  if (args.find("%f") == std::string::npos || args.find("%p") == std::string::npos) return E_FAIL;
  std::vector<std::string> words = SubstituteInWords(
      SplitCommandLine(args), {{"%f", area.archive}, {"%p", area.out}});
  words.insert(words.begin(), program);
  ProcessOptions options;
  options.workingDir = DirName(program);
  options.title = codec.name;
  options.logDir = c.logDir;
  options.stopFd = c.stop ? c.stop->fd() : -1;
  int exitCode = -1;
  HRESULT hr = RunAndWait(words, options, &exitCode);
  if (hr == E_ABORT) return E_ABORT;
  return hr == S_OK && exitCode == 0 ? S_OK : E_FAIL;
}

ReceiveOutcome CopyPacket(const std::string& path, std::string_view name,
                          const UnpackContext& c) {
  std::string target = WithoutExtension(name) + ".PKT";
  HRESULT hr = CopyIntoDirectory(path, c.workDir, target, nullptr);
  if (hr == E_ACCESSDENIED) return ReceiveOutcome::kSharingViolation;
  if (hr == E_DISK_FULL) {
    Error(c, NoSpaceLine(c.workDir));
    return ReceiveOutcome::kNoSpace;
  }
  return Succeeded(hr) ? ReceiveOutcome::kSuccess : ReceiveOutcome::kError;
}

ReceiveOutcome UnpackArchive(const std::string& path, std::string_view name,
                             const UnpackContext& c) {
  int fd = -1;
  HRESULT hr = OpenExclusive(path, &fd);
  if (hr == E_ACCESSDENIED) return ReceiveOutcome::kSharingViolation;
  if (Failed(hr)) {
    Error(c, "Failed map archive:\r\n'" + path + "'.");
    return ReceiveOutcome::kError;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  char first[kMagicBytes];
  ssize_t got = ::pread(fd, first, sizeof first, 0);
  if (got < static_cast<ssize_t>(kMagicBytes)) return ReceiveOutcome::kSkipped;

  bool tried = false;
  UnpackArea area;
  bool prepared = false;
  ReceiveOutcome outcome = ReceiveOutcome::kSkipped;
  if (c.codecs) {
    for (const Codec& codec : *c.codecs) {
      if (!codec.matches(std::string_view(first, kMagicBytes)) || !codec.canDecompress()) continue;
      std::string program = c.drives ? LocateProgram(codec.decompressor, *c.drives) : "";
      if (program.empty()) continue;
      tried = true;
      Info(c, "Codec:");
      Info(c, codec.name);
      // A codec that failed may have left files: each try starts afresh.
      if (prepared) RemoveTree(area.root);
      area = UnpackArea();
      hr = PrepareArea(c, fd, path, name, &area);
      prepared = !area.root.empty();
      if (Failed(hr)) {
        if (hr != E_DISK_FULL) continue;
        outcome = ReceiveOutcome::kNoSpace;
        break;
      }
      hr = RunCodec(c, codec, program, area);
      if (hr == E_ABORT) {
        outcome = ReceiveOutcome::kStopped;
        break;
      }
      if (hr == S_OK) {
        CollectUnpacked(area.out, c.workDir);
        outcome = ReceiveOutcome::kSuccess;
        break;
      }
      // Looked at before the area goes: what the archiver wrote is still there.
      if (NearlyFull(c.workDir)) {
        outcome = ReceiveOutcome::kNoSpace;
        break;
      }
    }
  }
  if (prepared) RemoveTree(area.root);
  if (outcome == ReceiveOutcome::kNoSpace) Error(c, NoSpaceLine(c.workDir));
  if (outcome == ReceiveOutcome::kSkipped) {
    if (tried)
      Error(c, "Failed decompress archive:\r\n'" + path + "'.\r\nCheck your codec setup settings!");
    else
      Error(c, "No valid codecs found for archive:\r\n'" + path + "'.");
  }
  return outcome;
}

}  // namespace

HRESULT ClearWorkDirectory(const std::string& workDir) {
  if (DIR* d = ::opendir(workDir.c_str())) {
    std::vector<std::string> areas;
    while (struct dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).starts_with(kUnpackAreaPrefix)) areas.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& a : areas) RemoveTree(JoinPath(workDir, a));
  }
  return DeleteFilesInDirectory(workDir);
}

ReceiveOutcome UnpackInboundFile(const std::string& path, std::string_view name,
                                 const UnpackContext& context) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
    // Nothing will ever come of it, unless another program is still writing it.
    int fd = -1;
    HRESULT hr = OpenExclusive(path, &fd);
    if (hr == E_ACCESSDENIED) return ReceiveOutcome::kSharingViolation;
    if (Succeeded(hr)) ::close(fd);
    Error(context, "Empty file:\r\n'" + path + "'.");
    return ReceiveOutcome::kSkipped;
  }
  if (Failed(ClearWorkDirectory(context.workDir)))
    Error(context, "Enable prepare working directory for decompress!");
  if (PacketFile::isPacketName(name)) return CopyPacket(path, name, context);
  return UnpackArchive(path, name, context);
}

}  // namespace qv::ftn
