#include "ftn/engine/flow_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errno_status.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace qv::ftn {
namespace {


// What must be written after `text`, the flow file as it is, so that it ends
// with the complete line `line`: nothing when a line of the file is `line`;
// the rest of `line` when the last line is an unfinished part of it; else
// `line` after the line end that the last line lacks.
std::string MissingTail(const std::string& text, const std::string& line) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    size_t stop = end == std::string::npos ? text.size() : end;
    size_t len = stop - begin;
    if (len > 0 && text[stop - 1] == '\r' && end != std::string::npos) --len;
    if (text.compare(begin, len, line) == 0 && len == line.size()) return "";
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  if (text.empty() || text.back() == '\n') return line;
  if (text.back() == '\r') return "\n" + line;
  const size_t lastStart = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  const std::string last = text.substr(lastStart);
  if (line.compare(0, last.size(), last) == 0) return line.substr(last.size());
  return "\r\n" + line;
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
  std::string path;
  HRESULT hr = FlowFilePath(outbound, boss, &path);
  if (Failed(hr)) return hr;

  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return E_ACCESSDENIED;
  int fd = OpenFd(path, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return StatusFromErrno(errno);
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      hr = StatusFromErrno(errno);
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  const off_t size = static_cast<off_t>(text.size());
  const std::string tail = Succeeded(hr) ? MissingTail(text, "^" + fileToSend) : std::string();
  if (Succeeded(hr) && !tail.empty()) {
    if (::lseek(fd, size, SEEK_SET) < 0) hr = StatusFromErrno(errno);
    if (Succeeded(hr) && !WriteAllToFd(fd, tail.data(), tail.size())) hr = StatusFromErrno(errno);
    if (Succeeded(hr) && SyncFd(fd) != 0) hr = StatusFromErrno(errno);
    // Cut a short line back; should that fail too, the mailer skips a name
    // it cannot find.
    if (Failed(hr) && ::ftruncate(fd, size) != 0) hr = StatusFromErrno(errno);
  }
  ::close(fd);
  if (Succeeded(hr) && flowPath) *flowPath = path;
  return hr;
}

}  // namespace qv::ftn
