// For tests only: crashmail (Debian package crashmail) in the role of the
// boss 2:5020/1234 that tosses the packets our point 2:5020/1234.5 sends.
// Its configuration knows the point (with a packet password when one is
// given) and keeps the areas NETMAIL, SU.GENERAL and BAD as *.msg
// directories in a scratch message base.
//
// crashmail cuts its paths at 80 characters and exits with 0 even when it
// refuses a packet (it renames it to .bad and says why in its log), so the
// scratch directory is short and the log is what tells.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {

// One message of a *.msg area: the 190-byte header and the text.
struct TossedMessage {
  std::string from, to, subject, date, text;
  uint16_t destNode = 0, origNode = 0, origNet = 0, destNet = 0, attribute = 0;

  // The value of the kludge `name` ("MSGID" gives the text after "MSGID: ",
  // "INTL" the text after "INTL "); "" when the text has none.
  std::string kludge(const std::string& name) const {
    size_t at = text.find("\x01" + name);
    if (at == std::string::npos) return "";
    at += 1 + name.size();
    if (at < text.size() && text[at] == ':') ++at;
    if (at < text.size() && text[at] == ' ') ++at;
    return text.substr(at, text.find('\r', at) - at);
  }
};

class CrashmailBoss {
 public:
  static bool Installed() { return PathExists("/usr/bin/crashmail"); }

  explicit CrashmailBoss(const std::string& password) {
    for (const char* d : {"in", "out", "tmp", "net", "bad", "sug"})
      CreateDirectoryPath(dir_ / d);
    std::string prefs =
        "SYSOP \"Boss Node\"\n"
        "LOGFILE \"" + (dir_ / "cm.log") + "\"\n"
        "LOGLEVEL 6\n"
        "DUPEFILE \"" + (dir_ / "dupes") + "\" 200\n"
        "DUPEMODE BAD\n"
        "DEFAULTZONE 2\n"
        "INBOUND \"" + (dir_ / "in") + "\"\n"
        "OUTBOUND \"" + (dir_ / "out") + "\"\n"
        "TEMPDIR \"" + (dir_ / "tmp") + "\"\n"
        "CREATEPKTDIR \"" + (dir_ / "tmp") + "\"\n"
        "PACKETDIR \"" + (dir_ / "out") + "\"\n"
        "STATSFILE \"" + (dir_ / "stats") + "\"\n"
        "NOROUTE\n"
        "AKA 2:5020/1234.0\n"
        "DOMAIN \"FidoNet\"\n"
        "NODE 2:5020/1234.5 \"\" \"" + password + "\"\n"
        "NETMAIL \"NETMAIL\" 2:5020/1234.0 MSG \"" + (dir_ / "net") + "\"\n"
        "AREA \"BAD\" 2:5020/1234.0 MSG \"" + (dir_ / "bad") + "\"\n"
        "AREA \"SU.GENERAL\" 2:5020/1234.0 MSG \"" + (dir_ / "sug") + "\"\n"
        "EXPORT 2:5020/1234.5\n";
    dir_.write("cm.prefs", prefs);
  }

  // Copies the packet into the boss's inbound and tosses it; answers what
  // crashmail logged meanwhile.
  std::string toss(const std::string& packet) {
    std::string before = FileText(dir_ / "cm.log");
    CopyIntoDirectory(packet, dir_ / "in", "", nullptr);
    int code = -1;
    RunAndWait({"crashmail", "SETTINGS", dir_ / "cm.prefs", "TOSS"}, ProcessOptions(), &code);
    return FileText(dir_ / "cm.log").substr(before.size());
  }

  // True when the inbound holds a packet that crashmail refused (*.bad).
  bool refusedAny() const {
    bool bad = false;
    for (const std::string& n : names("in")) bad = bad || Extension(n) == ".bad";
    return bad;
  }

  // The messages of an area directory ("net", "sug", "bad") in number order.
  std::vector<TossedMessage> area(const std::string& sub) const {
    std::vector<std::string> files;
    for (const std::string& n : names(sub))
      if (Extension(n) == ".msg") files.push_back(n);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str()) < std::atoi(b.c_str());
    });
    std::vector<TossedMessage> out;
    for (const std::string& f : files) {
      std::string raw = FileText(dir_ / (sub + "/" + f));
      if (raw.size() < 190) continue;
      auto text = [&](size_t at, size_t width) {
        std::string s = raw.substr(at, width);
        return s.substr(0, s.find('\0'));
      };
      auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(raw[at]) |
                                     static_cast<uint8_t>(raw[at + 1]) << 8);
      };
      TossedMessage m;
      m.from = text(0, 36);
      m.to = text(36, 36);
      m.subject = text(72, 72);
      m.date = text(144, 20);
      m.destNode = u16(166);
      m.origNode = u16(168);
      m.origNet = u16(172);
      m.destNet = u16(174);
      m.attribute = u16(186);
      m.text = text(190, std::string::npos);
      out.push_back(m);
    }
    return out;
  }

 private:
  std::vector<std::string> names(const std::string& sub) const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir((dir_ / sub).c_str())) {
      while (dirent* e = ::readdir(d)) out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }

  ScratchDir dir_;
};

}  // namespace qv::ftn
