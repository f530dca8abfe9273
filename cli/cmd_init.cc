// qv init: makes the profile with its identity, or tells about the one there.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/profile.h"

namespace qv::cli {
namespace {

// Declared ahead so that kInit can name it.
int RunInit(const std::vector<std::string>& args);

const Command kInit = {
    "init", "make the profile and its mail identity",
    "Usage: qv init [--user NAME]\n"
    "\n"
    "Makes the profile directory $QUORVALE_HOME (default ~/.quorvale) with the\n"
    "directories drive_c (drive c: of path settings), Store and Logs, the\n"
    "registry hives HKCU.reg and HKLM.reg, and one identity: a fresh GUID key\n"
    "under HKEY_CURRENT_USER\\Identities with the value \"Username\" (NAME, else\n"
    "your login name), and \"Last User ID\" naming it. The install root\n"
    "(HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Outlook Express, \"InstallRoot\")\n"
    "is set to the directory of this program when it is missing.\n"
    "\n"
    "A profile that has an identity already is kept as it is: qv init then\n"
    "only says so and makes any missing directory.\n"
    "\n"
    "Prints the profile directory, the identity and its user name.\n",
    RunInit};
QV_COMMAND(kInit.name, kInit.summary, kInit.help, kInit.run);

// The directory of the running program (the install tree).
std::string ProgramDir() {
  // Holds the link target of /proc/self/exe.
  char buf[PATH_MAX];
  // readlink does not add a terminating NUL, so the returned length n is used, and at most
  // PATH_MAX - 1 bytes are read.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // On failure, the result is an empty string.
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  // Cuts the path at its last slash: /opt/qv/bin/qv gives /opt/qv/bin.
  size_t slash = path.rfind('/');
  // A path with no slash also gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int RunInit(const std::vector<std::string>& args) {
  ProfileInitOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    // --user must be followed by a value. A final --user with none is a usage error. If the flag
    // is repeated, the last name wins.
    if (args[i] == "--user" && i + 1 < args.size()) {
      // The UTF-8 argument goes through UTF-16 into the ANSI form that the profile stores.
      options.userName = Utf16ToAnsi(Utf8ToUtf16(args[++i]));
    } else {
      return Usage(kInit, "unexpected argument '" + args[i] + "'");
    }
  }
  // The program's directory is always passed in, and InitProfile is the one that decides whether
  // to set it.
  options.installRoot = ProgramDir();
  ProfileInfo info;
  HRESULT hr = InitProfile(options, &info);
  if (Failed(hr)) return Fail("cannot make the profile in '" + info.dir + "'");
  // S_FALSE means the existing profile was kept. Its details are still printed, and the exit
  // status is still 0.
  if (hr == S_FALSE) std::printf("The profile exists already; nothing was replaced.\n");
  std::printf("Profile: %s\nIdentity: %s\nUser name: %s\n", info.dir.c_str(),
              info.identity.c_str(), Utf16ToUtf8(AnsiToUtf16(info.userName)).c_str());
  return 0;
}

}  // namespace
}  // namespace qv::cli
