/*
 * Builds the human-readable listing of a GatewayConfig. Each collection gets a header line with
 * its registry key, its counter and its element count. Each element gets a line with its ID and
 * name, then one line per stored value, produced by a Printer visitor. Per-collection note
 * callbacks replace plain numbers for TYPE and for the shema reference IDs with their meanings or
 * resolved names. Usability lines come from CodecFault, TransportFault and the shema's
 * bossBaseName check, and texts are converted from the ANSI code page to UTF-8 as they are
 * printed.
 */
#include "ftn/config/config_print.h"

#include <cstdio>
#include <functional>
#include <string_view>

#include "ftn/config/hex_id.h"
#include "ftn/config/program_check.h"
#include "platform/codepage.h"

namespace qv::ftn {
namespace {

std::string Utf8(const std::string& ansi) { return ConvertText(AnsiCodePage(), kCodePageUtf8, ansi); }
std::string Show(const std::string& ansi) { return "\"" + Utf8(ansi) + "\""; }

// Prints each value as "    NAME  value", with a note that the caller may
// add for some names (references, address forms).
class Printer : public ValueVisitor {
 public:
  using Note = std::function<std::string(const char* name, uint32_t number)>;
  Printer(std::string& out, Note note, bool showPassword = true)
      : out_(out), note_(std::move(note)), showPassword_(showPassword) {}

  void text(const char* name, std::string& v) override {
    // Hidden only for a non-empty PASS while showPassword is false; an empty password still prints
    // as "".
    bool hidden = !showPassword_ && !v.empty() && std::string_view(name) == "PASS";
    line(name, hidden ? "********" : Show(v));
  }
  void number(const char* name, uint32_t& v) override {
    // A note that answers empty, or no note at all, leaves the plain decimal number.
    std::string n = note_ ? note_(name, v) : "";
    line(name, n.empty() ? std::to_string(v) : n);
  }
  void flag(const char* name, bool& v) override { line(name, v ? "1" : "0"); }
  void magic(const char* name, Magic& v) override { line(name, FormatMagic(v)); }
  void mailbox(const char* name, GatewayName& v) override {
    std::string full;
    // full stays empty without an FTN address, and then the line carries the "no valid FTN
    // address" remark.
    if (v.hasFtnAddress) v.address.formatFull(&full);
    line(name, Utf8(v.fullText) + (full.empty() ? "  (no valid FTN address)" : "  = " + full));
  }

 private:
  void line(const char* name, const std::string& value) {
    char buf[40];
    // Four spaces, then the name padded to 22 columns; the 40-byte buffer holds 39 characters, so
    // a name longer than 35 would be cut off.
    std::snprintf(buf, sizeof buf, "    %-22s", name);
    out_ += buf + value + "\n";
  }
  std::string& out_;
  Note note_;
  bool showPassword_;
};

template <class T>
std::string Reference(const ItemList<T>& list, uint32_t id, const char* zeroMeaning) {
  // ID 0 is not looked up; it prints with the caller's meaning, for example "00000000 (no
  // compression)".
  if (id == 0) return "00000000 " + std::string(zeroMeaning);
  const T* item = list.find(id);
  // An ID that finds no element still prints, marked "(no such element)".
  return FormatId(id) + (item ? " -> " + Show(item->name) : " (no such element)");
}

template <class T>
void Header(std::string& out, const char* title, const ItemList<T>& list) {
  // A T is default-constructed only to ask its collection, which works even for an empty list.
  Collection c = T().collection();
  // The LASTID shown is the process-wide counter, not the highest ID in the list; for example
  // "Codecs (key Codecs, LASTID 0000002F, 7 elements)".
  out += "\n" + std::string(title) + " (key " + CollectionKey(c) + ", LASTID " +
         FormatId(Counter(c).value()) + ", " + std::to_string(list.size()) + " element" +
         (list.size() == 1 ? "" : "s") + ")\n";
}

template <class T>
void Element(std::string& out, T& item, Printer::Note note = nullptr, bool showPassword = true) {
  out += "  " + FormatId(item.id) + " " + Show(item.name) + "\n";
  Printer p(out, std::move(note), showPassword);
  item.visitValues(p);
}

// An empty fault text means usable.
std::string Usability(const std::string& fault) {
  return fault.empty() ? "usable" : "unusable: " + fault;
}

}  // namespace

std::string FormatMagic(const Magic& m) {
  // Finds the last compared position; uncompared positions after it are not printed.
  int last = -1;
  for (int i = 0; i < static_cast<int>(kMagicLength); ++i)
    if (m[i].compared()) last = i;
  if (last < 0) return "none";
  std::string out;
  for (int i = 0; i <= last; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", m[i].value);
    if (i) out += ' ';
    // An uncompared position before the last one prints "--": a magic with only position 1
    // compared as 4B gives "-- 4B".
    out += m[i].compared() ? buf : "--";
  }
  return out;
}

std::string FormatConfig(const GatewayConfig& cfgIn, const DriveMap& drives, bool showPassword) {
  // The printer visits values through non-const references; it changes none.
  GatewayConfig& cfg = const_cast<GatewayConfig&>(cfgIn);
  std::string out;
  out += "SHOW_CONSOLE " + std::string(cfg.showConsole ? "1" : "0") +
         " (shown by the setup pages; programs always run minimised)\n";

  Header(out, "Codecs", cfg.codecs);
  for (Codec& c : cfg.codecs) {
    Element(out, c, [](const char* name, uint32_t v) -> std::string {
      if (std::string(name) != "TYPE") return "";
      // 0 is user-defined, 1 to 7 are built-in, and any other number prints with no remark.
      return std::to_string(v) + (v == 0 ? " (user-defined)" : v <= 7 ? " (built-in)" : "");
    });
    // CodecFault is called with false for the unpack line and with true for the pack line.
    out += "    unpack: " + Usability(CodecFault(c, false, drives)) + "\n";
    out += "    pack:   " + Usability(CodecFault(c, true, drives)) + "\n";
  }

  Header(out, "Transports", cfg.transports);
  for (Transport& t : cfg.transports) {
    Element(out, t, [](const char* name, uint32_t v) -> std::string {
      if (std::string(name) != "TYPE") return "";
      return std::to_string(v) + (v == kTransportBinkd   ? " (binkd, configuration generated)"
                                  : v == kTransportCommand ? " (command line)"
                                                           : " (unknown kind)");
    });
    out += "    " + Usability(TransportFault(t, drives)) + "\n";
  }

  Header(out, "Shemas", cfg.shemas);
  for (Shema& s : cfg.shemas) {
    // Captures cfg so the shema's four reference IDs resolve against the other collections.
    Element(out, s, [&cfg](const char* name, uint32_t v) -> std::string {
      std::string n(name);
      if (n == "CODEC_ID") return Reference(cfg.codecs, v, "(no compression)");
      if (n == "TRANS_ID") return Reference(cfg.transports, v, "(manual)");
      if (n == "PATHS_ID") return Reference(cfg.paths, v, "(none)");
      if (n == "STORE_ID") return Reference(cfg.stores, v, "(none)");
      return "";
    }, showPassword);
    std::string base;
    // The check line is derived from whether bossBaseName answers S_OK.
    if (s.bossBaseName(&base) == S_OK)
      out += "    check: passes; link base name " + base + "\n";
    else
      out += "    check: fails (boss and point need a display name and a valid FTN address"
             "; SCAN_FLAG needs SCAN_FLAG_NAME)\n";
  }
  // Printed after the shema list; it is absent when there are no shemas.
  if (Shema* d = cfg.defaultShemaCandidate())
    out += "  default shema: " + FormatId(d->id) + " " + Show(d->name) + "\n";

  Header(out, "Paths arrays", cfg.paths);
  // No note is given, so these elements' numbers print as plain decimals.
  for (PathsArray& p : cfg.paths) Element(out, p);
  Header(out, "Store options", cfg.stores);
  for (StoreOptions& s : cfg.stores) Element(out, s);
  Header(out, "Purger options", cfg.purgers);
  for (PurgerOptions& p : cfg.purgers) Element(out, p);
  return out;
}

}  // namespace qv::ftn
