// Tossing received packets into the store: a packet of 20,000 echomail
// messages of about 1.5 KB in 50 areas into an empty store, the same packet
// again (all duplicates), Debian's tosser crashmail on the same packet into
// JAM message bases, and the duplicate look-up cost in an area that holds
// 200,000 messages already.
//
// Every phase runs in a child process of its own, so that its peak memory
// (the largest resident set) is its own. The work directory is short
// (/tmp/qvtb.XXXXXX) because crashmail cuts paths at 80 characters.
//
//   toss_bench [MESSAGES [AREAS [BIG]]]     defaults 20000 50 200000
#include <gmime/gmime.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ftn/core/dupe_key.h"
#include "ftn/engine/inbound_task.h"
#include "ftn/engine/inbound_test_support.h"
#include "host/client/store.h"
#include "platform/fileio.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using namespace qv;
using namespace qv::ftn;

namespace {

struct Figures {
  double seconds = 0;
  double cpu = 0;  // processor time of the child and its children, user and system
  long peakKb = 0;
  long stored = 0, duplicates = 0, received = 0;
};

// Runs `fn` in a child process and answers what it measured: the time fn
// itself reports and the child's peak resident set.
Figures InChild(const std::function<Figures()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    g_mime_init();
    Figures f = fn();
    struct rusage self, children;
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);  // the archivers, crashmail
    f.peakKb = std::max(self.ru_maxrss, children.ru_maxrss);
    for (const struct rusage* ru : {&self, &children})
      f.cpu += static_cast<double>(ru->ru_utime.tv_sec + ru->ru_stime.tv_sec) +
               static_cast<double>(ru->ru_utime.tv_usec + ru->ru_stime.tv_usec) / 1e6;
    if (::write(fds[1], &f, sizeof f) != sizeof f) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  Figures f;
  if (::read(fds[0], &f, sizeof f) != sizeof f) f.seconds = -1;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return f;
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A body of about `bytes` bytes in lines of text ending in CR.
std::string Body(int seed, size_t bytes) {
  static const char* words[] = {"point", "boss", "echo", "area", "packet", "message", "node",
                                "fido", "net", "mail", "tosser", "origin", "reply", "quote"};
  std::string b;
  size_t line = 0;
  for (int i = 0; b.size() < bytes; ++i) {
    const char* w = words[(i * 7 + seed) % 14];
    b += w;
    line += std::strlen(w) + 1;
    if (line > 68) {
      b += "\r";
      line = 0;
    } else {
      b += " ";
    }
  }
  return b + "\r";
}

// The benchmark packet: n messages over `areas` areas, unique MSGIDs from
// `first` on.
std::vector<TestMessage> Messages(int n, int areas, int first, const char* areaPrefix) {
  std::vector<TestMessage> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    TestMessage m;
    char area[64], serial[16];
    std::snprintf(area, sizeof area, "%s%02d", areaPrefix, areas > 1 ? i % areas : 0);
    std::snprintf(serial, sizeof serial, "%08x", first + i);
    m.area = area;
    m.msgid = "2:5020/42 " + std::string(serial);
    m.subject = "Benchmark message " + std::to_string(first + i);
    m.body = Body(i, 1400);
    out.push_back(std::move(m));
  }
  return out;
}

// Tosses the packet file `packet` (copied into the inbound first, not
// timed) with the test shema whose directories lie below `root`.
Figures Toss(const std::string& root, const std::string& packet) {
  TestGateway gw(root);
  fs::create_directories(gw.incoming());
  fs::copy_file(packet, gw.incoming() + "/" + fs::path(packet).filename().string(),
                fs::copy_options::overwrite_existing);
  std::unique_ptr<client::Store> store;
  if (client::Store::Open(root + "/Store", ftn::StoredDupeKey, &store) != S_OK) return {};
  double t0 = Now();
  Tosser tosser(store.get(), nullptr);
  InboundPass pass;
  pass.store = store.get();
  pass.tosser = &tosser;
  pass.drives = DriveMap::Default(root);
  HRESULT hr = RunInboundTask(gw.cfg.shemaTask(0), &pass);
  Figures f;
  f.seconds = Now() - t0;
  if (hr != S_OK) f.seconds = -1;
  f.stored = static_cast<long>(pass.counts.messagesStored);
  f.duplicates = static_cast<long>(pass.counts.messagesDuplicate);
  f.received = static_cast<long>(pass.counts.packetsReceived);
  return f;
}

// Fills area `area` under the test root folder with n small messages;
// answers how many it holds then (-1 on a failure).
long FillArea(const std::string& root, const std::string& area, int n) {
  std::unique_ptr<client::Store> store;
  uint32_t rootId = 0, id = 0;
  if (client::Store::Open(root + "/Store", ftn::StoredDupeKey, &store) != S_OK ||
      Failed(store->createFolder(client::kLocalFoldersId, "$$FTN$$", client::kFolderLocal, &rootId)) ||
      Failed(store->createFolder(rootId, area, client::kFolderLocal, &id)))
    return -1;
  std::unique_ptr<client::Folder> folder;
  if (store->openFolder(id, &folder) != S_OK) return -1;
  for (int i = 0; i < n; ++i) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "X-FTN-AREA: %s\r\nSubject: old %d\r\nX-FTN-MSGID: 2:5020/7 %08x\r\n\r\nold\r\n",
                  area.c_str(), i, 0x40000000 + i);
    uint32_t msg = 0;
    if (folder->saveMessage(std::string_view(text), 0, &msg) != S_OK) return -1;
    if (i % 10000 == 9999 && folder->sync() != S_OK) return -1;
  }
  uint32_t count = 0;
  if (folder->sync() != S_OK || folder->count(&count) != S_OK) return -1;
  return count;
}

// crashmail's settings: the point as its AKA, the boss as a node, every
// area as a JAM base, duplicates checked (its duplicate list long enough
// for two packets).
void WriteCrashmailPrefs(const std::string& dir, int messages, int areas, const char* prefix) {
  std::ofstream p(dir + "/cm.prefs");
  p << "SYSOP \"Ivan Petrov\"\nLOGFILE \"" << dir << "/cm.log\"\nLOGLEVEL 3\n"
    << "DUPEFILE \"" << dir << "/cm.dupes\" " << 2 * messages << "\nDUPEMODE BAD\n"
    << "INBOUND \"" << dir << "/cin\"\nOUTBOUND \"" << dir << "/cout\"\n"
    << "TEMPDIR \"" << dir << "/ctmp\"\nCREATEPKTDIR \"" << dir << "/ctmp\"\n"
    << "PACKETDIR \"" << dir << "/cout\"\nSTATSFILE \"" << dir << "/cm.stats\"\nDEFAULTZONE 2\n"
    << "AKA 2:5020/1234.5\nDOMAIN \"fidonet\"\n"
    << "NODE 2:5020/1234.0 \"\" \"\"\n"
    << "NETMAIL \"NETMAIL\" 2:5020/1234.5 JAM \"" << dir << "/jam/NETMAIL\"\n"
    << "AREA \"BAD\" 2:5020/1234.5 JAM \"" << dir << "/jam/BAD\"\n";
  for (int i = 0; i < areas; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d", prefix, i);
    p << "AREA \"" << name << "\" 2:5020/1234.5 JAM \"" << dir << "/jam/a" << i << "\"\n"
      << "EXPORT 2:5020/1234.0\n";
  }
}

// Runs crashmail over the packet; its exit code is 0 even when it rejects a
// packet, so the log tells: *tossed is the number of messages it reports as
// imported.
Figures Crashmail(const std::string& dir, const std::string& packet, long* tossed,
                  std::string* logTail) {
  for (const char* d : {"cin", "cout", "ctmp", "jam"}) fs::create_directories(dir + "/" + d);
  fs::copy_file(packet, dir + "/cin/" + fs::path(packet).filename().string(),
                fs::copy_options::overwrite_existing);
  Figures f = InChild([&] {
    Figures c;
    double t0 = Now();
    ProcessOptions o;
    o.workingDir = dir;
    o.title = "crashmail";
    o.logDir = dir;
    int code = -1;
    HRESULT hr = RunAndWait({"crashmail", "SETTINGS", dir + "/cm.prefs", "TOSS"}, o, &code);
    c.seconds = hr == S_OK && code == 0 ? Now() - t0 : -1;
    return c;
  });
  std::string log;
  ReadWholeFile(dir + "/cm.log", &log);
  *tossed = -1;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("Imported messages:");
    long n = 0;
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "Imported messages: %ld", &n) == 1)
      *tossed = n;
    at = line.find("Duplicate messages:");
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "Duplicate messages: %ld", &n) == 1)
      f.duplicates = n;
  }
  *logTail = log.size() > 600 ? log.substr(log.size() - 600) : log;
  f.stored = *tossed;
  return f;
}

void Print(const char* what, const Figures& f, long messages) {
  std::printf("%-40s %7.3f s (cpu %6.3f s) %8.0f msg/s  peak %6.1f MB  (stored %ld, dupes %ld)\n",
              what, f.seconds, f.cpu,
              f.seconds > 0 ? static_cast<double>(messages) / f.seconds : 0.0,
              static_cast<double>(f.peakKb) / 1024.0, f.stored, f.duplicates);
}

}  // namespace

int main(int argc, char** argv) {
  int messages = argc > 1 ? std::atoi(argv[1]) : 20000;
  int areas = argc > 2 ? std::atoi(argv[2]) : 50;
  int big = argc > 3 ? std::atoi(argv[3]) : 200000;
  char tmpl[] = "/tmp/qvtb.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const char* prefix = "BENCH.AREA.";

  // The packet, made in a child so that its buffers stay out of the phases.
  const std::string packet = dir + "/0badcafe.pkt";
  InChild([&] {
    WriteTestPacket(packet, Messages(messages, areas, 1, prefix));
    return Figures();
  });
  const double packetMb = static_cast<double>(fs::file_size(packet)) / (1024.0 * 1024.0);
  std::printf("packet: %d messages in %d areas, %.1f MB\n", messages, areas, packetMb);

  Figures first = InChild([&] { return Toss(dir + "/qv", packet); });
  Print("toss into an empty store", first, messages);
  Figures again = InChild([&] { return Toss(dir + "/qv", packet); });
  Print("the same packet again (all duplicates)", again, messages);
  if (first.seconds > 0 && again.seconds > 0)
    std::printf("duplicates pass %.1f times faster than the first by wall time, %.1f by processor time (target >= 5)\n",
                first.seconds / again.seconds, first.cpu / again.cpu);
  std::printf("peak memory %.1f MB; limit 64 MB + packet = %.1f MB\n",
              static_cast<double>(std::max(first.peakKb, again.peakKb)) / 1024.0, 64 + packetMb);

  WriteCrashmailPrefs(dir, messages, areas, prefix);
  long tossed = 0;
  std::string logTail;
  Figures cm = Crashmail(dir, packet, &tossed, &logTail);
  Print("crashmail into JAM bases", cm, messages);
  if (tossed != messages)
    std::printf("crashmail imported %ld of %d messages; its log ends:\n%s\n", tossed, messages,
                logTail.c_str());
  if (cm.seconds > 0 && first.seconds > 0)
    std::printf("ratio to crashmail: %.2f by wall time, %.2f by processor time (target >= 1.0, aim 2.0)\n",
                cm.seconds / first.seconds, cm.cpu / first.cpu);
  // crashmail's own second pass, for comparison: it too files every
  // duplicate in full (into its BAD area).
  Figures cmAgain = Crashmail(dir, packet, &tossed, &logTail);
  Print("crashmail, the same packet again", cmAgain, messages);
  if (cm.seconds > 0 && cmAgain.seconds > 0)
    std::printf("crashmail's duplicates pass %.1f times faster than its first by wall time\n",
                cm.seconds / cmAgain.seconds);

  // Duplicate look-up cost: one area, empty or holding `big` messages.
  const std::string one = dir + "/one.pkt";
  InChild([&] {
    WriteTestPacket(one, Messages(messages, 1, 0x100000, "BIG.AREA."));
    return Figures();
  });
  Figures empty = InChild([&] { return Toss(dir + "/empty", one); });
  Print("one area, empty", empty, messages);
  double t0 = Now();
  Figures fill = InChild([&] {
    Figures f;
    f.stored = FillArea(dir + "/full", "BIG.AREA.00", big);
    return f;
  });
  std::printf("(filled an area with %ld messages in %.1f s)\n", fill.stored, Now() - t0);
  Figures full = InChild([&] { return Toss(dir + "/full", one); });
  char label[64];
  std::snprintf(label, sizeof label, "one area holding %d messages", big);
  Print(label, full, messages);
  if (empty.seconds > 0 && full.seconds > 0)
    std::printf("full/empty time %.2f by wall time, %.2f by processor time (target <= 1.2)\n",
                full.seconds / empty.seconds, full.cpu / empty.cpu);

  if (!std::getenv("TOSS_BENCH_KEEP")) fs::remove_all(dir);
  return 0;
}
