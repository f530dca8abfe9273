#include "cli/store_folder.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qv::cli {

HRESULT FindStoreFolder(client::Store* store, const std::string& spec, uint32_t* id,
                        std::string* error) {
  std::string rest = spec;
  const std::string top = "Local Folders/";
  if (rest.compare(0, top.size(), top) == 0) rest.erase(0, top.size());
  uint32_t at = client::kLocalFoldersId;
  for (size_t start = 0; at != 0;) {
    size_t slash = rest.find('/', start);
    std::string name = rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (store->findFolder(at, name, &at) != S_OK) at = 0;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (at != 0) {
    *id = at;
    return S_OK;
  }
  std::vector<client::FolderInfo> all;
  store->allFolders(&all);
  uint32_t found = 0;
  for (const client::FolderInfo& f : all) {
    if (f.name != spec) continue;
    if (found) {
      *error = "several folders are called '" + spec + "': give the folder's path";
      return E_FAIL;
    }
    found = f.id;
  }
  if (!found) {
    *error = "no folder '" + spec + "' in the store";
    return E_FAIL;
  }
  *id = found;
  return S_OK;
}

bool ParseMessageId(const std::string& text, uint32_t* id) {
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || text[0] == '-' || *end || errno || v == 0 || v > 0xFFFFFFFFul) return false;
  *id = static_cast<uint32_t>(v);
  return true;
}

}  // namespace qv::cli
