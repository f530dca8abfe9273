/*
 * Locates the profile directory and manages the mail client identity kept in the registry. The
 * directory functions read the environment on every call. The identity functions build on one
 * another: CurrentIdentity finds the subkey, CurrentIdentityPath prefixes "Identities",
 * VendorSettingsPath appends the vendor key, and OpenVendorRoot opens the result. InitProfile
 * creates the directories first. Inside one registry transaction it then reuses the current
 * identity or makes a new one, and it writes InstallRoot under HKLM after the commit. Each
 * function takes an optional Registry, which Resolve turns into a shared pointer.
 */
#include "platform/profile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/guid.h"

namespace qv {
namespace {

// Uses HOME when set and not empty, then the password database entry of the real user, and "/" as
// the last resort.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "/";
}

// The login name, UTF-8 on this system, in the ANSI code page.
std::string LoginName() {
  // Tries USER, then LOGNAME, then the password database; kDefaultUsername is used only when all
  // three give nothing.
  const char* name = std::getenv("USER");
  if (!name || !*name) name = std::getenv("LOGNAME");
  if (!name || !*name) {
    struct passwd* pw = getpwuid(getuid());
    name = pw ? pw->pw_name : nullptr;
  }
  if (!name || !*name) return kDefaultUsername;
  return Utf16ToAnsi(Utf8ToUtf16(name));
}

std::shared_ptr<Registry> Resolve(const Registry* reg) {
  // A given registry is the caller's to keep alive; wrap it without owning.
  if (reg) return std::shared_ptr<Registry>(std::shared_ptr<Registry>(), const_cast<Registry*>(reg));
  return Registry::Default();
}

}  // namespace

std::string ProfileDir() {
  const char* home = std::getenv("QUORVALE_HOME");
  if (home && *home) return home;
  return HomeDir() + "/.quorvale";
}

std::string ProfileDriveDir(char letter) {
  // Only ASCII upper case is shifted: 'C' (67) + 32 = 'c' (99) gives ".../drive_c". Any other
  // character is used unchanged.
  char l = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter + 32) : letter;
  return ProfileDir() + "/drive_" + l;
}

std::string ProfileStoreDir() { return ProfileDir() + "/Store"; }
std::string ProfileLogsDir() { return ProfileDir() + "/Logs"; }

HRESULT CurrentIdentity(std::string* name, const Registry* reg) {
  if (!name) return E_POINTER;
  name->clear();
  std::shared_ptr<Registry> r = Resolve(reg);
  RegKey ids;
  HRESULT hr = r->root(RegHive::kCurrentUser).open(kIdentitiesKey, KEY_READ, &ids);
  // Every open failure, not only a missing key, is reported as E_FILE_NOT_FOUND.
  if (Failed(hr)) return E_FILE_NOT_FOUND;
  std::string last;
  if (Failed(ids.queryString(kLastUserIdValue, &last)) || last.empty()) return E_FILE_NOT_FOUND;
  std::string sub;
  // Enumeration stops at the first index that enumKey cannot read. The stored spelling of the
  // subkey is returned, not the text of "Last User ID".
  for (uint32_t i = 0; Succeeded(ids.enumKey(i, &sub)); ++i) {
    if (RegNamesEqual(sub, last)) {
      *name = sub;
      return S_OK;
    }
  }
  return E_FILE_NOT_FOUND;
}

HRESULT CurrentIdentityPath(std::string* path, const Registry* reg) {
  if (!path) return E_POINTER;
  std::string id;
  HRESULT hr = CurrentIdentity(&id, reg);
  *path = Succeeded(hr) ? std::string(kIdentitiesKey) + "\\" + id : std::string();
  return hr;
}

HRESULT VendorSettingsPath(std::string* path, const Registry* reg) {
  if (!path) return E_POINTER;
  HRESULT hr = CurrentIdentityPath(path, reg);
  if (Succeeded(hr)) *path += std::string("\\") + kVendorKey;
  return hr;
}

HRESULT OpenVendorRoot(uint32_t access, RegKey* out, const Registry* reg) {
  if (!out) return E_POINTER;
  *out = RegKey();
  std::string path;
  HRESULT hr = VendorSettingsPath(&path, reg);
  if (Failed(hr)) return hr;
  return Resolve(reg)->root(RegHive::kCurrentUser).open(path, access, out);
}

HRESULT InitProfile(const ProfileInitOptions& options, ProfileInfo* out, const Registry* reg) {
  if (!out) return E_POINTER;
  *out = ProfileInfo();
  std::shared_ptr<Registry> r = Resolve(reg);
  out->dir = r->directory();
  // Checked before the directories are created, so that only a directory made by this call is
  // restricted to 0700.
  bool fresh = !PathExists(out->dir);
  // The empty suffix creates the profile directory itself before its subdirectories.
  for (const char* sub : {"", "/drive_c", "/Store", "/Logs"})
    if (Failed(CreateDirectoryPath(out->dir + sub))) return E_FAIL;
  if (fresh) ::chmod(out->dir.c_str(), 0700);

  RegKey hkcu = r->root(RegHive::kCurrentUser);
  RegTransaction tx(hkcu);  // two `qv init` at once make one identity
  if (Failed(tx.status())) return E_FAIL;
  HRESULT result = S_FALSE;
  // An existing identity makes this call answer S_FALSE. A failure to read its Username is
  // ignored, so userName may stay empty.
  if (Succeeded(CurrentIdentity(&out->identity, r.get()))) {
    RegKey id;
    if (Succeeded(hkcu.open(std::string(kIdentitiesKey) + "\\" + out->identity, KEY_READ, &id)))
      id.queryString(kUsernameValue, &out->userName);
  } else {
    out->identity = FormatGuid(NewGuid());
    out->userName = options.userName.empty() ? LoginName() : options.userName;
    RegKey ids, id;
    // The four writes run in order, and the first failure returns E_FAIL without reaching the
    // commit.
    if (Failed(hkcu.create(kIdentitiesKey, &ids)) || Failed(ids.create(out->identity, &id)) ||
        Failed(id.setString(kUsernameValue, out->userName)) ||
        Failed(ids.setString(kLastUserIdValue, out->identity)))
      return E_FAIL;
    out->created = true;
    result = S_OK;
  }
  if (Failed(tx.commit())) return E_FAIL;

  if (!options.installRoot.empty()) {
    RegKey oe;
    HRESULT hr = r->root(RegHive::kLocalMachine).create(kInstallRootKey, &oe);
    // An existing InstallRoot is kept; the value is only added when absent.
    if (Succeeded(hr) && !oe.hasValue(kInstallRootValue))
      hr = oe.setString(kInstallRootValue, options.installRoot);
    if (Failed(hr)) return E_FAIL;
  }
  return result;
}

}  // namespace qv
