#include "ftn/engine/flow_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "platform/errno_status.h"
#include "platform/paths.h"

namespace qv::ftn {
namespace {

// The link's busy flag, held while the object lives.
class BusyFlag {
 public:
  ~BusyFlag() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // S_OK when the flag was made; E_ACCESSDENIED when it is there already.
  HRESULT take(const std::string& outbound, const std::string& hex) {
    std::string name = hex + ".bsy";
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string found;
    if (FindFileNoCase(outbound, name, &found) == S_OK) return E_ACCESSDENIED;
    std::string path = JoinPath(outbound, name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? E_ACCESSDENIED : StatusFromErrno(errno);
    ::close(fd);
    path_ = path;
    return S_OK;
  }

 private:
  std::string path_;
};

HRESULT WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? StatusFromErrno(errno) : E_FAIL;
    done += static_cast<size_t>(n);
  }
  return S_OK;
}

}  // namespace

HRESULT FlowFilePath(const std::string& outbound, const FtnAddress& boss, std::string* path) {
  if (!path) return E_POINTER;
  path->clear();
  std::string hex;
  if (boss.formatHex(&hex) != S_OK) return E_FAIL;
  std::string name = hex + ".dlo";
  std::string found;
  if (FindFileNoCase(outbound, name, &found) == S_OK) name = found;
  *path = JoinPath(outbound, name);
  return S_OK;
}

HRESULT AppendFlowLine(const std::string& outbound, const FtnAddress& boss,
                       const std::string& fileToSend, std::string* flowPath) {
  if (flowPath) flowPath->clear();
  if (fileToSend.empty() || fileToSend.find_first_of("\r\n") != std::string::npos)
    return E_BAD_PATHNAME;
  std::string hex, path;
  if (boss.formatHex(&hex) != S_OK) return E_FAIL;
  BusyFlag busy;
  HRESULT hr = busy.take(outbound, hex);
  if (Failed(hr)) return hr;
  hr = FlowFilePath(outbound, boss, &path);
  if (Failed(hr)) return hr;

  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return E_ACCESSDENIED;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return StatusFromErrno(errno);
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) hr = StatusFromErrno(errno);
  if (Succeeded(hr)) hr = WriteAll(fd, (size > 0 ? "\r\n^" : "^") + fileToSend);
  if (Succeeded(hr) && ::fsync(fd) != 0) hr = StatusFromErrno(errno);
  // Cut a short line back; should that fail too, the mailer skips a name it
  // cannot find.
  if (Failed(hr) && size >= 0 && ::ftruncate(fd, size) != 0) hr = StatusFromErrno(errno);
  ::close(fd);
  if (Succeeded(hr) && flowPath) *flowPath = path;
  return hr;
}

}  // namespace qv::ftn
