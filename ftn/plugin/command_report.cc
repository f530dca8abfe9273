/*
 * Keeps the last command report and the last command error as process-wide strings, both guarded
 * by one mutex.
 */
#include "ftn/plugin/command_report.h"

#include <mutex>

namespace qv::ftn {

namespace {

std::mutex g_mu;
std::string g_last;
std::string g_error;

}  // namespace

void SetLastCommandReport(std::string text) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_last = std::move(text);
}

const char* LastCommandReport() {
  std::lock_guard<std::mutex> lock(g_mu);
  // The pointer is into the stored string, so it shows this text only until the next
  // SetLastCommandReport replaces it.
  return g_last.c_str();
}

}  // namespace qv::ftn

namespace qv::ftn {

void SetLastCommandError(std::string text) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_error = std::move(text);
}

void ClearLastCommandError() { SetLastCommandError(""); }

const char* LastCommandError() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_error.c_str();
}

}  // namespace qv::ftn
