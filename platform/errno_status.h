// Statuses of file-system and process failures beyond those of status.h: the
// Win32 error codes that the system's callers know, in HRESULT form
// (0x8007xxxx), E_ABORT, and the mapping from errno to them. A sharing violation is E_ACCESSDENIED throughout, as
// OpenExclusive answers it.
#pragma once

#include <string>

#include "platform/status.h"

namespace qv {

// E_ABORT: an operation stopped on request (a stop event).
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
// ERROR_FILE_NOT_FOUND: the file (or program) does not exist.
constexpr HRESULT E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
// ERROR_PATH_NOT_FOUND: a directory of the path does not exist.
constexpr HRESULT E_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003u);
// ERROR_INVALID_DRIVE: a drive letter that the drive map does not know.
constexpr HRESULT E_INVALID_DRIVE = static_cast<HRESULT>(0x8007000Fu);
// ERROR_BAD_NETPATH: a network ("\\server\share") path.
constexpr HRESULT E_BAD_NETPATH = static_cast<HRESULT>(0x80070035u);
// ERROR_FILE_EXISTS: the target name is taken.
constexpr HRESULT E_FILE_EXISTS = static_cast<HRESULT>(0x80070050u);
// ERROR_DISK_FULL.
constexpr HRESULT E_DISK_FULL = static_cast<HRESULT>(0x80070070u);
// ERROR_BAD_PATHNAME: an empty or malformed path.
constexpr HRESULT E_BAD_PATHNAME = static_cast<HRESULT>(0x800700A1u);

// The status for an errno value: ENOENT → E_FILE_NOT_FOUND, ENOTDIR →
// E_PATH_NOT_FOUND, EACCES/EPERM/EROFS → E_ACCESSDENIED, EEXIST →
// E_FILE_EXISTS, ENOSPC/EDQUOT → E_DISK_FULL, ENOMEM → E_OUTOFMEMORY,
// ENAMETOOLONG → E_BAD_PATHNAME, anything else (also 0) → E_FAIL.
HRESULT StatusFromErrno(int err);

// The line that reports a full disk: "No space left on device: '<path>'.",
// `path` the directory that could not take the bytes.
std::string NoSpaceLine(const std::string& path);

// Why an operation failed, in words for a message ("not a directory", "no
// such file", "access denied", "disk full", ...); the status's name
// (StatusName) for one without words.
const char* StatusReason(HRESULT hr);

}  // namespace qv
