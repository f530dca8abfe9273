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

int FtnDo(const std::vector<std::string>& args);

const Command kFtnDo = {
    "ftn do", "run a gateway command through the plug-in",
    "Usage: qv ftn do COMMAND [--message FOLDER ID] [--answer A]...\n\n"
    "Loads the gateway plug-in Exts/nodeway.so beside qv and runs COMMAND, a\n"
    "command number of `qv ftn menu`, as the mail client does when a menu\n"
    "item is chosen: 3 setup, 4 Receive All, 15 stop receiving, 16 show the\n"
    "progress window, 17 Auto Receive All, 18 run the purger, 19 stop it,\n"
    "7/8/9/10 new mail, new post, reply, reply to the group, 20 make a packet,\n"
    "1000 + N poll the N-th link (from 0). The console offers the browser;\n"
    "its window exists while qv runs, so the work of the gateway's threads\n"
    "ends with qv.\n"
    "--message gives the selected message: ID of store folder FOLDER (a\n"
    "folder id or a folder name). Message boxes print their caption and text\n"
    "and take their default button, or the answers given with --answer\n"
    "(OK, Cancel, Yes, No or the number), in order.\n"
    "Prints the status of the command and the command the host is asked to\n"
    "carry out; a composed message is printed with its headers.\n\n"
    "Exit status: 0 the command succeeded, 1 it failed or the plug-in or the\n"
    "message cannot be loaded, 2 usage error.\n",
    FtnDo};

int FtnDo(const std::vector<std::string>& args) {
  PluginArgs opts;
  if (int status = ParsePluginArgs(kFtnDo, args, true, &opts)) return status;
  if (opts.rest.size() != 1) {
    return Usage(kFtnDo, opts.rest.empty() ? "a command number is needed" : "too many arguments");
  }
  char* end = nullptr;
  unsigned long command = std::strtoul(opts.rest[0].c_str(), &end, 10);
  if (opts.rest[0].empty() || *end || command > 0xFFFFFFFFul)
    return Usage(kFtnDo, "'" + opts.rest[0] + "' is no command number");
  if (!opts.answers.empty()) SetPluginAnswers(opts.answers);

  ConsoleHost host;
  ComPtr<contract::IQVGatewayExt> gateway;
  if (Failed(host.gateway(&gateway)))
    return Fail("cannot load the gateway plug-in " + host.nodeway().libraryPath());
  uint32_t out = 0;
  void* composed = nullptr;
  HRESULT hr = gateway->DoCommand(host.window(), static_cast<uint32_t>(command), host.browser(),
                                  opts.message.get(), &out, nullptr, &composed);
  std::printf("command %lu: %s", command, StatusName(hr));
  if (out) std::printf(", host command %u", out);
  std::printf("\n");
  if (composed) {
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
  return Succeeded(hr) ? 0 : 1;
}

}  // namespace

QV_COMMAND(kFtnDo.name, kFtnDo.summary, kFtnDo.help, kFtnDo.run);

}  // namespace qv::cli
