// qv ftn do COMMAND [--message FOLDER ID] [--answer A]: one gateway command
// through the plug-in.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"

namespace qv::cli {
namespace {

// Declared ahead so that kFtnDo below can name it as its run function before the definition
// further down.
int FtnDo(const std::vector<std::string>& args);

// The command's table entry: the name typed after qv, the one-line summary, the help text that
// Usage prints, and the function that runs it. QV_COMMAND at the end of the file registers it.
const Command kFtnDo = {
    "ftn do", "run a gateway command through the plug-in",
    "Usage: qv ftn do COMMAND [--message FOLDER ID] [--answer A]... [--wait SECONDS]\n\n"
    "Loads the gateway plug-in Exts/nodeway.so beside qv and runs COMMAND, a\n"
    "command number of `qv ftn menu`, as the mail client does when a menu\n"
    "item is chosen: 3 setup, 4 Receive All, 15 stop receiving, 16 show the\n"
    "progress window, 17 Auto Receive All, 18 run the purger, 19 stop it,\n"
    "7/8/9/10 new mail, new post, reply, reply to the group, 20 make a packet,\n"
    "1000 + N poll the N-th link (from 0). The console offers the browser;\n"
    "its window exists while qv runs. When qv ends, the window goes away\n"
    "first, the watchdogs of the gateway's receive and purger threads stop\n"
    "them, and qv exits once they have ended. --wait keeps qv and its window\n"
    "until the threads the command started have ended by themselves, at most\n"
    "SECONDS, so that a receive or a purge can run through (Ctrl-C stops\n"
    "them as \"Stop R&eceive All\" and \"Stop P&urger\" do).\n"
    "--message gives the selected message: ID of store folder FOLDER (a\n"
    "folder id, a path such as '$$FTN$$/SU.GENERAL' or a name that only one\n"
    "folder has). Message boxes print their caption and text\n"
    "and take their default button, or the answers given with --answer\n"
    "(OK, Cancel, Yes, No or the number), in order.\n"
    "Prints the status of the command and the command the host is asked to\n"
    "carry out; a composed message is printed with its headers.\n\n"
    "Exit status: 0 the command succeeded, 1 it failed or the plug-in or the\n"
    "message cannot be loaded, 2 usage error.\n",
    FtnDo};

int FtnDo(const std::vector<std::string>& args) {
  // Works on a copy because each "--wait SECONDS" pair is erased here, so ParsePluginArgs only
  // sees the arguments that are left. If --wait is given more than once, the last value wins.
  std::vector<std::string> rest = args;
  unsigned long waitSeconds = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != "--wait") continue;
    char* end = nullptr;
    // The comma expression parses first and then tests *end, so a value with trailing characters
    // fails: for "--wait 60x", end points at 'x'. An empty value gives 0 with *end == '\0', so
    // rest[i + 1].empty() catches it. 86400 is one day in seconds. A missing value, after a final
    // --wait, is caught by the size check before strtoul is reached.
    if (i + 1 >= rest.size() || (waitSeconds = std::strtoul(rest[i + 1].c_str(), &end, 10), *end) ||
        rest[i + 1].empty() || waitSeconds > 86400)
      return Usage(kFtnDo, "--wait needs a number of seconds (at most 86400)");
    // Removes the flag and its value together. For example, [--wait, 5, 3] becomes [3].
    rest.erase(rest.begin() + static_cast<long>(i), rest.begin() + static_cast<long>(i) + 2);
    // Steps back so that the loop's ++i looks at the element that has moved into slot i. When i is
    // 0 this wraps the size_t to its maximum, and ++i wraps it back to 0, which is well defined
    // for unsigned types.
    --i;
  }
  PluginArgs opts;
  // A nonzero result is already the exit status, and the message has been printed, so it is passed
  // straight up.
  if (int status = ParsePluginArgs(kFtnDo, rest, true, &opts)) return status;
  // Exactly one positional argument must remain: the command number.
  if (opts.rest.size() != 1) {
    return Usage(kFtnDo, opts.rest.empty() ? "a command number is needed" : "too many arguments");
  }
  char* end = nullptr;
  unsigned long command = std::strtoul(opts.rest[0].c_str(), &end, 10);
  // The upper bound matters where unsigned long is 64 bits: without it, 4294967296 would turn into
  // command 0 when cast to uint32_t below. strtoul accepts a leading minus and negates the value,
  // so "-1" becomes a huge number, and this bound refuses it.
  if (opts.rest[0].empty() || *end || command > 0xFFFFFFFFul)
    return Usage(kFtnDo, "'" + opts.rest[0] + "' is no command number");
  // The answers are installed before the plug-in runs, so each message box it raises takes the
  // next answer in order.
  if (!opts.answers.empty()) SetPluginAnswers(opts.answers);

  ConsoleHost host;
  ComPtr<contract::IQVGatewayExt> gateway;
  if (Failed(host.gateway(&gateway)))
    return Fail("cannot load the gateway plug-in " + host.nodeway().libraryPath());
  uint32_t out = 0;
  void* composed = nullptr;
  // The plug-in reports through out a command the host should carry out, and through composed an
  // object for a message it composed. Both start at zero and stay zero when there is nothing to
  // report.
  HRESULT hr = gateway->DoCommand(host.window(), static_cast<uint32_t>(command), host.browser(),
                                  opts.message.get(), &out, nullptr, &composed);
  // The status line is printed whether the command succeeded or failed. The host command is
  // appended only when out is nonzero.
  std::printf("command %lu: %s", command, StatusName(hr));
  if (out) std::printf(", host command %u", out);
  std::printf("\n");
  if (composed) {
    // The composed object arrives as a void*. It is queried for the MIME message interface, and
    // only an object that answers S_OK has its headers printed, in UTF-8.
    ComPtr<IUnknown> unknown(static_cast<IUnknown*>(composed));
    ComPtr<client::MimeMessage> draft;
    if (unknown->QueryInterface(client::IID_IMimeMessage, reinterpret_cast<void**>(draft.put())) ==
        S_OK) {
      std::vector<client::HeaderField> headers;
      draft->GetHeaders(&headers, client::TextForm::kUtf8);
      std::printf("composed message:\n");
      for (const auto& h : headers) std::printf("  %s: %s\n", h.name.c_str(), h.value.c_str());
    }
  }
  // Flushes stdout before the possibly long wait below, so the status appears at once even when
  // stdout is a pipe.
  std::fflush(stdout);
  // Waits only after a successful command with a nonzero --wait. The limit is converted to
  // milliseconds: at most 86400 * 1000 = 86,400,000, which still fits in a 32-bit long.
  if (Succeeded(hr) && waitSeconds) host.waitForRuns(static_cast<long>(waitSeconds) * 1000);
  // The exit status depends only on the command's result, not on whether the wait ran out.
  return Succeeded(hr) ? 0 : 1;
}

}  // namespace

QV_COMMAND(kFtnDo.name, kFtnDo.summary, kFtnDo.help, kFtnDo.run);

}  // namespace qv::cli
