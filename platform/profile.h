// The profile: the one directory that holds everything of a user — the two
// registry hives (HKCU.reg, HKLM.reg), the drive directories that drive
// letters in settings map to (drive_c for "c:"), the mail store (Store) and
// the logs (Logs) — and the mail client identity whose settings the system
// reads and writes.
//
// Identities live under HKEY_CURRENT_USER\Identities: one subkey per
// identity named by its GUID in registry form ("{XXXXXXXX-...}") holding
// "Username", and the value "Last User ID" naming the current one. The
// settings of the system lie below the current identity, in
// "Software\Corvix" (the vendor settings root).
//
// The client's install root is the value "InstallRoot" (REG_SZ) of
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Outlook Express: the native directory of the
// installed programs (the dist directory, where `qv`, `quorvale2` and Exts/
// lie), as the launcher expects it.
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/status.h"

namespace qv {

constexpr char kIdentitiesKey[] = "Identities";
constexpr char kLastUserIdValue[] = "Last User ID";
constexpr char kUsernameValue[] = "Username";
constexpr char kDefaultUsername[] = "Main Identity";
constexpr char kVendorKey[] = "Software\\Corvix";
constexpr char kInstallRootKey[] = "SOFTWARE\\Microsoft\\Outlook Express";
constexpr char kInstallRootValue[] = "InstallRoot";

// The profile directory: $QUORVALE_HOME when set and not empty, else
// "$HOME/.quorvale" (the home directory from the password database when
// HOME is unset). Read afresh on every call.
std::string ProfileDir();

// Directories inside the profile: "drive_<letter>" (letter in lower case),
// "Store", "Logs".
std::string ProfileDriveDir(char letter);
std::string ProfileStoreDir();
std::string ProfileLogsDir();

struct ProfileInitOptions {
  std::string userName;     // the new identity's "Username"; empty: the login name, else "Main Identity"
  std::string installRoot;  // "InstallRoot" written when missing; empty: not written
};

struct ProfileInfo {
  std::string dir;       // the profile directory
  std::string identity;  // "{GUID}" of the current identity
  std::string userName;  // its "Username"
  bool created = false;  // true when this call made the identity
};

// `qv init`: makes the profile directory (private to the user when new) with
// drive_c, Store and Logs, and,
// unless the registry already has a current identity, one identity: a fresh
// GUID subkey of HKCU\Identities with "Username", and "Last User ID" set to
// it; writes "InstallRoot" when it is missing. Never deletes or replaces
// anything that exists. S_OK when an identity was made, S_FALSE when the
// profile had one already (*out describes it); E_FAIL when a directory or
// the registry cannot be written. `reg` null means Registry::Default().
HRESULT InitProfile(const ProfileInitOptions& options, ProfileInfo* out,
                    const Registry* reg = nullptr);

// The current identity: the subkey of HKCU\Identities whose name equals the
// value "Last User ID" without regard to case (subkeys looked at in index
// order, the first equal one taken). Its name as stored in *name. S_OK;
// E_FILE_NOT_FOUND when "Last User ID" is missing or names no subkey.
HRESULT CurrentIdentity(std::string* name, const Registry* reg = nullptr);

// Paths below HKEY_CURRENT_USER: "Identities\{GUID}" of the current identity
// and its vendor settings root "Identities\{GUID}\Software\Corvix".
// E_FILE_NOT_FOUND without a current identity.
HRESULT CurrentIdentityPath(std::string* path, const Registry* reg = nullptr);
HRESULT VendorSettingsPath(std::string* path, const Registry* reg = nullptr);

// Opens the vendor settings root of the current identity: with KEY_READ it
// must exist (nothing is created); with KEY_ALL_ACCESS the missing keys of
// "Software\Corvix" are created. Without a current identity:
// E_FILE_NOT_FOUND, so that readers keep their defaults and nothing is saved.
HRESULT OpenVendorRoot(uint32_t access, RegKey* out, const Registry* reg = nullptr);

}  // namespace qv
