/*
 * Walks a colon-separated search path in order and answers the first entry that holds a regular
 * file the process may execute, taking $PATH or a fixed default list.
 */
#include "platform/find_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace qv {

static bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnSearchPath(std::string_view name, std::string_view searchPath) {
  if (name.empty() || name.find('/') != std::string_view::npos) return "";
  size_t start = 0;
  // The "<=" lets a trailing ":" yield one last empty entry: for "/bin:" the loop tries "/bin",
  // then start is 5, equal to the size, and the empty entry is tried as the current directory.
  while (start <= searchPath.size()) {
    size_t end = searchPath.find(':', start);
    if (end == std::string_view::npos) end = searchPath.size();
    std::string dir(searchPath.substr(start, end - start));
    std::string candidate = dir.empty() ? std::string(name) : dir + "/" + std::string(name);
    if (IsExecutableFile(candidate)) return dir.empty() ? "./" + candidate : candidate;
    start = end + 1;
  }
  return "";
}

std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return FindOnSearchPath(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace qv
