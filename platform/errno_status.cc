#include "platform/errno_status.h"

#include <cerrno>

namespace qv {

HRESULT StatusFromErrno(int err) {
  switch (err) {
    case ENOENT: return E_FILE_NOT_FOUND;
    case ENOTDIR: return E_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return E_ACCESSDENIED;
    case EEXIST: return E_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return E_DISK_FULL;
    case ENOMEM: return E_OUTOFMEMORY;
    case ENAMETOOLONG: return E_BAD_PATHNAME;
    default: return E_FAIL;
  }
}

std::string NoSpaceLine(const std::string& path) {
  return "No space left on device: '" + path + "'.";
}

}  // namespace qv
