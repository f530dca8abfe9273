// qv ftn poll [SHEMA]: the gateway's "Poll" command through the plug-in —
// the link's mailer configuration written and the transport started; qv ftn
// transport-config [SHEMA]: the same through the plug-in's console
// interface up to the start: the configuration written and shown.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"
#include "ftn/config/gateway_config.h"
#include "ftn/plugin/nodeway_menu.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace qv::cli {
namespace {

// Both commands are declared ahead so that their table entries below can name them.
int RunPoll(const std::vector<std::string>& args);
int RunTransportConfig(const std::vector<std::string>& args);

const Command kPoll = {
    "ftn poll", "poll the boss of a shema: write the binkd configuration and start it",
    "Usage: qv ftn poll [SHEMA]\n"
    "\n"
    "Runs the command \"Poll '<shema>'\" of the gateway plug-in Exts/nodeway.so\n"
    "with the configuration of the current identity: checks the shema's paths array,\n"
    "transport and codec, and starts the transport without waiting for it.\n"
    "SHEMA is the shema's name (case ignored); without it the default shema\n"
    "is polled.\n"
    "\n"
    "For the built-in binkd transport (TYPE 1) it first writes the link's\n"
    "password file and configuration, readable by the owner only, into the\n"
    "Configs directory beside the inbound directory (named by the boss's\n"
    "address, 2.5020.1196.0.psw and 2.5020.1196.0.cfg), creates the inbound\n"
    "and outbound directories and the link's boxes, and runs\n"
    "  binkd -p -C -P<boss> <configuration>\n"
    "in the Configs directory, where binkd writes binkd.log. A TYPE 3\n"
    "transport runs its command line through the shell as written.\n"
    "\n"
    "Prints the files written, the command started and its process id. The\n"
    "transport's console output is appended to\n"
    "<profile>/Logs/<shema> - <transport>.log. The gateway's error messages\n"
    "are printed as \"[Nodeway] ...\".\n"
    "\n"
    "Before an IP transport starts, at least one network interface must be up\n"
    "(the loopback interface counts); otherwise the poll is skipped.\n"
    "\n"
    "Exit status 0 when the transport was started or the shema has none\n"
    "(<manual>), 1 when the poll failed or was skipped or the plug-in cannot\n"
    "be loaded.\n",
    RunPoll};
// Two commands are registered from this file, and both share SelectShema and ExplainSilent.
QV_COMMAND(kPoll.name, kPoll.summary, kPoll.help, kPoll.run);

const Command kTransportConfig = {
    "ftn transport-config", "write and print the binkd configuration of a shema",
    "Usage: qv ftn transport-config [SHEMA]\n"
    "\n"
    "Writes what 'qv ftn poll [SHEMA]' writes for the shema's transport (the\n"
    "link's password file and binkd configuration, and the directories) and\n"
    "prints the paths, the command line that a poll would run and the whole\n"
    "configuration, without starting anything. The configuration holds the\n"
    "link password. For a TYPE 3 transport only its command line is printed.\n"
    "SHEMA is the shema's name (case ignored); without it the default shema.\n"
    "\n"
    "Exit status 0 when the configuration was made, 1 otherwise.\n",
    RunTransportConfig};
QV_COMMAND(kTransportConfig.name, kTransportConfig.summary, kTransportConfig.help,
           kTransportConfig.run);

// Takes the optional SHEMA argument, loads the configuration and finds the
// shema of that name (the default shema without one). Answers -1 when found,
// else the exit status, after saying why.
int SelectShema(const Command& c, const std::vector<std::string>& args, ftn::GatewayConfig& cfg,
                size_t* index) {
  // At most one argument is allowed: the shema's name.
  if (args.size() > 1) return Usage(c, "unexpected argument '" + args[1] + "'");
  const std::string name = args.empty() ? "" : args[0];
  std::string vendor;
  // A missing identity is only reported. Loading goes on, and the configuration falls back to its
  // built-in defaults.
  if (Failed(VendorSettingsPath(&vendor)))
    std::printf("No identity in %s (run 'qv init'): built-in defaults.\n", ProfileDir().c_str());
  cfg.load();
  const ftn::Shema* found = nullptr;
  if (name.empty()) {
    // Without a name, the configuration's default candidate is used. It may be null, and then the
    // error below applies.
    found = cfg.defaultShemaCandidate();
  } else {
    // The first shema whose name matches without regard to case wins.
    for (const ftn::Shema& s : cfg.shemas)
      if (NameEqualsNoCase(s.name, name)) {
        found = &s;
        break;
      }
  }
  if (found) {
    *index = static_cast<size_t>(cfg.shemas.indexOf(found));
    // -1 serves as "found" because every exit status that Usage or Fail returns is 0 or above,
    // which lets callers test status >= 0.
    return -1;
  }
  std::string known;
  // Builds a list such as "'A', 'B'": the quote comes first, then a comma before each later name.
  for (const ftn::Shema& s : cfg.shemas) known += (known.empty() ? "'" : ", '") + s.name + "'";
  if (name.empty()) return Fail("the configuration has no shema");
  return Fail("no shema '" + name + "'" + (known.empty() ? "" : " (shemas: " + known + ")"));
}

// What the silent results of a poll mean, printed; the exit status.
int ExplainSilent(HRESULT hr, const ftn::Shema& shema) {
  const char* name = shema.name.c_str();
  // S_FALSE from a shema that has no transport means there was nothing to start. This is the only
  // silent result that exits with 0.
  if (hr == S_FALSE && shema.transportId == 0) {
    std::printf("shema '%s' has no transport (<manual>): nothing to start\n", name);
    return 0;
  }
  // Any other S_FALSE is read as the poll being skipped for lack of a network interface. A failure
  // from a shema with paths array 0 is explained as such. Other failures print nothing more here,
  // since the report was already printed, and they exit with 1.
  if (hr == S_FALSE)
    std::printf("no network interface is up: the poll of shema '%s' was skipped\n", name);
  else if (shema.pathsId == 0)
    std::printf("shema '%s' has no paths array (PATHS_ID 0): nothing was done\n", name);
  return 1;
}

int RunPoll(const std::vector<std::string>& args) {
  ftn::GatewayConfig cfg;
  size_t index = 0;
  if (int status = SelectShema(kPoll, args, cfg, &index); status >= 0) return status;
  // The poll commands form a contiguous range, one per shema position. A shema past the end of
  // that range cannot be polled. For example, if the range held 8 commands, index 8 (the ninth
  // shema) would be refused.
  if (index > ftn::kCmdPollLast - ftn::kCmdPollFirst)
    return Fail("the gateway polls only its first " +
                std::to_string(ftn::kCmdPollLast - ftn::kCmdPollFirst + 1) + " shemas");
  ConsoleHost host;
  bool loadFailed = false;
  // The command number is the first poll command plus the shema's position. The three null
  // arguments mean no window, no browser and no message.
  const HRESULT hr = host.doCommand(ftn::kCmdPollFirst + static_cast<uint32_t>(index), nullptr,
                                    nullptr, nullptr, &loadFailed);
  // loadFailed separates "the plug-in did not load" from a failure of the command itself, so each
  // gets its own message.
  if (loadFailed) return Fail(host.loadError());
  // The report is printed before the result is judged, so files already written still show when
  // the start fails.
  std::fputs(host.lastReport().c_str(), stdout);
  if (hr != S_OK) return ExplainSilent(hr, cfg.shemas[index]);
  return 0;
}

int RunTransportConfig(const std::vector<std::string>& args) {
  ftn::GatewayConfig cfg;
  size_t index = 0;
  if (int status = SelectShema(kTransportConfig, args, cfg, &index); status >= 0) return status;
  ConsoleHost host;
  ComPtr<contract::IQVGatewayConsole> gateway;
  if (Failed(host.gatewayConsole(&gateway))) return Fail(host.loadError());
  // Unlike a poll, the shema index goes to the console interface directly, with no check against
  // the range of poll commands.
  const HRESULT hr = gateway->PrepareTransport(static_cast<uint32_t>(index));
  // On a result other than S_OK, the report is not printed, unlike in RunPoll. Only ExplainSilent
  // speaks.
  if (hr != S_OK) return ExplainSilent(hr, cfg.shemas[index]);
  std::fputs(host.lastReport().c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace qv::cli
