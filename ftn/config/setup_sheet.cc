/*
 * Implements the setup sheet's page logic over a GatewayConfig, a UiPort and a drive map.
 * leavePage sends Codecs, Transports and Link Setup to their own checks and every other page to
 * hasSomethingToWorkWith, which uses the same problem lists as the pages. Every question goes
 * through ask, so the answer the port returns decides whether the sheet moves on or a reset
 * happens. Edits change cfg_ in place, and only deleting a shema reaches outside the config,
 * through the account manager.
 */
#include "ftn/config/setup_sheet.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

#include "ftn/config/program_check.h"
#include "platform/directories.h"

namespace qv::ftn {

const char* SetupPageTitle(SetupPage page) {
  static const char* const kTitles[kSetupPageCount] = {
      "Welcome! :)", "Codecs", "Transports", "Paths", "Store", "Link Setup", "Purger", "Finish... :("};
  // The table is indexed by the enum's value, so its entries must follow SetupPage's order and
  // count.
  return kTitles[static_cast<int>(page)];
}

SetupSheet::SetupSheet(GatewayConfig& cfg, UiPort& ui, const DriveMap& drives,
                       client::AccountManager* accounts)
    : cfg_(cfg), ui_(ui), drives_(drives), accounts_(accounts) {}

int SetupSheet::ask(const std::string& text, unsigned buttons, unsigned icon) {
  return ui_.messageBox(text, kNodewayCaption, buttons, icon);
}

bool SetupSheet::hasSomethingToWorkWith(SetupPage page) const {
  switch (page) {
    case SetupPage::kCodecs: return !cfg_.codecs.empty();
    case SetupPage::kTransports: return !cfg_.transports.empty();
    // Paths and store are complete only when their problem lists are empty.
    case SetupPage::kPaths: return pathProblems().empty();
    case SetupPage::kStore: return storeProblems().empty();
    case SetupPage::kShemas: return !cfg_.shemas.empty();
    case SetupPage::kPurger: return !cfg_.purgers.empty();
    default: return true;
  }
}

bool SetupSheet::leavePage(SetupPage page) {
  switch (page) {
    case SetupPage::kCodecs: return leaveCodecsPage();
    case SetupPage::kTransports: return leaveTransportsPage();
    case SetupPage::kShemas:
      // Repairs dangling PATHS_ID and STORE_ID before the default shema is checked; this call
      // passes no accountCreated.
      showShemasPage();  // a page is shown before it is left
      return leaveShemasPage();
    // Pages without their own checks, the purger included, go on when they have something to work
    // with.
    default: return hasSomethingToWorkWith(page);
  }
}

// --- Codecs ---

bool SetupSheet::leaveCodecsPage() {
  // Only here is an empty codec list allowed, and only with the user's OK.
  if (cfg_.codecs.empty())
    return ask("There is no codec specified.\r\nDo you want to continue?", MB_OKCANCEL,
               MB_ICONWARNING) == IDOK;
  for (const Codec& c : cfg_.codecs) {
    // Built-in codecs (nonzero TYPE) are skipped, so their programs may be missing.
    if (c.type != 0) continue;
    if (!c.canCompress() || !c.canDecompress()) {
      ask("Please specify valid path names, command lines and magic (some of first 12 bytes of "
          "archive) for codec '" + c.name + "'.\r\nOverwise remove this codec.",
          MB_OK, MB_ICONERROR);
      // The loop stops at the first bad codec, so only that one is named.
      return false;
    }
    if (!CodecProgramFound(c, true, drives_) || !CodecProgramFound(c, false, drives_)) {
      ask("Please specify valid path names for codec '" + c.name + "'.\r\nOverwise remove this codec.",
          MB_OK, MB_ICONERROR);
      return false;
    }
  }
  return true;
}

Codec& SetupSheet::addCodec() { return cfg_.codecs.addNew(); }

void SetupSheet::deleteCodec(size_t index) {
  if (index < cfg_.codecs.size()) cfg_.codecs.remove(index);
}

bool SetupSheet::resetCodecs() {
  if (ask("This will reset all codecs to program default and your current setting will be "
          "lost.\r\nContinue?",
          MB_OKCANCEL, MB_ICONQUESTION) != IDOK)
    return false;
  cfg_.codecs.clear();
  // The list is emptied first, so after the reset only the built-in types 1 to kBuiltinCodecCount
  // remain.
  for (uint32_t type = 1; type <= kBuiltinCodecCount; ++type) cfg_.codecs.add(MakeBuiltinCodec(type));
  return true;
}

std::vector<std::string> SetupSheet::magicFields(const Codec& c) {
  std::vector<std::string> fields;
  for (const MagicByte& b : c.magic) fields.push_back(MagicFieldText(b));
  return fields;
}

void SetupSheet::setMagicFields(Codec& c, const std::vector<std::string>& fields) {
  // Fields past kMagicLength are ignored and missing ones become empty MagicByte values, so a
  // shorter list clears the trailing bytes.
  for (size_t i = 0; i < kMagicLength; ++i)
    c.magic[i] = i < fields.size() ? ReadMagicField(fields[i]) : MagicByte{};
}

// --- Transports ---

bool SetupSheet::leaveTransportsPage() {
  if (cfg_.transports.empty())
    return ask("There is no transport specified.\r\nDo you want to continue?", MB_OKCANCEL,
               MB_ICONWARNING) == IDOK;
  for (const Transport& t : cfg_.transports) {
    // For a command transport TransportUsable only asks for a non-empty PATHNAME, so this demands
    // a command line; other types are skipped.
    if (t.type != kTransportCommand || TransportUsable(t, drives_)) continue;
    ask("Please specify valid command line for transport '" + t.name +
            "'.\r\nOverwise remove this transport.",
        MB_OK, MB_ICONERROR);
    return false;
  }
  return true;
}

Transport& SetupSheet::addTransport() { return cfg_.transports.addNew(); }

bool SetupSheet::deleteTransport(size_t index) {
  // The BINKD transport can never be deleted, and an out-of-range index is refused the same way.
  if (index >= cfg_.transports.size() || cfg_.transports[index].type == kTransportBinkd) return false;
  cfg_.transports.remove(index);
  return true;
}

bool SetupSheet::setTransportIp(Transport& t, bool ip) {
  if (t.type == kTransportBinkd) return false;
  // Stored as 1 or 0.
  t.ip = ip ? 1 : 0;
  return true;
}

const char* SetupSheet::programLabel(const Transport& t) {
  return t.type == kTransportBinkd ? "BindD Full Path Name:" : "Command line or batch file:";
}

bool SetupSheet::resetTransports() {
  if (ask("This will reset all transport to program default and your current setting will be "
          "lost.\r\nContinue?",
          MB_OKCANCEL, MB_ICONQUESTION) != IDOK)
    return false;
  cfg_.transports.clear();
  cfg_.transports.add(MakeBuiltinTransport());
  return true;
}

// --- Paths ---

static bool IsDirectory(const std::string& native) {
  struct stat st;
  // Fails for a missing path as well as for a file that is not a directory.
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> SetupSheet::pathProblems() const {
  if (cfg_.paths.empty()) return {"no paths array"};
  PathsArray::Dir dirs[PathsArray::kDirCount];
  // dirs takes a non-const object but only hands out pointers, and here they are only read.
  const_cast<PathsArray&>(cfg_.paths.front()).dirs(dirs);
  std::vector<std::string> problems;
  for (const auto& d : dirs) {
    std::string native;
    // An empty setting is reported before any conversion, so it gets its own text.
    if (d.path->empty())
      problems.push_back(std::string(d.valueName) + " is empty");
    else if (ToNativePath(*d.path, drives_, &native) != S_OK || !IsDirectory(native))
      problems.push_back(std::string(d.valueName) + " '" + *d.path + "' does not exist");
  }
  return problems;
}

HRESULT SetupSheet::verifyPaths() {
  if (cfg_.paths.empty()) return E_FAIL;
  PathsArray::Dir dirs[PathsArray::kDirCount];
  cfg_.paths.front().dirs(dirs);
  HRESULT result = S_OK;
  for (const auto& d : dirs) {
    std::string native;
    HRESULT hr = ToNativePath(*d.path, drives_, &native);
    if (Succeeded(hr)) hr = CreateDirectoryPath(native);
    // Later directories are still created after a failure; only the first failing status is kept.
    if (Failed(hr) && Succeeded(result)) result = hr;
  }
  return result;
}

// --- Store ---

std::vector<std::string> SetupSheet::storeProblems() const {
  if (cfg_.stores.empty()) return {"no store options"};
  const StoreOptions& s = cfg_.stores.front();
  std::vector<std::string> problems;
  if (s.rootFolder.empty()) problems.push_back("ROOT_FOLDER");
  if (s.netmailFolder.empty()) problems.push_back("INCOMING_FOLDER");
  // The duplicates folder is needed only while duplicates are not allowed, and the carbon-copies
  // folder only while carbon copies are made.
  if (!s.allowDups && s.dupsFolder.empty()) problems.push_back("DUPS_FOLDER");
  if (s.makeCc && s.ccFolder.empty()) problems.push_back("CC_FOLDER");
  return problems;
}

// --- Link Setup ---

static bool ShemaNameTaken(const GatewayConfig& cfg, const std::string& name, const Shema* except) {
  for (const Shema& s : cfg.shemas)
    if (&s != except && strcasecmp(s.name.c_str(), name.c_str()) == 0) return true;
  return false;
}

Shema& SetupSheet::addShema() {
  const std::string base = Shema().name;
  std::string name = base;
  // Counts from 1 until a name is free: with "New FTN Shema" and "new ftn shema (1)" taken, the
  // new name is "New FTN Shema (2)".
  for (int n = 1; ShemaNameTaken(cfg_, name, nullptr); ++n) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, " (%d)", n);
    name = base + suffix;
  }
  // Checked before addNew, since the list is no longer empty afterwards.
  const bool first = cfg_.shemas.empty();
  Shema& s = cfg_.shemas.addNew();
  s.name = name;
  if (first) cfg_.setDefaultShema(&s);
  return s;
}

bool SetupSheet::leaveShemasPage(bool* accountCreated) {
  // The binding may create an account on the way.
  if (DefaultShema(cfg_, accounts_, accountCreated)) return true;
  ui_.beep();
  ask("At least your default shema must be configured correctly.\r\nOverwise remove this shema.",
      MB_OK, MB_ICONERROR);
  return false;
}

void SetupSheet::deleteShema(size_t index) {
  if (index >= cfg_.shemas.size()) return;
  Shema& s = cfg_.shemas[index];
  // Read before removal, since `s` is gone afterwards; the account is deleted while `s` is still
  // valid.
  const bool wasDefault = s.isDefault != 0;
  DeleteShemaAccount(s, accounts_);
  cfg_.shemas.remove(index);
  // An empty list is left with no default.
  if (wasDefault && !cfg_.shemas.empty()) cfg_.setDefaultShema(&cfg_.shemas.front());
}

// Characters 7 to 13 cover bell, backspace, tab, line feed, vertical tab, form feed and carriage
// return.
static bool IsTrimmed(char c) { return c == ' ' || (c >= 7 && c <= 13); }

bool SetupSheet::renameShema(Shema& s, std::string_view newName) {
  while (!newName.empty() && IsTrimmed(newName.front())) newName.remove_prefix(1);
  while (!newName.empty() && IsTrimmed(newName.back())) newName.remove_suffix(1);
  std::string name(newName);
  // A name of only blanks trims to empty and is refused.
  if (name.empty() || ShemaNameTaken(cfg_, name, &s)) {
    ui_.beep();
    return false;
  }
  s.name = name;
  return true;
}

void SetupSheet::showShemasPage() {
  for (Shema& s : cfg_.shemas) {
    // Only a reference that names nothing is replaced, and only when the list has an element to
    // take it from.
    if (!cfg_.paths.empty() && !cfg_.paths.find(s.pathsId)) s.pathsId = cfg_.paths.front().id;
    if (!cfg_.stores.empty() && !cfg_.stores.find(s.storeId)) s.storeId = cfg_.stores.front().id;
  }
}

template <class T>
static std::vector<Choice> Choices(const ItemList<T>& list, const char* none) {
  std::vector<Choice> out;
  for (const T& item : list) out.push_back({item.id, item.name});
  // The "none" entry comes last with ID 0; null adds no entry.
  if (none) out.push_back({0, none});
  return out;
}

std::vector<Choice> SetupSheet::codecChoices() const {
  return Choices(cfg_.codecs, "<no compression>");
}
std::vector<Choice> SetupSheet::transportChoices() const {
  return Choices(cfg_.transports, "<manual>");
}
std::vector<Choice> SetupSheet::pathsChoices() const { return Choices(cfg_.paths, nullptr); }
std::vector<Choice> SetupSheet::storeChoices() const { return Choices(cfg_.stores, nullptr); }

std::string SetupSheet::displayText(const GatewayName& n) {
  std::string out;
  n.formatForDisplay(&out);
  return out;
}

// --- Purger ---

uint32_t SetupSheet::clampDays(uint32_t days) {
  // 0 becomes 1 and 1001 becomes 1000; values inside the range are kept.
  return days < kMinDaysOld ? kMinDaysOld : days > kMaxDaysOld ? kMaxDaysOld : days;
}

}  // namespace qv::ftn
