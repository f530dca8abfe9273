// mapping_bench [--hold-converters] [COUNT]: the message mapping both ways on a packet of COUNT
// (default 100000) messages, four in five echomail and the rest netmail,
// with Cyrillic texts of 200 to 4000 bytes.
//   to-ftn:      Internet message source -> fromInternetMessage ->
//                writeToPacket (the packet of the next phases is made here)
//   parse:       packed message -> parseFtnText
//   to-internet: packed message -> parseFtnText -> toInternetMessage ->
//                message source
// Prints conversions per second for each phase. With --hold-converters the
// iconv modules of the code pages stay loaded for the whole run (iconv
// otherwise loads and unloads them for every conversion), to show what the
// converter set-up costs.
#include <gmime/gmime.h>
#include <iconv.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ftn/core/from_internet.h"
#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/packet_file.h"
#include "ftn/core/to_internet.h"
#include "host/client/mime_message.h"
#include "platform/codepage.h"

using namespace qv;
using namespace qv::ftn;

namespace {

// Wall time and processor time of a phase (a busy machine stretches the
// first, not the second).
struct Clock {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  double wallSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  }
  double cpuSeconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

std::string Koi8(const std::string& utf8) { return ConvertText(kCodePageUtf8, kCodePageKoi8r, utf8); }

// Sources of messages as the user writes them: KOI8-R, CR LF, the FTN
// headers of the compose hooks; 500 different bodies of Russian text.
std::vector<std::string> MakeSources(size_t count) {
  const char* words[] = {"Привет", "коллеги", "вчера", "узел", "поинт", "эхоконференция",
                         "пакет", "Ёлка", "FidoNet", "binkd", "GoldED", "письмо", "ответ"};
  std::mt19937 rng(7);
  std::vector<std::string> bodies;
  for (int b = 0; b < 500; ++b) {
    std::string text;
    size_t target = 200 + rng() % 3800, line = 0;
    while (text.size() < target) {
      if (line == 0 && rng() % 6 == 0) text += "IP> ";
      std::string w = words[rng() % (sizeof words / sizeof words[0])];
      text += w + " ";
      line += w.size() + 1;
      if (line > 60) {
        text += "\r\n";
        line = 0;
      }
    }
    bodies.push_back(Koi8(text + "\r\n"));
  }
  const std::string from = Koi8("From: \"Иван Петров\" <Иван Петров@p5.f1234.n5020.z2.fidonet.org>\r\n");
  std::vector<std::string> sources;
  sources.reserve(count);
  char ids[160];
  for (size_t i = 0; i < count; ++i) {
    std::string s = from;
    if (i % 5 == 4) {
      s += "To: \"Sysop\" <Sysop@f1.n5020.z2.fidonet.org>\r\n";
    } else {
      s += Koi8("To: \"Всем\" <Всем>\r\nX-FTN-AREA: ") + (i % 3 ? "SU.GENERAL" : "RU.FIDONET.TODAY") +
           "\r\n";
    }
    std::snprintf(ids, sizeof ids,
                  "X-FTN-MSGID: 2:5020/1234.5 %08zx\r\nX-FTN-REPLY: 2:5020/1 %08zx\r\n", i, i + 7);
    s += ids;
    s += Koi8("Subject: Re: Новая версия\r\n");
    s += "Date: 05 Mar 24  10:20:30\r\nX-FTN-TZ: 300\r\n";
    s += "Content-Type: text/plain; charset=\"koi8-r\"\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    s += bodies[i % bodies.size()];
    sources.push_back(std::move(s));
  }
  return sources;
}

bool g_held = false;

void Report(const char* phase, size_t messages, const Clock& clock) {
  double wall = clock.wallSeconds(), cpu = clock.cpuSeconds();
  std::printf(
      "mapping_bench: phase=%-11s messages=%zu seconds=%.3f cpu_seconds=%.3f "
      "conversions_per_s=%.0f per_cpu_s=%.0f%s\n",
      phase, messages, wall, cpu, static_cast<double>(messages) / wall,
      static_cast<double>(messages) / cpu, g_held ? " (converters held)" : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  g_mime_init();
  size_t count = 100000;
  std::vector<iconv_t> held;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--hold-converters") {
      g_held = true;
      for (const char* cs : {"CP866", "KOI8-R", "CP1251", "ISO-8859-1", "UTF-8"}) {
        held.push_back(iconv_open("UTF-32LE", cs));
        held.push_back(iconv_open(cs, "UTF-32LE"));
      }
    } else {
      count = std::strtoul(argv[i], nullptr, 10);
    }
  }
  std::string dir = (std::filesystem::temp_directory_path() / "qv_mapping_bench.XXXXXX").string();
  if (!mkdtemp(dir.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = dir + "/bench.pkt";
  int status = 1;
  do {
    std::vector<std::string> sources = MakeSources(count);

    // Internet -> FTN.
    PacketSettings settings;
    settings.origin = FtnAddress(2, 5020, 1234, 5);
    settings.destination = FtnAddress(2, 5020, 1234, 0);
    Clock start;
    PacketFile out;
    if (out.createPacketFile(path, settings, true) != S_OK) break;
    size_t failed = 0;
    for (const std::string& source : sources) {
      FtnMessage m;
      if (fromInternetMessage(source, &m) != S_OK || writeToPacket(m, &out) != S_OK) ++failed;
    }
    if (out.finish() != S_OK || failed) break;
    Report("to-ftn", count, start);

    PacketFile in;
    if (in.loadPacket(path) != S_OK || in.messageCount() != count) break;

    // Parsing alone.
    start = Clock();
    size_t lines = 0;
    for (const PackedMessage& p : in.messages()) {
      FtnMessage m = FtnMessage::fromPacked(p);
      parseFtnText(&m);
      lines += m.controlLines.size();
    }
    if (lines == 0) break;
    Report("parse", count, start);

    // FTN -> Internet.
    MappingOptions options;
    options.makeCc = true;
    options.pointNames = {ConvertText(kCodePageUtf8, kCodePage1251, "Иван Петров")};
    start = Clock();
    size_t bytes = 0;
    for (const PackedMessage& p : in.messages()) {
      FtnMessage m = FtnMessage::fromPacked(p);
      parseFtnText(&m);
      ComPtr<client::MimeMessage> mime = client::MimeMessage::Create();
      std::string source;
      if (toInternetMessage(&m, mime.get(), options) != S_OK || mime->GetSource(&source) != S_OK)
        ++failed;
      bytes += source.size();
    }
    if (failed) break;
    Report("to-internet", count, start);

    // FTN -> Internet as the tosser does it: the stored source in one step.
    start = Clock();
    ComPtr<client::MimeMessage> scratch = client::MimeMessage::Create();
    for (const PackedMessage& p : in.messages()) {
      FtnMessage m = FtnMessage::fromPacked(p);
      parseFtnText(&m);
      std::string source;
      if (toInternetSource(&m, options, scratch.get(), &source) != S_OK) ++failed;
    }
    if (failed) break;
    Report("to-internet-source", count, start);
    std::printf("mapping_bench: packet_mb=%.1f internet_mb=%.1f\n",
                static_cast<double>(std::filesystem::file_size(path)) / 1048576.0,
                static_cast<double>(bytes) / 1048576.0);
    status = 0;
  } while (false);
  std::filesystem::remove_all(dir);
  for (iconv_t cd : held)
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  if (status) std::fprintf(stderr, "mapping_bench: a phase failed\n");
  return status;
}
