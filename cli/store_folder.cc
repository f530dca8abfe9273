/*
 * Resolves the FOLDER argument of console commands to a folder id. FindStoreFolder first walks the
 * path from Local Folders, then looks for the one folder whose name is the whole text, and builds
 * the path only when create is set. ParseMessageId and Printable check message ids and escape
 * outside text for messages.
 */
#include "cli/store_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qv::cli {

namespace {

// Splits "a/b/c" at "/"; a leading "Local Folders/" is dropped.
std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    // For "a/b" the parts are "a" and "b"; an empty spec gives one empty part, and "x/" gives "x"
    // and a trailing empty part.
    parts.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.size() > 1 && parts[0] == "Local Folders") parts.erase(parts.begin());
  return parts;
}

}  // namespace

HRESULT FindStoreFolder(client::Store* store, const std::string& spec, uint32_t* id,
                        std::string* error, bool create) {
  const std::vector<std::string> parts = PathParts(spec);
  uint32_t at = client::kLocalFoldersId;
  for (const std::string& name : parts) {
    if (store->findFolder(at, name, &at) != S_OK) {
      // 0 marks a failed walk, and the bare-name search follows.
      at = 0;
      break;
    }
  }
  if (at != 0) {
    *id = at;
    return S_OK;
  }
  std::vector<client::FolderInfo> all;
  store->allFolders(&all);
  uint32_t found = 0;
  for (const client::FolderInfo& f : all) {
    // The whole spec is compared with each name; a second match is an error rather than a guess.
    if (f.name != spec) continue;
    if (found) {
      *error = "several folders are called '" + Printable(spec) + "': give the folder's path";
      return E_FAIL;
    }
    found = f.id;
  }
  if (found) {
    *id = found;
    return S_OK;
  }
  if (!create) {
    *error = "no folder '" + Printable(spec) + "' in the store";
    return E_FAIL;
  }
  // The walk restarts from Local Folders, reusing folders that exist and creating each missing one
  // below the last.
  at = client::kLocalFoldersId;
  for (const std::string& name : parts) {
    if (store->findFolder(at, name, &at) == S_OK) continue;
    if (Failed(store->createFolder(at, name, client::kFolderLocal | client::kFolderAllowSubfolders,
                                   &at))) {
      *error = "cannot create folder '" + Printable(name) + "'";
      return E_FAIL;
    }
  }
  *id = at;
  return S_OK;
}

bool ParseMessageId(const std::string& text, uint32_t* id) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // The '-' test is needed because strtoul accepts a minus sign and negates the value; "0", "12x"
  // and "4294967296" are all rejected.
  if (text.empty() || text[0] == '-' || *end || errno || v == 0 || v > 0xFFFFFFFFul) return false;
  *id = static_cast<uint32_t>(v);
  return true;
}

std::string Printable(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      r += b;
    } else {
      r.push_back(static_cast<char>(c));
    }
  }
  return r;
}

}  // namespace qv::cli
