/*
 * Turns a status code into a short name for logs and messages. Each known code maps to a fixed
 * literal. Any other code is printed as eight hexadecimal digits.
 */
#include "platform/status.h"

#include <cstdio>

#include "platform/errno_status.h"

namespace qv {

const char* StatusName(HRESULT hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_NOTIMPL: return "E_NOTIMPL";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case E_POINTER: return "E_POINTER";
    case E_FAIL: return "E_FAIL";
    case E_UNEXPECTED: return "E_UNEXPECTED";
    case E_ACCESSDENIED: return "E_ACCESSDENIED";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_ABORT: return "E_ABORT";
    case E_FILE_NOT_FOUND: return "E_FILE_NOT_FOUND";
    case E_PATH_NOT_FOUND: return "E_PATH_NOT_FOUND";
    case E_INVALID_DRIVE: return "E_INVALID_DRIVE";
    case E_BAD_NETPATH: return "E_BAD_NETPATH";
    case E_FILE_EXISTS: return "E_FILE_EXISTS";
    case E_DISK_FULL: return "E_DISK_FULL";
    case E_BAD_PATHNAME: return "E_BAD_PATHNAME";
  }
  // Each thread has its own buffer, so the text stays valid until that thread's next call for an
  // unknown code.
  static thread_local char buf[16];
  // The cast to unsigned prints a negative code as its bit pattern, for example -1 as
  // "0xFFFFFFFF", which fits the 16 bytes.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

}  // namespace qv
