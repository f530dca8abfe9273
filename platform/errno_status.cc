/*
 * Translates errno values into the HRESULT statuses used by the file port, and statuses into short
 * phrases for messages.
 */
#include "platform/errno_status.h"

#include <cerrno>

namespace qv {

HRESULT StatusFromErrno(int err) {
  switch (err) {
    // An unlisted errno, EIO for example, and 0 fall through to E_FAIL.
    case ENOENT: return E_FILE_NOT_FOUND;
    case ENOTDIR: return E_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // A read-only file system is reported like a permission failure.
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

const char* StatusReason(HRESULT hr) {
  switch (hr) {
    case E_FILE_NOT_FOUND: return "no such file or directory";
    case E_PATH_NOT_FOUND: return "not a directory";
    case E_ACCESSDENIED: return "access denied";
    case E_FILE_EXISTS: return "the name is taken";
    case E_DISK_FULL: return "disk full";
    case E_OUTOFMEMORY: return "out of memory";
    case E_BAD_PATHNAME: return "bad path name";
    case E_INVALID_DRIVE: return "unknown drive";
    case E_BAD_NETPATH: return "a network path";
    case E_ABORT: return "stopped";
    // Statuses without a phrase fall back on StatusName.
    default: return StatusName(hr);
  }
}

}  // namespace qv
