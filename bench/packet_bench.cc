// packet_bench [COUNT]: writes a packet of COUNT (default 100000) messages,
// four in five echomail and the rest netmail, with Cyrillic KOI8-R texts of
// realistic sizes, then reads it back. Each phase runs in a child process
// of its own so that its peak memory (ru_maxrss) is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ftn/core/ftn_text.h"
#include "ftn/core/packet_file.h"
#include "platform/codepage.h"

using namespace qv;
using namespace qv::ftn;

namespace {

// Reads the peak resident size of the calling process; each phase calls it from inside its own
// child, so the figure covers that child only. ru_maxrss is in kilobytes on Linux, so dividing by
// 1024 gives MiB.
double PeakMegabytes() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Bodies of 200 to 4000 bytes made of Russian words, quoting and long lines,
// in KOI8-R.
std::vector<std::string> MakeBodies(size_t count) {
  static const char* kWords[] = {"Привет", "всем", "сегодня", "обсуждаем", "новую", "версию",
                                 "программы", "НОВОСТИ", "узел", "поинт", "эха", "сообщение",
                                 "Hello", "FidoNet", "работает", "быстро", "и", "надёжно"};
  // A fixed seed gives the same bodies on every run, so results from different runs can be
  // compared.
  std::mt19937 rng(42);
  std::vector<std::string> bodies;
  for (size_t i = 0; i < count; ++i) {
    // The target is 200 to 3999 bytes, counted on the UTF-8 text before the KOI8-R conversion at
    // the end. Cyrillic letters take two bytes in UTF-8 and one in KOI8-R.
    size_t target = 200 + rng() % 3800;
    std::string utf8;
    size_t line = 0;
    while (utf8.size() < target) {
      // One line in five, on average, starts with a quote prefix.
      if (line == 0 && rng() % 5 == 0) utf8 += " AB> ";
      const char* w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
      utf8 += w;
      // Counts the word's UTF-8 bytes plus one separator. Once the line passes 70, a CR LF ends
      // it; otherwise a space follows the word.
      line += std::strlen(w) + 1;
      if (line > 70) {
        utf8 += "\r\n";
        line = 0;
      } else {
        utf8 += ' ';
      }
    }
    // Ends the last line with a CR LF as well, so every body ends in a line break.
    utf8 += "\r\n";
    bodies.push_back(ConvertText(kCodePageUtf8, kCodePageKoi8r, utf8));
  }
  return bodies;
}

// One line per phase. The peak memory of the read phases includes the pages
// of the mapped packet (clean file pages, shared with the page cache).
void Report(const char* phase, size_t messages, double seconds, double bytes,
            const char* extra = "") {
  std::printf(
      "packet_bench: phase=%-5s messages=%zu seconds=%.3f msg_per_s=%.0f mb_per_s=%.1f "
      "file_mb=%.1f peak_rss_mb=%.1f%s\n",
      phase, messages, seconds, static_cast<double>(messages) / seconds,
      bytes / 1048576.0 / seconds, bytes / 1048576.0, PeakMegabytes(), extra);
  std::fflush(stdout);
}

// Returns 0 or 1, which InChild turns into the child's exit status. 500 bodies are reused in turn
// (message i gets body i % 500), so making the texts costs little next to the appends.
int WritePhase(const std::string& path, size_t count) {
  std::vector<std::string> bodies = MakeBodies(500);
  // The names are converted to KOI8-R once, outside the timed loop.
  const std::string from = ConvertText(kCodePageUtf8, kCodePageKoi8r, "Иван Петров");
  const std::string to = ConvertText(kCodePageUtf8, kCodePageKoi8r, "Всем");
  const std::string subject = ConvertText(kCodePageUtf8, kCodePageKoi8r, "Re: Новая версия");
  PacketSettings settings;
  settings.origin = FtnAddress(2, 5020, 1234, 5);
  settings.destination = FtnAddress(2, 5020, 1234, 0);
  settings.password = "secret";

  auto start = std::chrono::steady_clock::now();
  PacketFile out;
  if (Failed(out.createPacketFile(path, settings, true))) return 1;
  char msgid[64];
  for (size_t i = 0; i < count; ++i) {
    OutgoingMessage m;
    m.origNode = 1234;
    m.origNet = 5020;
    // Every fifth message (i = 4, 9, 14, ...) is netmail to "Sysop"; the rest are echomail to the
    // KOI8-R "to" name.
    m.toUserName = (i % 5 == 4) ? "Sysop" : to;
    m.fromUserName = from;
    m.subject = subject;
    // The message index, as eight hex digits, makes each MSGID distinct.
    std::snprintf(msgid, sizeof msgid, "2:5020/1234.5 %08zx", i);
    m.msgid = msgid;
    m.tz = "3";
    m.body = bodies[i % bodies.size()];
    if (i % 5 == 4) {  // netmail
      m.destNode = 1;
      m.destNet = 5020;
      m.attribute = kNetmailAttributes;
      m.intl = "2:5020/1 2:5020/1234";
      m.fmpt = "5";
    } else {
      // Among echomail, i % 3 == 0 (i = 0, 3, 6, ...) goes to RU.FIDONET.TODAY and the rest to
      // SU.GENERAL.
      m.area = (i % 3) ? "SU.GENERAL" : "RU.FIDONET.TODAY";
      m.reply = "2:5020/1 0badcafe";
      m.tearline = "Quorvale Lite FTN stub ";
      m.origin = "Sample (2:5020/1234.5)";
      m.seenBy = "5020/1234";
    }
    if (Failed(out.appendMessage(m))) return 1;
  }
  // Taken before finish(), so the line can show the append time and the finish time (the
  // difference) separately.
  double appendSeconds = Seconds(start);
  if (Failed(out.finish())) return 1;  // terminator, fsync, rename
  double seconds = Seconds(start);
  char extra[96];
  std::snprintf(extra, sizeof extra, " append_s=%.3f finish_s=%.3f", appendSeconds,
                seconds - appendSeconds);
  Report("write", count, seconds, static_cast<double>(std::filesystem::file_size(path)), extra);
  return 0;
}

// The timed span includes loadPacket. With split set, each text also goes through SplitFtnText,
// and the phase is reported as "split" instead of "read".
int ReadPhase(const std::string& path, size_t count, bool split) {
  auto start = std::chrono::steady_clock::now();
  PacketFile in;
  if (Failed(in.loadPacket(path))) return 1;
  size_t bodyBytes = 0;
  for (const PackedMessage& m : in.messages()) {
    if (split) {
      // bodyBytes only serves the check below that something was read; in split mode it sums the
      // body part alone.
      bodyBytes += SplitFtnText(m.text).body.size();
    } else {
      bodyBytes += m.text.size();
    }
  }
  double seconds = Seconds(start);
  if (in.messageCount() != count || bodyBytes == 0) {
    std::fprintf(stderr, "packet_bench: read %zu messages, expected %zu\n", in.messageCount(),
                 count);
    return 1;
  }
  Report(split ? "split" : "read", in.messageCount(), seconds,
         static_cast<double>(std::filesystem::file_size(path)));
  return 0;
}

// The value fn returns becomes the child's exit code through _exit. Because _exit does not flush
// stdio, Report flushes stdout itself. A failed fork, a nonzero exit or a death by signal all give
// false.
template <typename Fn>
bool InChild(Fn fn) {
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A count that strtoul cannot parse becomes 0.
  size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  std::string dir = (std::filesystem::temp_directory_path() / "qv_packet_bench.XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string path = dir + "/bench.pkt";
  std::printf("packet_bench: baseline peak_rss_mb=%.1f\n", PeakMegabytes());
  std::fflush(stdout);  // before the children inherit the buffer
  // The && chain stops at the first failed phase, so the read phases run only on a packet that was
  // written in full. They run in order: plain read, then split.
  bool ok = InChild([&] { return WritePhase(path, count); }) &&
            InChild([&] { return ReadPhase(path, count, false); }) &&
            InChild([&] { return ReadPhase(path, count, true); });
  // Removed whether the phases succeeded or not.
  std::filesystem::remove_all(dir);
  if (!ok) std::fprintf(stderr, "packet_bench: a phase failed\n");
  return ok ? 0 : 1;
}
