// For tests only: running the real binkd on a configuration file and reading
// back what it parsed ("binkd -d" prints its parsed configuration and exits).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ftn/config/transport.h"
#include "platform/process.h"

namespace qv::ftn {

// The path of this machine's binkd, or "" when it has none.
inline std::string BinkdForTests() {
  std::string path;
  return FindProgram(BinkdProgram(), &path) == S_OK ? path : "";
}

// What binkd parsed from `configFile`.
struct BinkdDump {
  int exitCode = -1;
  std::string text;  // its output, errors included

  // The value printed for a keyword, without the quotes around it ("" when
  // the keyword is missing).
  std::string value(const std::string& keyword) const {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, keyword.size() + 1, keyword + " ") != 0) continue;
      size_t at = line.find_first_not_of(' ', keyword.size());
      std::string v = at == std::string::npos ? "" : line.substr(at);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v;
    }
    return "";
  }
  // The indented lines under a keyword that lists entries ("node", "domain").
  std::vector<std::string> entries(const std::string& keyword) const {
    std::vector<std::string> out;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 4, "    ") == 0) {
        if (inside) out.push_back(line.substr(4));
      } else {
        inside = line.compare(0, keyword.size() + 1, keyword + " ") == 0;
      }
    }
    return out;
  }
};

// Runs "binkd -d configFile" (the file name must hold no quote).
inline BinkdDump DumpBinkdConfig(const std::string& binkd, const std::string& configFile) {
  BinkdDump d;
  std::string cmd = "'" + binkd + "' -d '" + configFile + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return d;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) d.text.append(buf, n);
  int status = ::pclose(p);
  d.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return d;
}

}  // namespace qv::ftn
