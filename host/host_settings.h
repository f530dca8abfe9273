// The extension host's settings: the settings root of the current identity,
// the small read/write helpers every part of the host uses on it, and the
// process-wide settings record of the host switches ("Toolbar\ATH") and the
// view customisation values ("Fonts and ...").
//
// Without a current identity no root can be opened: every reader keeps its
// defaults and nothing is saved; that is not an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "platform/status.h"

namespace qv::host {

// Below the identity's "Software\Corvix".
inline constexpr char kHostSettingsPath[] = "Quorvale2\\QuorvaleUI Extentions";
inline constexpr char kToolbarKey[] = "Toolbar";
inline constexpr char kSwitchesKey[] = "Toolbar\\ATH";
inline constexpr char kBrowserToolbarKey[] = "Toolbar\\Browser";
inline constexpr char kFontsKey[] = "Fonts and ...";

// Opens the settings root "Quorvale2\QuorvaleUI Extentions" below the
// identity's "Software\Corvix". KEY_READ (0x20019): every key of the path must
// exist; KEY_ALL_ACCESS (0xF003F): the missing keys are created.
// E_FILE_NOT_FOUND without a current identity. `reg` null: the profile's.
HRESULT OpenSettingsRoot(uint32_t access, RegKey* out, const Registry* reg = nullptr);

// Reads a REG_DWORD into *value only when it exists; true when it did.
bool ReadDwordIfPresent(const RegKey& key, std::string_view name, uint32_t* value);
// Reads a boolean switch (any non-zero value is true) only when it exists.
bool ReadBoolIfPresent(const RegKey& key, std::string_view name, bool* value);
// Reads a string; a REG_EXPAND_SZ is expanded with the environment.
HRESULT ReadSettingString(const RegKey& key, std::string_view name, std::string* out);
// Writes a boolean as 0 or 1.
HRESULT WriteBool(RegKey& key, std::string_view name, bool value);

// The size of a font description block (the narrow logical font record).
inline constexpr size_t kFontBlockSize = 60;
// The font description of the system's icon title font (our default).
std::string DefaultFontBlock();

// The host switches and the view customisation values.
struct HostSettings {
  // "Toolbar\ATH"
  bool alwaysMaximize = false;       // "Always Maximize"
  bool hideBannerAdv = false;        // "Hide BannerAdv"
  bool dontSortCd = false;           // "Dont Sort CD"
  bool enableActiveQuoter = true;    // "Enable Active Quoter"
  bool useHaltwatch = false;         // "Use Haltwatch"
  bool downloadSelected = true;      // "Download selected"
  bool preventBlink = false;         // "Prevent Blink"
  bool showXctToMe = true;           // "Show XCT to Me"
  uint32_t colorXctToMe = 0x00FF00;  // "Color XCT to Me" (0x00BBGGRR)
  bool hiliteHtml = true;            // "Hilite HTML"
  bool ignoreDigSigned = true;       // "Ignore DigSigned"

  // "Fonts and ...\Messages List"
  bool messagesListUseIt = false;
  std::string messagesListFont = DefaultFontBlock();
  // "Fonts and ...\Multilanguage support for Messages List"
  bool redecodeUseIt = false;
  bool highlightRedecoded = false;
  uint32_t colorHighlightRedecoded = 0x00B4FFFF;
  bool includeNotDownloaded = false;
  bool includeColumnFrom = false;
  // "Fonts and ...\Folders List"
  bool foldersListUseIt = false;
  std::string foldersListFont = DefaultFontBlock();
  // "Fonts and ...\Folders List Cust"
  bool unreadMarkOnLeft = false;
  bool compactRowHeight = false;
  // Set by load: the windows apply the values when they see these.
  bool switchesChanged = false;
  bool viewChanged = false;

  // Sets every default, then takes each value that exists under the root.
  // A "Settings" block that cannot be read (missing, not a 60-byte binary)
  // turns its "Use it" off. Marks both groups changed. S_OK, or S_FALSE when
  // no root could be opened (defaults in force).
  HRESULT load(const Registry* reg = nullptr);
  // Writes every switch (in their fixed order) and every view value with the
  // two font blocks. S_FALSE without an identity (nothing saved).
  HRESULT save(const Registry* reg = nullptr) const;
};

// The process-wide settings record.
HostSettings& Settings();

// Applies "Hide BannerAdv": every account key under the identity's
// "Software\Microsoft\Internet Account Manager\Accounts" that has the
// REG_DWORD "ShowAdBar" gets 0 when `hide`, else 1.
HRESULT ApplyBannerSwitch(bool hide, const Registry* reg = nullptr);

// The build identification text for a module time stamp (seconds since
// 1970-01-01 UTC):
// "Quorvale Express 2001 UIExt. BuildID: %08X (%d/%d/%d %02d:%02d:%02d)."
// with the stamp in hex and then, in local time, day, month, year, hours,
// minutes, seconds.
std::string BuildIdText(uint32_t stamp);
// The link time of the host's own module (its file's modification time).
uint32_t HostBuildStamp();
// The process-wide build text, computed once per start by
// ComputeBuildIdentification (empty before).
const std::string& BuildIdentification();
void ComputeBuildIdentification();

}  // namespace qv::host
