// Store benchmark: saving 100,000 messages of about 2 KB into one folder with
// a sync every 1,000, the file size against the bytes saved, opening the
// folder, listing its dupe keys, and compaction after deleting half. Each
// phase runs in a child process of its own so that its peak memory is its
// own. The disk's sequential rate (the same bytes, one write, one fsync) is
// printed beside.
//
// Usage: store_bench [DIR] [MESSAGES]   (default: a new directory in /var/tmp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ftn/core/dupe_key.h"
#include "bench/bench_child.h"
#include "host/client/store.h"

namespace {

using namespace qv;
using namespace qv::client;
using Clock = std::chrono::steady_clock;

// Can be replaced by the second command-line argument.
int gMessages = 100000;
// Number of saves between folder syncs. With 100000 messages that is 100 syncs in the loop plus
// the final one.
constexpr int kGroup = 1000;
std::string gDir;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// User plus system CPU time of this process. Seconds and microseconds are summed separately, then
// combined.
double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory of this process so far, in MiB.
double PeakMiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB. Called inside a phase's
  // child, it reports that child's peak.
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Message n: realistic echomail headers and a body that makes about 2 KB.
std::string MakeMessage(int n) {
  char head[512];
  std::snprintf(head, sizeof head,
                "From: \"Sysop %d\" <sysop@p%d.f%d.n5020.z2.fidonet.org>\r\n"
                "Newsgroups: SU.GENERAL\r\nSubject: Re: benchmark message %d\r\n"
                "Date: %02d Dec 26  18:%02d:%02d\r\nX-FTN-AREA: SU.GENERAL\r\n"
                "X-FTN-MSGID: 2:5020/%d.%d %08x\r\nX-FTN-PID: Quorvale\r\n"
                "Content-Type: text/plain; charset=koi8-r\r\n\r\n",
                n % 97, n % 13, n % 9000, n, 1 + n % 28, n % 60, (n / 60) % 60, n % 9000, n % 13,
                n * 2654435761u);
  std::string m = head;
  // The filler line is 66 bytes. The loop stops at the first size of 2000 or more, so a message
  // reaches up to 2065 bytes before the origin line.
  static const char kLine[] = "The quick brown fox jumps over the lazy dog; FTN echo text line.\r\n";
  while (m.size() < 2000) m += kLine;
  m += " * Origin: Quorvale benchmark (2:5020/" + std::to_string(n % 9000) + ")\r\n";
  return m;
}

void Phase(const std::function<void()>& fn) { qv::bench::RunInChild("store_bench", fn); }

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "store_bench: %s failed\n", what);
  _exit(1);
}

// create chooses createFolder, used by the save phase only; later phases find the existing folder.
// Any result other than S_OK ends the process through Die.
void OpenBench(std::unique_ptr<Store>* store, std::unique_ptr<Folder>* folder, bool create) {
  if (Failed(Store::Open(gDir, ftn::StoredDupeKey, store))) Die("opening the store");
  uint32_t id = 0;
  HRESULT hr = create ? (*store)->createFolder(kLocalFoldersId, "SU.GENERAL", kFolderLocal, &id)
                      : (*store)->findFolder(kLocalFoldersId, "SU.GENERAL", &id);
  if (hr != S_OK || Failed((*store)->openFolder(id, folder))) Die("opening the folder");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) gMessages = std::atoi(argv[2]);
  if (argc > 1) {
    gDir = std::string(argv[1]) + "/store-bench";
  } else {
    char tmpl[] = "/var/tmp/qv-store-bench-XXXXXX";
    if (!mkdtemp(tmpl)) Die("mkdtemp");
    gDir = std::string(tmpl) + "/Store";
  }
  std::printf("store_bench: %d messages of about 2 KB, sync every %d, in %s\n", gMessages, kGroup,
              gDir.c_str());
  uint64_t bytesSaved = 0;
  // The texts are built once in the parent just to total their size. The total is used for the
  // save rate, the size comparison and the reserve in the disk phase.
  for (int i = 0; i < gMessages; ++i) bytesSaved += MakeMessage(i).size();
  std::string folderPath;

  // 1. Saving.
  Phase([&] {
    std::unique_ptr<Store> store;
    std::unique_ptr<Folder> folder;
    OpenBench(&store, &folder, true);
    auto t0 = Clock::now();
    double c0 = CpuSeconds();
    uint32_t id;
    for (int i = 0; i < gMessages; ++i) {
      if (folder->saveMessage(MakeMessage(i), kMsgDownloaded, &id) != S_OK) Die("saving");
      // A failed sync ends the child, which makes RunInChild end the whole benchmark.
      if ((i + 1) % kGroup == 0 && folder->sync() != S_OK) Die("syncing");
    }
    // Covers the remainder when the message count is not a multiple of kGroup.
    if (folder->sync() != S_OK) Die("syncing");
    auto t1 = Clock::now();
    double secs = Seconds(t0, t1);
    std::printf("save:        %.0f messages/s (%.2f s wall, %.2f s CPU incl. making the texts), "
                "%.1f MB/s, peak memory %.1f MiB\n",
                gMessages / secs, secs, CpuSeconds() - c0, bytesSaved / secs / 1e6, PeakMiB());
  });
  {
    // Opened in the parent, after the save child has exited, only to learn the folder file's path.
    std::unique_ptr<Store> store;
    std::unique_ptr<Folder> folder;
    OpenBench(&store, &folder, false);
    folderPath = folder->path();
  }
  uint64_t fileSize = std::filesystem::file_size(folderPath);
  // Overhead of the file over the raw message bytes. For example, 210 MB of file for 200 MB saved
  // prints +5.00%.
  std::printf("file size:   %llu bytes for %llu bytes of messages (+%.2f%%)\n",
              static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(bytesSaved),
              100.0 * (static_cast<double>(fileSize) / static_cast<double>(bytesSaved) - 1.0));

  // 2. The disk's sequential rate: the same bytes, one write, one fsync.
  Phase([&] {
    std::string all;
    all.reserve(bytesSaved);
    for (int i = 0; i < gMessages; ++i) all += MakeMessage(i);
    std::string path = gDir + "/sequential.tmp";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Die("open");
    auto t0 = Clock::now();
    // write may accept fewer bytes than asked, so the loop advances by what was written. A result
    // of zero or below ends the child.
    for (size_t off = 0; off < all.size();) {
      ssize_t w = ::write(fd, all.data() + off, all.size() - off);
      if (w <= 0) Die("write");
      off += static_cast<size_t>(w);
    }
    if (::fsync(fd) != 0) Die("fsync");
    auto t1 = Clock::now();
    ::close(fd);
    ::unlink(path.c_str());
    double secs = Seconds(t0, t1);
    std::printf("disk:        %.1f MB/s sequential (one write + one fsync of the same bytes, %.2f s) "
                "= %.0f messages/s at this size\n",
                all.size() / secs / 1e6, secs, gMessages / secs);
  });

  // 3. Opening the folder, counting, the dupe keys.
  Phase([&] {
    // The peak before opening the store, so the printed figure is the growth caused by opening and
    // counting.
    double base = PeakMiB();
    double c0 = CpuSeconds();
    auto t0 = Clock::now();
    std::unique_ptr<Store> store;
    std::unique_ptr<Folder> folder;
    OpenBench(&store, &folder, false);
    uint32_t n = 0;
    folder->count(&n);
    auto t1 = Clock::now();
    double cpu = CpuSeconds() - c0;
    std::printf("open:        %u messages in %.1f ms CPU (%.1f ms wall), memory +%.1f MiB "
                "(index %.1f MiB)\n",
                n, cpu * 1e3, Seconds(t0, t1) * 1e3, PeakMiB() - base, n * 48.0 / 1048576.0);
    std::vector<uint32_t> keys;
    t0 = Clock::now();
    folder->dupeKeys(&keys);
    t1 = Clock::now();
    std::printf("dupe keys:   %zu keys in %.2f ms\n", keys.size(), Seconds(t0, t1) * 1e3);
  });

  // 4. Deleting half and compacting.
  Phase([&] {
    std::unique_ptr<Store> store;
    std::unique_ptr<Folder> folder;
    OpenBench(&store, &folder, false);
    std::vector<uint32_t> ids;
    // Takes every even id from 2 up to gMessages; with 100000 messages that is 50000 ids.
    for (uint32_t id = 2; id <= static_cast<uint32_t>(gMessages); id += 2) ids.push_back(id);
    auto t0 = Clock::now();
    if (folder->deleteMessages(ids, kDeleteNoTrashCan | kDeleteNoPrompt) != S_OK) Die("deleting");
    auto t1 = Clock::now();
    // Taken after the delete, so the memory figure covers the compaction alone.
    double base = PeakMiB();
    if (folder->compact() != S_OK) Die("compacting");
    auto t2 = Clock::now();
    uint32_t n = 0;
    folder->count(&n);
    std::printf("delete half: %zu messages in %.1f ms\n", ids.size(), Seconds(t0, t1) * 1e3);
    std::printf("compact:     %.2f s, %u messages left, file %llu bytes, memory +%.1f MiB "
                "(peak %.1f MiB)\n",
                Seconds(t1, t2), n,
                static_cast<unsigned long long>(std::filesystem::file_size(folder->path())),
                PeakMiB() - base, PeakMiB());
  });

  // Without a DIR argument, gDir is "<mkdtemp dir>/Store", so its parent (the temporary directory)
  // is removed whole. With DIR given, only the store-bench subdirectory goes, and DIR itself is
  // kept.
  if (argc <= 1) std::filesystem::remove_all(std::filesystem::path(gDir).parent_path());
  else std::filesystem::remove_all(gDir);
  return 0;
}
