/*
 * Turns a folder name from outside into one plain file name in the store directory, and decides
 * which names the store may open. Characters outside a small set become '_', leading and trailing
 * dots and blanks go, the length is capped, device names get a leading '_', and a numbered suffix
 * is added until both the taken callback and the folder list's own name allow the result. Every
 * comparison ignores ASCII case through SameFileName.
 */
#include "host/client/store_names.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "host/client/store.h"

namespace qv::client {
namespace {

constexpr size_t kMaxBase = 64;

bool KeepChar(unsigned char c) {
  // c != 0 is needed because strchr also finds the string's terminating NUL, which would otherwise
  // let a NUL byte through.
  return std::isalnum(c) || (c != 0 && std::strchr(" -_.$#@+=,()!&'[]{}~", c) != nullptr);
}

bool IsDeviceName(std::string_view base) {
  static const char* kNames[] = {"CON", "PRN", "AUX", "NUL"};
  size_t dot = base.find('.');
  // Only the part before the first dot, with trailing blanks removed, is compared, so "con.x" and
  // "CON " are both caught.
  std::string_view stem = base.substr(0, dot);
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const char* n : kNames)
    if (SameFileName(stem, n)) return true;
  // COM or LPT followed by one digit, such as "lpt1", is a device name too.
  if (stem.size() == 4 && std::isdigit(static_cast<unsigned char>(stem[3])) &&
      (SameFileName(stem.substr(0, 3), "COM") || SameFileName(stem.substr(0, 3), "LPT")))
    return true;
  return false;
}

}  // namespace

bool SameFileName(std::string_view a, std::string_view b) {
  // The sizes must match first; strncasecmp then folds ASCII letters only.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string MakeFolderFileName(std::string_view name,
                               const std::function<bool(const std::string&)>& taken) {
  std::string base;
  for (unsigned char c : name) base.push_back(KeepChar(c) ? static_cast<char>(c) : '_');
  size_t lead = 0;
  while (lead < base.size() && (base[lead] == '.' || base[lead] == ' ')) ++lead;
  base.erase(0, lead);
  // The cut comes before the trailing trim, so a cut that ends on a dot or blank still leaves no
  // trailing dot or blank.
  if (base.size() > kMaxBase) base.resize(kMaxBase);
  while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.pop_back();
  // A name made only of dots and blanks, such as ".." or "  ", ends up as "Folder".
  if (base.empty()) base = "Folder";
  if (IsDeviceName(base)) base.insert(0, "_");
  std::string candidate = base + ".dbx";
  // The folder list's name is skipped even when taken answers false; for example, "Folders" gives
  // "Folders (2).dbx".
  for (int n = 2; SameFileName(candidate, kFolderListFile) || taken(candidate); ++n)
    candidate = base + " (" + std::to_string(n) + ").dbx";
  return candidate;
}

bool IsStoreFileName(std::string_view f) {
  // Five bytes is the shortest name that has something before ".dbx".
  if (f.size() < 5 || f.size() > 255 || f == "." || f == "..") return false;
  for (unsigned char c : f)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  if (f[0] == '.') return false;
  if (!SameFileName(f.substr(f.size() - 4), ".dbx")) return false;
  return !SameFileName(f, kFolderListFile);
}

}  // namespace qv::client
