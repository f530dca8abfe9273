#include "ftn/engine/inbound_task.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "ftn/core/packet_file.h"
#include "ftn/engine/inbound_unpack.h"
#include "ftn/engine/packet_password.h"
#include "ftn/engine/work_dir_lock.h"
#include "platform/directories.h"
#include "platform/errno_status.h"
#include "platform/fileio.h"

namespace qv::ftn {
namespace {

// Windows lists a directory in name order without regard to case.
bool NameOrder(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
    return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
  });
  if (ia == a.end() || ib == b.end()) return a.size() != b.size() ? a.size() < b.size() : a < b;
  return lower(static_cast<unsigned char>(*ia)) < lower(static_cast<unsigned char>(*ib));
}

// The regular files of `dir` (not following links), sorted by NameOrder.
std::vector<std::string> RegularFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (Failed(ListRegularFiles(dir, &names))) return {};
  std::sort(names.begin(), names.end(), NameOrder);
  return names;
}

bool HasPacketExtension(const std::string& name) {
  return name.size() >= 4 && NameEqualsNoCase(std::string_view(name).substr(name.size() - 4), ".PKT");
}

// How long a task waits for the working directory while a sender (which
// holds it briefly) or another receiver works in it.
constexpr int kWorkDirWaitMs = 1000;

// The work of one task, after its directories are prepared.
class TaskRun {
 public:
  TaskRun(const ShemaTask& task, InboundPass* pass, std::string temp, std::string bad,
          std::string good, TossSettings settings)
      : task_(task),
        paths_(*task.paths),
        pass_(pass),
        temp_(std::move(temp)),
        bad_(std::move(bad)),
        good_(std::move(good)),
        settings_(std::move(settings)) {}

  void processDirectory(const std::string& dir);

 private:
  bool stopped() const { return pass_->stop && pass_->stop->isSet(); }
  void info(const std::string& line) {
    if (pass_->progress) pass_->progress->report(line);
  }
  void error(const std::string& line) {
    if (pass_->progress) pass_->progress->reportError(line);
  }
  // Copies `path` into `dir` (never overwriting). False, with an error
  // line, when the copy failed.
  bool keep(const std::string& path, const std::string& dir);
  ReceiveOutcome processPackets();
  // Loads and stores one packet; *notStored counts its messages that were
  // skipped while others were stored.
  ReceiveOutcome storePacket(const std::string& path, const std::string& name, size_t* notStored);

  const ShemaTask& task_;
  const PathsArray& paths_;
  InboundPass* pass_;
  std::string temp_, bad_, good_;
  TossSettings settings_;
};

bool TaskRun::keep(const std::string& path, const std::string& dir) {
  HRESULT hr = CopyIntoDirectory(path, dir, "", nullptr);
  if (Succeeded(hr)) return true;
  error("Failed to copy '" + path + "' to '" + dir + "'.");
  if (hr == E_DISK_FULL) error(NoSpaceLine(dir));
  return false;
}

// True when the packet's bytes end with the terminator right after its
// last message (or its header): a packet whose reading ran into other
// bytes or into its end has lost messages.
bool EndsCleanly(const PacketFile& packet, const std::string& path) {
  if (!packet.complete()) return false;
  size_t end = kPacketHeaderSize;
  if (packet.messageCount() > 0) {
    const PackedMessage& last = packet.message(packet.messageCount() - 1);
    end = last.offset + last.length;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char word[2] = {1, 1};
  ssize_t n = ::pread(fd, word, 2, static_cast<off_t>(end));
  ::close(fd);
  return n == 2 && word[0] == 0 && word[1] == 0;
}

ReceiveOutcome TaskRun::storePacket(const std::string& path, const std::string& name,
                                    size_t* notStored) {
  *notStored = 0;
  PacketFile packet;
  HRESULT hr = packet.loadPacket(path);
  if (Succeeded(hr)) {
    info("Loaded:");
    info(name);
    std::string from, to;
    packet.origin().formatFull(&from);
    packet.destination().formatFull(&to);
    char count[48];
    std::snprintf(count, sizeof count, "%zu message(s)", packet.messageCount());
    info(from + " >> " + to + " - " + count);
    if (!PacketPasswordAccepted(packet.header(),
                                PacketLink(packet.header(), task_.shema, task_.shemas))) {
      packet.close();
      error("Wrong packet password from " + from + ":\r\n'" + name + "'.");
      return ReceiveOutcome::kError;
    }
    if (pass_->purger) pass_->purger->stopPurge();
    TossCounts counts;
    hr = pass_->tosser->storePacket(packet, settings_, &counts);
    // Only a packet stored whole counts: the messages of a failed one may
    // not all have reached the disk.
    if (Succeeded(hr)) {
      pass_->counts.messagesStored += counts.stored;
      pass_->counts.messagesDuplicate += counts.duplicates;
    }
    if (Succeeded(hr) && !EndsCleanly(packet, path)) hr = E_FAIL;
    if (hr == S_OK) *notStored = counts.skipped;
  }
  packet.close();
  if (hr == E_DISK_FULL) {
    error(NoSpaceLine(pass_->store->directory()));
    return ReceiveOutcome::kNoSpace;
  }
  if (Failed(hr)) {
    error("Failed receive packet:\r\n'" + name + "'.");
    return ReceiveOutcome::kError;
  }
  return hr == S_FALSE ? ReceiveOutcome::kSkipped : ReceiveOutcome::kSuccess;
}

ReceiveOutcome TaskRun::processPackets() {
  std::vector<std::string> packets;
  for (std::string& name : RegularFiles(temp_))
    if (HasPacketExtension(name)) packets.push_back(std::move(name));
  if (packets.empty()) {
    info(">> No packets found.");
    return ReceiveOutcome::kError;
  }
  size_t received = 0, skipped = 0, failed = 0;
  ReceiveOutcome last = ReceiveOutcome::kSuccess;
  // Packets not stored, or not all of whose messages were, still in DIR_TEMP.
  std::vector<std::string> refused;
  for (const std::string& name : packets) {
    if (stopped()) {
      last = ReceiveOutcome::kStopped;
      break;
    }
    std::string path = JoinPath(temp_, name);
    size_t notStored = 0;
    last = storePacket(path, name, &notStored);
    if (last == ReceiveOutcome::kNoSpace) {
      if (!paths_.notCleanTemp) ::unlink(path.c_str());
      break;  // the received file waits for space
    }
    if (last == ReceiveOutcome::kSuccess) {
      ++received;
      if (paths_.saveReceivedFiles && paths_.saveDecompressed) keep(path, good_);
      if (notStored > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "%zu message(s) not stored; the packet is kept:", notStored);
        error(std::string(line) + "\r\n'" + name + "'.");
        refused.push_back(path);
      } else if (!paths_.notCleanTemp) {
        ::unlink(path.c_str());
      }
    } else {
      ++(last == ReceiveOutcome::kSkipped ? skipped : failed);
      refused.push_back(path);
    }
  }
  // Such a packet is kept once: inside the received file when that goes to
  // DIR_BAD or stays in the inbound (it does unless the last packet was
  // stored), else on its own.
  bool lostOne = false;  // a refused packet that could not be kept in DIR_BAD
  for (const std::string& path : refused) {
    if (last == ReceiveOutcome::kSuccess && !keep(path, bad_)) lostOne = true;
    if (!paths_.notCleanTemp) ::unlink(path.c_str());
  }
  if (last == ReceiveOutcome::kStopped) return last;
  pass_->counts.packetsReceived += received;
  pass_->counts.packetsSkipped += skipped;
  pass_->counts.packetsFailed += failed;
  char line[96];
  std::snprintf(line, sizeof line, ">> Packets received: %zu; skipped: %zu; failed: %zu", received,
                skipped, failed);
  info(line);
  // The received file must then stay (or go to DIR_BAD) in its place.
  if (last == ReceiveOutcome::kNoSpace) return last;
  return lostOne ? ReceiveOutcome::kError : last;
}

void TaskRun::processDirectory(const std::string& dir) {
  UnpackContext unpack;
  unpack.workDir = temp_;
  unpack.codecs = task_.codecs;
  unpack.drives = &pass_->drives;
  unpack.logDir = pass_->logDir;
  unpack.stop = pass_->stop;
  unpack.progress = pass_->progress;

  for (const std::string& name : RegularFiles(dir)) {
    if (stopped()) return;
    std::string path = JoinPath(dir, name);
    ReceiveOutcome outcome = UnpackInboundFile(path, name, unpack);
    switch (outcome) {
      case ReceiveOutcome::kStopped:
        return;
      case ReceiveOutcome::kSharingViolation:
        info("Decompessed failed for:");
        info(name);
        error("There is sharing violation - try late.");
        ++pass_->counts.deferred;
        return;
      case ReceiveOutcome::kNoSpace:  // its line is written
        info("Decompessed failed for:");
        info(name);
        ++pass_->counts.deferred;
        return;
      case ReceiveOutcome::kError:
        info("Decompessed failed for:");
        info(name);
        break;
      case ReceiveOutcome::kSkipped:
        break;
      case ReceiveOutcome::kSuccess:
        info("Decompessed:");
        info(name);
        outcome = processPackets();
        // What the file held besides packets goes with it.
        if (!paths_.notCleanTemp) ClearWorkDirectory(temp_);
        break;
    }
    if (outcome == ReceiveOutcome::kStopped) return;
    if (outcome == ReceiveOutcome::kNoSpace) {
      ++pass_->counts.deferred;
      return;
    }
    // The file leaves the inbound only when it is kept where it must be.
    bool kept = outcome == ReceiveOutcome::kSuccess
                    ? !paths_.saveReceivedFiles || paths_.saveDecompressed || keep(path, good_)
                    : keep(path, bad_);
    if (!kept) ++pass_->counts.deferred;
    if (kept && !paths_.notCleanInbound) ::unlink(path.c_str());
    if (outcome == ReceiveOutcome::kError) return;
  }
}

}  // namespace

std::vector<std::string> InboundDirectories(const ShemaTask& task, const DriveMap& drives) {
  std::vector<std::string> dirs;
  if (!task.paths) return dirs;
  std::string incoming;
  if (Failed(ToNativePath(task.paths->incoming, drives, &incoming))) return dirs;
  struct stat st;
  if (::stat(incoming.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirs;
  dirs.push_back(incoming);
  std::string boss, found;
  if (task.shema && Succeeded(task.shema->bossBaseName(&boss)) &&
      FindFileNoCase(incoming, boss, &found) == S_OK) {
    std::string sub = JoinPath(incoming, found);
    if (::stat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dirs.push_back(sub);
  }
  return dirs;
}

std::vector<std::string> InboundFileSet(const std::vector<std::string>& dirs) {
  std::vector<std::string> files;
  for (const std::string& dir : dirs)
    for (const std::string& name : RegularFiles(dir)) files.push_back(JoinPath(dir, name));
  std::sort(files.begin(), files.end());
  return files;
}

HRESULT RunInboundTask(const ShemaTask& task, InboundPass* pass) {
  if (!pass || !pass->store || !pass->tosser) return E_POINTER;
  auto error = [pass](const char* line) {
    if (pass->progress) pass->progress->reportError(line);
  };
  if (pass->stop && pass->stop->isSet()) return S_FALSE;

  std::string temp, bad, good;
  WorkDirLock tempLock;
  HRESULT hr = task.paths ? ToNativePath(task.paths->temp, pass->drives, &temp) : E_POINTER;
  if (Succeeded(hr)) hr = CreateDirectoryPath(temp);
  if (Succeeded(hr)) hr = tempLock.lock(temp, kWorkDirWaitMs);
  if (hr == E_ACCESSDENIED) {
    error("There is sharing violation - try late.");
    ++pass->counts.deferred;
    return S_FALSE;
  }
  if (Succeeded(hr)) hr = ClearWorkDirectory(temp);
  if (Failed(hr)) {
    error("Enable prepare Temporary directory!");
    return E_FAIL;
  }
  const PathsArray& paths = *task.paths;
  if (Failed(ToNativePath(paths.bad, pass->drives, &bad)) || Failed(CreateDirectoryPath(bad))) {
    error("Enable prepare Bad directory!");
    return S_FALSE;
  }
  if (Failed(ToNativePath(paths.saveReceived, pass->drives, &good)) ||
      ((!paths.notCleanInbound || paths.saveReceivedFiles) && Failed(CreateDirectoryPath(good)))) {
    error("Enable prepare Good directory!");
    return S_FALSE;
  }
  TossSettings settings = TossSettings::ForTask(task);
  if (!task.store || Failed(pass->tosser->bindRoot(task.store->rootFolder, &settings.rootId))) {
    error("Enable bind to Root folder!");
    return E_FAIL;
  }

  TaskRun run(task, pass, temp, bad, good, std::move(settings));
  std::string incoming;
  if (Failed(ToNativePath(paths.incoming, pass->drives, &incoming))) return S_OK;
  run.processDirectory(incoming);
  if (pass->stop && pass->stop->isSet()) return S_OK;
  std::vector<std::string> dirs = InboundDirectories(task, pass->drives);
  if (dirs.size() > 1) run.processDirectory(dirs[1]);
  return S_OK;
}

}  // namespace qv::ftn
