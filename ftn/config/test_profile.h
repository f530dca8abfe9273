// For tests: a throwaway profile directory that $QUORVALE_HOME names while
// the object lives, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qv::ftn {

class TempProfile {
 public:
  TempProfile() {
    char tmpl[] = "/tmp/qv_ftnconfig_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    setenv("QUORVALE_HOME", dir_.c_str(), 1);
  }
  ~TempProfile() {
    unsetenv("QUORVALE_HOME");
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  TempProfile(const TempProfile&) = delete;
  TempProfile& operator=(const TempProfile&) = delete;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace qv::ftn
