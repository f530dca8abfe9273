#include "ftn/engine/busy_flag.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/errno_status.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace qv::ftn {
namespace {

// What our flags say after the process id.
constexpr char kOurMark[] = "qv";

// How many seconds a process's start may seem to lie after its flag's time
// while the flag is still its own (the boot time of /proc/stat is whole
// seconds and moves with clock corrections).
constexpr double kStartSlackSeconds = 2.0;

// The start of process `pid` in seconds since the epoch; false when it
// cannot be told.
bool ProcessStart(pid_t pid, double* start) {
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(statFile, line)) return false;
  size_t close = line.rfind(')');  // the name may hold blanks and brackets
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) ticks = std::strtoull(field.c_str(), nullptr, 10);
  }
  if (ticks == 0) return false;
  std::ifstream procStat("/proc/stat");
  unsigned long long boot = 0;
  while (std::getline(procStat, line)) {
    if (line.compare(0, 6, "btime ") == 0) boot = std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  long hz = ::sysconf(_SC_CLK_TCK);
  if (boot == 0 || hz <= 0) return false;
  *start = static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(hz);
  return true;
}

std::string FlagName(const std::string& hex) {
  std::string name = hex + ".bsy";
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

bool IsStaleBusyFlag(const std::string& path) {
  std::string text;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || Failed(ReadWholeFile(path, &text))) return false;
  // "<pid>\nqv\n"
  char* end = nullptr;
  long pid = std::strtol(text.c_str(), &end, 10);
  if (pid <= 0 || end == text.c_str()) return false;
  std::string rest(end);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.erase(0, 1);
  if (rest.compare(0, sizeof kOurMark - 1, kOurMark) != 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  double start = 0;
  if (!ProcessStart(static_cast<pid_t>(pid), &start)) return false;
  const double made = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  return start > made + kStartSlackSeconds;  // the flag is older than its process
}

HRESULT BusyFlag::take(const std::string& outbound, const FtnAddress& boss) {
  release();
  std::string hex;
  if (boss.formatHex(&hex) != S_OK) return E_FAIL;
  const std::string name = FlagName(hex);
  std::string found;
  if (FindFileNoCase(outbound, name, &found) == S_OK) {
    const std::string old = JoinPath(outbound, found);
    if (!IsStaleBusyFlag(old)) return E_ACCESSDENIED;
    ::unlink(old.c_str());  // whoever removes it first takes the link below
  }
  // The flag appears with its text in it (a flag seen empty would be taken
  // for a foreign one and kept for good): written unnamed, then linked
  // under its name, which fails when that exists.
  const std::string path = JoinPath(outbound, name);
  const std::string text = std::to_string(::getpid()) + "\n" + kOurMark + "\n";
  std::string hidden;
  int fd = ::open(outbound.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    hidden = JoinPath(outbound, ".qvbsy-XXXXXX");
    fd = ::mkostemp(hidden.data(), O_CLOEXEC);
    if (fd < 0) return StatusFromErrno(errno);
    ::fchmod(fd, 0644);
  }
  int err = WriteAllToFd(fd, text.data(), text.size()) ? 0 : (errno ? errno : EIO);
  if (err == 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int linked =
        hidden.empty() ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
                       : ::link(hidden.c_str(), path.c_str());
    if (linked != 0) err = errno;
  }
  ::close(fd);
  if (!hidden.empty()) ::unlink(hidden.c_str());
  if (err != 0) return err == EEXIST ? E_ACCESSDENIED : StatusFromErrno(err);
  path_ = path;
  return S_OK;
}

void BusyFlag::release() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace qv::ftn
