// The progress sink of console commands: the console port's lines on
// stdout, with every control character of a line shown as "?", since lines
// carry names from outside (FTN areas, received file names).
#pragma once

#include <string>
#include <string_view>

#include "platform/ui_port.h"

namespace qv::cli {

class TerminalSink final : public ProgressSink {
 public:
  void report(std::string_view line) override { out_.report(Clean(line)); }
  void reportError(std::string_view line) override { out_.reportError(Clean(line)); }

  // `line` with bytes below 0x20 and 0x7F replaced by "?".
  static std::string Clean(std::string_view line) {
    std::string s(line);
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return s;
  }

 private:
  ConsolePort out_;
};

}  // namespace qv::cli
