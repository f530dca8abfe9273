/*
 * Loads and saves the host's settings record under the identity's settings root, driven by tables
 * that pair each value's key and name with a HostSettings member pointer, which ReadField and
 * WriteField apply one entry at a time. load resets every default before overlaying what exists,
 * and save writes the tables in order through a transaction that reaches commit only if every
 * write succeeded. The file also rewrites the accounts' ad-bar values, and builds the build
 * identification text from the host module file's modification time, kept in a function-local
 * static.
 */
#include "host/host_settings.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/plugin_library.h"
#include "platform/profile.h"

namespace qv::host {

namespace {

// With no Registry given, the current-user hive comes from RegKey::Root instead of from reg.
RegKey CurrentUserRoot(const Registry* reg) {
  return reg ? reg->root(RegHive::kCurrentUser) : RegKey::Root(RegHive::kCurrentUser);
}

// One boolean or colour value of a key below the root.
struct DwordField {
  // Each table entry sets exactly one of flag and number; ReadField and WriteField test flag
  // first.
  const char* key;
  const char* name;
  bool HostSettings::*flag;    // a boolean, or
  uint32_t HostSettings::*number;  // a 32-bit value
};

// The switches in the order they are saved, then the view values.
const DwordField kSwitches[] = {
    {kSwitchesKey, "Always Maximize", &HostSettings::alwaysMaximize, nullptr},
    {kSwitchesKey, "Hide BannerAdv", &HostSettings::hideBannerAdv, nullptr},
    {kSwitchesKey, "Dont Sort CD", &HostSettings::dontSortCd, nullptr},
    {kSwitchesKey, "Enable Active Quoter", &HostSettings::enableActiveQuoter, nullptr},
    {kSwitchesKey, "Use Haltwatch", &HostSettings::useHaltwatch, nullptr},
    {kSwitchesKey, "Download selected", &HostSettings::downloadSelected, nullptr},
    {kSwitchesKey, "Prevent Blink", &HostSettings::preventBlink, nullptr},
    {kSwitchesKey, "Show XCT to Me", &HostSettings::showXctToMe, nullptr},
    {kSwitchesKey, "Color XCT to Me", nullptr, &HostSettings::colorXctToMe},
    {kSwitchesKey, "Hilite HTML", &HostSettings::hiliteHtml, nullptr},
    {kSwitchesKey, "Ignore DigSigned", &HostSettings::ignoreDigSigned, nullptr},
};

constexpr char kMessagesList[] = "Fonts and ...\\Messages List";
constexpr char kRedecode[] = "Fonts and ...\\Multilanguage support for Messages List";
constexpr char kFoldersList[] = "Fonts and ...\\Folders List";
constexpr char kFoldersListCust[] = "Fonts and ...\\Folders List Cust";

// Several entries share a key; each entry opens or creates its key anew.
const DwordField kViewValues[] = {
    {kMessagesList, "Use it", &HostSettings::messagesListUseIt, nullptr},
    {kRedecode, "Use it", &HostSettings::redecodeUseIt, nullptr},
    {kRedecode, "Highlight Redecoded", &HostSettings::highlightRedecoded, nullptr},
    {kRedecode, "Color Highlight Redecoded", nullptr, &HostSettings::colorHighlightRedecoded},
    {kRedecode, "Include not downloaded", &HostSettings::includeNotDownloaded, nullptr},
    {kRedecode, "Include column From", &HostSettings::includeColumnFrom, nullptr},
    {kFoldersList, "Use it", &HostSettings::foldersListUseIt, nullptr},
    {kFoldersListCust, "Unread mark on left", &HostSettings::unreadMarkOnLeft, nullptr},
    {kFoldersListCust, "Compact row height", &HostSettings::compactRowHeight, nullptr},
};

// Pairs a font block with the "Use it" flag that load clears when the stored block is unusable.
struct FontField {
  const char* key;
  std::string HostSettings::*block;
  bool HostSettings::*useIt;
};
const FontField kFonts[] = {
    {kMessagesList, &HostSettings::messagesListFont, &HostSettings::messagesListUseIt},
    {kFoldersList, &HostSettings::foldersListFont, &HostSettings::foldersListUseIt},
};

// A key that cannot be opened or a missing value leaves the member as it was, which is its default
// during load.
void ReadField(const RegKey& root, const DwordField& f, HostSettings* s) {
  RegKey key;
  if (Failed(root.open(f.key, KEY_READ, &key))) return;
  if (f.flag) {
    ReadBoolIfPresent(key, f.name, &(s->*f.flag));
  } else {
    ReadDwordIfPresent(key, f.name, &(s->*f.number));
  }
}

// Returns the first failure, from creating the key or from writing the value.
HRESULT WriteField(RegKey& root, const DwordField& f, const HostSettings& s) {
  RegKey key;
  HRESULT hr = root.create(f.key, &key);
  if (Failed(hr)) return hr;
  return f.flag ? WriteBool(key, f.name, s.*f.flag) : key.setDword(f.name, s.*f.number);
}

}  // namespace

HRESULT OpenSettingsRoot(uint32_t access, RegKey* out, const Registry* reg) {
  std::string vendor;
  HRESULT hr = VendorSettingsPath(&vendor, reg);
  if (Failed(hr)) {
    // Resets out so that a caller never keeps a key it held before the call.
    if (out) *out = RegKey();
    return hr;
  }
  return CurrentUserRoot(reg).open(vendor + "\\" + kHostSettingsPath, access, out);
}

bool ReadDwordIfPresent(const RegKey& key, std::string_view name, uint32_t* value) {
  uint32_t v = 0;
  // Reading into a local leaves *value untouched when the value is missing.
  if (Failed(key.queryDword(name, &v))) return false;
  *value = v;
  return true;
}

bool ReadBoolIfPresent(const RegKey& key, std::string_view name, bool* value) {
  uint32_t v = 0;
  if (!ReadDwordIfPresent(key, name, &v)) return false;
  *value = v != 0;
  return true;
}

HRESULT ReadSettingString(const RegKey& key, std::string_view name, std::string* out) {
  return key.queryExpandedString(name, out);
}

HRESULT WriteBool(RegKey& key, std::string_view name, bool value) {
  return key.setDword(name, value ? 1 : 0);
}

std::string DefaultFontBlock() {
  // height, width, escapement, orientation, weight (32-bit each), italic,
  // underline, strike-out, charset, precisions, quality, pitch (a byte
  // each), face name (32 bytes).
  std::string b(kFontBlockSize, '\0');
  // Stores v little-endian, so -11 becomes the bytes F5 FF FF FF.
  auto put32 = [&b](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  };
  put32(0, -11);  // about 8 points
  // The fifth 32-bit field starts at 4 × 4 = 16, and the charset byte follows italic, underline
  // and strike-out at 20 to 22.
  put32(16, 400);  // normal weight
  b[23] = 1;       // the default character set
  const char face[] = "DejaVu Sans";
  // Bytes 28 to 59 hold the face; the copy leaves out the terminator, and the zero fill behind the
  // 11 characters ends the name.
  std::memcpy(&b[28], face, sizeof face - 1);
  return b;
}

HRESULT HostSettings::load(const Registry* reg) {
  *this = HostSettings();
  // Both groups are marked even when no root opens, so the windows reapply the defaults.
  switchesChanged = viewChanged = true;
  RegKey root;
  if (Failed(OpenSettingsRoot(KEY_READ, &root, reg))) return S_FALSE;
  for (const auto& f : kSwitches) ReadField(root, f, this);
  for (const auto& f : kViewValues) ReadField(root, f, this);
  for (const auto& f : kFonts) {
    RegKey key;
    std::string bytes;
    uint32_t type = REG_NONE;
    // Runs after kViewValues, so a bad block clears a "Use it" of 1 that was read just before; the
    // block itself keeps its default.
    if (Succeeded(root.open(f.key, KEY_READ, &key)) &&
        Succeeded(key.queryValue("Settings", &type, &bytes)) && type == REG_BINARY &&
        bytes.size() == kFontBlockSize) {
      this->*f.block = bytes;
    } else {
      this->*f.useIt = false;
    }
  }
  return S_OK;
}

HRESULT HostSettings::save(const Registry* reg) const {
  RegKey root;
  HRESULT hr = OpenSettingsRoot(KEY_ALL_ACCESS, &root, reg);
  // E_FILE_NOT_FOUND means nothing is saved, which is not reported as an error.
  if (hr == E_FILE_NOT_FOUND) return S_FALSE;
  if (Failed(hr)) return hr;
  RegTransaction tx(root);
  for (const auto& f : kSwitches) {
    // Any failed write returns before tx.commit() is reached.
    if (Failed(hr = WriteField(root, f, *this))) return hr;
  }
  for (const auto& f : kViewValues) {
    if (Failed(hr = WriteField(root, f, *this))) return hr;
  }
  for (const auto& f : kFonts) {
    RegKey key;
    if (Failed(hr = root.create(f.key, &key))) return hr;
    // The block is written even when its "Use it" is off.
    if (Failed(hr = key.setBinary("Settings", this->*f.block))) return hr;
  }
  return tx.commit();
}

HostSettings& Settings() {
  // Built with its defaults on the first call; load fills it.
  static HostSettings settings;
  return settings;
}

HRESULT ApplyBannerSwitch(bool hide, const Registry* reg) {
  std::string identity;
  HRESULT hr = CurrentIdentityPath(&identity, reg);
  if (Failed(hr)) return hr;
  RegKey accounts;
  hr = CurrentUserRoot(reg).open(identity + "\\Software\\Microsoft\\Internet Account Manager\\Accounts",
                                 KEY_ALL_ACCESS, &accounts);
  if (Failed(hr)) return hr;
  std::string name;
  // Walks the subkeys by index until enumKey fails; accounts that cannot be opened or lack
  // "ShowAdBar" are skipped, and setDword results are ignored, so the result is S_OK once the
  // accounts key opened.
  for (uint32_t i = 0; Succeeded(accounts.enumKey(i, &name)); ++i) {
    RegKey account;
    uint32_t old = 0;
    if (Succeeded(accounts.open(name, KEY_ALL_ACCESS, &account)) &&
        ReadDwordIfPresent(account, "ShowAdBar", &old)) {
      account.setDword("ShowAdBar", hide ? 0 : 1);
    }
  }
  return S_OK;
}

std::string BuildIdText(uint32_t stamp) {
  time_t t = static_cast<time_t>(stamp);
  struct tm lt {};
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 below.
  localtime_r(&t, &lt);
  char text[128];
  std::snprintf(text, sizeof text,
                "Quorvale Express 2001 UIExt. BuildID: %08X (%d/%d/%d %02d:%02d:%02d).", stamp,
                lt.tm_mday, lt.tm_mon + 1, lt.tm_year + 1900, lt.tm_hour, lt.tm_min, lt.tm_sec);
  return text;
}

uint32_t HostBuildStamp() {
  struct stat st {};
  // Returns 0 when the module file cannot be examined; the modification time is cut to 32 bits.
  if (stat(HostModulePath().c_str(), &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_mtime);
}

namespace {
std::string& BuildText() {
  static std::string text;
  return text;
}
}  // namespace

const std::string& BuildIdentification() { return BuildText(); }
// Every call recomputes the text and replaces the previous one.
void ComputeBuildIdentification() { BuildText() = BuildIdText(HostBuildStamp()); }

}  // namespace qv::host
