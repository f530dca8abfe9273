// Purger benchmark: an area of 200,000 messages of about 2 KB, half of them
// older than the age limit, purged and compacted:
//   1. deleted at once, then compacted: seconds per step, peak memory of the
//      whole run and of the compaction alone, the file before and after;
//   2. moved to "Deleted Items", then compacted: the same figures;
//   3. how long the engine's stop() takes when it falls in the middle of the
//      move and in the middle of the compaction.
// Each run works on its own copy of the area in a child process of its own,
// so that its peak memory is its own.
//
// Usage: purge_bench [DIR] [MESSAGES]   (default: a new directory in /var/tmp)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "ftn/core/dupe_key.h"
#include "ftn/engine/browser_test_support.h"
#include "ftn/engine/purge_job.h"
#include "ftn/engine/purger_engine.h"
#include "contract/browser.h"
#include "bench/bench_child.h"
#include "host/client/store.h"
#include "platform/filetime.h"

namespace {

using namespace qv;
using namespace qv::ftn;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int gMessages = 200000;
std::string gBase;  // the bench's directory; the built store is gBase + "/built"
const int64_t kNow = 1700000000;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Peak resident memory of this process since start or the last ResetPeak,
// in MiB (VmHWM).
double PeakMiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  double kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
  std::fclose(f);
  return kib / 1024.0;
}
// Starts a new peak from the current resident size (Linux clear_refs 5).
void ResetPeak() {
  int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    if (::write(fd, "5", 1) < 0) std::perror("clear_refs");
    ::close(fd);
  }
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "purge_bench: %s failed\n", what);
  _exit(1);
}

void InChild(const std::function<void()>& fn) { qv::bench::RunInChild("purge_bench", fn); }

std::string Text(int n) {
  char head[400];
  std::snprintf(head, sizeof head,
                "From: \"Sysop %d\" <sysop@p%d.f%d.n5020.z2.fidonet.org>\r\nNewsgroups: SU.BIG\r\n"
                "Subject: purge benchmark %d\r\nX-FTN-AREA: SU.BIG\r\n"
                "X-FTN-MSGID: 2:5020/%d %08x\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n",
                n % 97, n % 13, n % 9000, n, n % 9000, n * 2654435761u);
  std::string m = head;
  while (m.size() < 2000) m += "The quick brown fox jumps over the lazy dog; FTN echo text line.\r\n";
  return m;
}

// The rules of a run: read messages older than 10 days go.
PurgerOptions Rules(bool moveToDeleted) {
  PurgerOptions r;
  r.daysOld = 10;
  r.deleteIgnored = false;
  r.saveUnread = r.saveFlagged = r.saveWatched = false;
  r.moveToDeleted = moveToDeleted;
  r.compact = true;
  return r;
}
void FillConfig(GatewayConfig* cfg, bool moveToDeleted) {
  PurgerOptions& p = cfg->purgers.addNew();
  uint32_t id = p.id;
  p = Rules(moveToDeleted);
  p.id = id;
  StoreOptions& s = cfg->stores.addNew();
  Shema& sh = cfg->shemas.addNew();
  sh.storeId = s.id;
}

std::string Copy(const std::string& name) {
  std::string dir = gBase + "/" + name;
  fs::remove_all(dir);
  fs::copy(gBase + "/built", dir, fs::copy_options::recursive);
  return dir;
}
std::string AreaFile(const std::string& dir) {
  std::unique_ptr<client::Store> store;
  uint32_t root = 0, area = 0;
  client::FolderInfo info;
  if (Failed(client::Store::Open(dir, ftn::StoredDupeKey, &store)) ||
      store->findFolder(client::kLocalFoldersId, "$$FTN$$", &root) != S_OK ||
      store->findFolder(root, "SU.BIG", &area) != S_OK || Failed(store->folderInfo(area, &info)))
    Die("finding the area");
  return store->pathOf(info.fileName);
}

// A sink that stamps the lines and can call back on one of them.
class TimedSink : public ProgressSink {
 public:
  explicit TimedSink(Clock::time_point t0) : t0_(t0) {}
  std::function<void(std::string_view)> onLine;
  void report(std::string_view line) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (onLine) onLine(line);
    if (line.rfind("    ", 0) == 0) std::printf("    %7.2f s %s\n", Since(t0_), std::string(line.substr(4)).c_str());
  }
  void reportError(std::string_view line) override { report(line); }

 private:
  std::mutex mu_;
  Clock::time_point t0_;
};

void Purge(const char* title, bool moveToDeleted) {
  std::string dir = Copy("run");
  std::string file = AreaFile(dir);
  uintmax_t before = fs::file_size(file);
  std::printf("%s\n", title);
  InChild([&] {
    std::unique_ptr<client::Store> store;
    if (Failed(client::Store::Open(dir, ftn::StoredDupeKey, &store))) Die("opening the store");
    auto cfg = std::make_unique<GatewayConfig>();
    FillConfig(cfg.get(), moveToDeleted);
    std::vector<PurgeJob> jobs = MakePurgeJobs(*cfg, kNow);
    StopEvent stop;
    auto t0 = Clock::now();
    TimedSink sink(t0);
    double peakBeforeCompaction = 0;
    sink.onLine = [&](std::string_view line) {
      if (line == "    Compacting...") {
        peakBeforeCompaction = PeakMiB();
        ResetPeak();
      }
    };
    RunPurgeJob(store.get(), jobs.at(0), stop, &sink);
    std::printf("    total %.2f s; peak memory %.1f MiB until the compaction, %.1f MiB during it\n",
                Since(t0), peakBeforeCompaction, PeakMiB());
  });
  uintmax_t after = fs::file_size(file);
  std::printf("    area file %.1f MB -> %.1f MB\n", before / 1e6, after / 1e6);
  fs::remove_all(dir);
}

// Starts the engine on a copy, calls stop() `delayMs` after `line` and
// prints how long stop() took.
void StopLatency(const char* what, bool moveToDeleted, const std::string& line, int delayMs) {
  std::string dir = Copy("stop");
  InChild([&] {
    std::unique_ptr<client::Store> store;
    if (Failed(client::Store::Open(dir, ftn::StoredDupeKey, &store))) Die("opening the store");
    PurgerContext c;
    c.now = [] { return kNow; };
    c.loadConfig = [moveToDeleted](GatewayConfig* cfg) {
      FillConfig(cfg, moveToDeleted);
      return S_OK;
    };
    ComPtr<PurgerEngine> engine = PurgerEngine::Create(c);
    ComPtr<TokenBrowser> browser(new TokenBrowser);
    std::mutex mu;
    std::condition_variable cv;
    bool seen = false;
    TimedSink sink(Clock::now());
    sink.onLine = [&](std::string_view l) {
      if (l != line) return;
      std::lock_guard<std::mutex> lock(mu);
      seen = true;
      cv.notify_all();
    };
    if (engine->start(0, browser.get(), &sink, store.get(), 1) != S_OK) Die("starting the engine");
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return seen; });
    }
    usleep(static_cast<useconds_t>(delayMs) * 1000);
    auto t0 = Clock::now();
    engine->stop();
    std::printf("stop %s: stop() returned after %.0f ms\n", what, Since(t0) * 1e3);
  });
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) gMessages = std::atoi(argv[2]);
  if (argc > 1) {
    gBase = std::string(argv[1]) + "/purge-bench";
    fs::create_directories(gBase);
  } else {
    char tmpl[] = "/var/tmp/qv-purge-bench-XXXXXX";
    if (!mkdtemp(tmpl)) Die("mkdtemp");
    gBase = tmpl;
  }
  std::printf("purge_bench: an area of %d messages of about 2 KB, every second one 40 days old, "
              "in %s\n",
              gMessages, gBase.c_str());
  InChild([] {
    auto t0 = Clock::now();
    std::unique_ptr<client::Store> store;
    uint32_t root = 0, area = 0;
    std::unique_ptr<client::Folder> f;
    if (Failed(client::Store::Open(gBase + "/built", ftn::StoredDupeKey, &store)) ||
        Failed(store->createFolder(client::kLocalFoldersId, "$$FTN$$", 0, &root)) ||
        Failed(store->createFolder(root, "SU.BIG", 0, &area)) || Failed(store->openFolder(area, &f)))
      Die("making the area");
    for (int i = 0; i < gMessages; ++i) {
      int64_t sent = FileTimeFromUnix(kNow - (i % 2 == 0 ? 40 : 2) * 86400);
      uint32_t id = 0;
      if (f->saveMessageAs(Text(i), client::kMsgRead, sent, sent, &id) != S_OK) Die("saving");
      if ((i + 1) % 1000 == 0 && f->sync() != S_OK) Die("syncing");
    }
    if (f->sync() != S_OK) Die("syncing");
    std::printf("filled the area in %.1f s\n", Since(t0));
  });

  Purge("delete at once and compact:", false);
  Purge("move to Deleted Items and compact:", true);
  StopLatency("300 ms into the move", true, "    Deleting: " + std::to_string(gMessages / 2) + " msg(s)...", 300);
  StopLatency("200 ms into the compaction", false, "    Compacting...", 200);
  fs::remove_all(gBase);
  return 0;
}
