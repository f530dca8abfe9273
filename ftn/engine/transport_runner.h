// The poll of one shema: the gateway checks the shema's references, writes
// the mailer's configuration and password files (binkd, TYPE 1) and starts
// the mailer detached, without waiting for it. Files that the mailer
// receives land in the inbound directory and the link's inbound box; files
// for the boss wait in the link's outbound box.
//
//   TransportRunner runner(ui, TransportContext::ForProfile());
//   GatewayConfig cfg;
//   cfg.load();
//   HRESULT hr = runner.pollShema(cfg, index);
//
// For a TYPE 1 link whose boss is 2:5020/1196 the configs directory (the
// inbound directory's parent, then "Configs") receives 2.5020.1196.0.psw and
// 2.5020.1196.0.cfg, both readable by their owner only (the password is in
// them in plain text), and binkd runs as
//   binkd -p -C -P2:5020/1196 <configs>/2.5020.1196.0.cfg
// in the configs directory, where it writes its binkd.log. A TYPE 3
// transport runs its PATHNAME, the user's own command line, through the
// shell, and writes nothing.
//
// "A console of its own, minimised" is a new session whose output is
// appended to "<logDir>/<shema NAME> - <transport NAME>.log".
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "ftn/config/gateway_config.h"
#include "ftn/engine/connection.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// What the runner needs of its surroundings.
struct TransportContext {
  DriveMap drives;          // turns path settings into native paths
  std::string logDir;       // where consoles' output goes; "" discards it
  ConnectionCheck connect;  // the connection step; empty: always connected
  std::string_view binkdTemplate;  // the TYPE 1 template; empty: none (a build fails)

  // The current profile's drive map and Logs directory, CheckNetworkConnection
  // and the built-in template.
  static TransportContext ForProfile();
};

// The files that a TYPE 1 build wrote (native paths).
struct TransportFiles {
  std::string configsDir;
  std::string passwordFile;  // <configs>/<boss dotted>.psw
  std::string configFile;    // <configs>/<boss dotted>.cfg
};

// What startTransport started.
struct StartedTransport {
  std::string commandLine;  // TYPE 1: the words as run; TYPE 3: the line given to the shell
  std::string workingDir;   // "" for the caller's
  std::string logFile;      // "" when output is discarded
  pid_t pid = 0;
};

// Everything a poll did, for the caller to show.
struct PollReport {
  std::string args;      // the argument text of the mailer
  TransportFiles files;  // empty for TYPE 3
  StartedTransport started;
};

class TransportRunner {
 public:
  // Message boxes go to `ui` (caption "Nodeway", error icon).
  TransportRunner(UiPort& ui, TransportContext context);

  // The whole poll of shema `index` of a freshly loaded configuration:
  //  - index outside the list: E_POINTER;
  //  - PATHS_ID 0: E_FAIL, silently; a paths array that does not exist: the
  //    message "Incorrect setup.\r\nPaths array ID=0000000A does not exist
  //    for shema 'NAME'.\r\nPlease run setup again", E_FAIL;
  //  - TRANS_ID 0 ("<manual>"): nothing to run, S_FALSE, silently; a
  //    missing transport: the same message with "Transport ID=", E_FAIL;
  //  - CODEC_ID not 0 and missing: the message with "Codec ID=", ending in
  //    "again.", E_FAIL;
  //  - a TYPE 1 link whose password binkd cannot take (a blank or a control
  //    character): a message that says so, E_FAIL, nothing written or run;
  //  - buildTransportConfig fails: "Failed create configuration file for
  //    for shema 'NAME'.\r\nPlease run setup again.", E_FAIL;
  //  - startTransport: a result of zero or more is answered unchanged (S_FALSE
  //    when the connection step failed); a failure gives "Failed execute
  //    transport for for shema 'NAME'.\r\n" and E_FAIL.
  // No file is removed after a failure. `report` (may be null) gets what was
  // written and started.
  HRESULT pollShema(const GatewayConfig& cfg, size_t index, PollReport* report = nullptr);

  // The poll up to the start: the checks and buildTransportConfig with
  // their messages and results as pollShema has them, S_OK when the
  // transport is ready to start (report->args and files set), S_FALSE for a
  // shema without transport. `report` may be null.
  HRESULT prepareShema(const GatewayConfig& cfg, size_t index, PollReport* report = nullptr);

  // Prepares the mailer's argument text in *args.
  //  - TYPE 3: *args is PATHNAME; S_OK when it is not empty, else E_FAIL.
  //    Nothing is written.
  //  - TYPE 1: creates the configs directory, writes the password file
  //    (mode 0600), creates DIR_OUTGOING, DIR_INCOMING, its "Unknown" and
  //    "Incomplete" subdirectories and the link's outbound and inbound boxes
  //    (each new directory proven writable), expands the template into the
  //    .cfg file (mode 0600), and sets *args to "-p -C -P<boss address>
  //    <.cfg path>" (the path quoted when it holds a blank). E_FAIL when the
  //    shema check fails, a path setting cannot be converted, a directory
  //    cannot be made, the password cannot be given to binkd or there is no
  //    template; the failure of writing a file as it is.
  //  - any other TYPE: E_FAIL.
  // E_POINTER for null args. `files` (may be null) gets the TYPE 1 paths.
  HRESULT buildTransportConfig(const Transport& transport, const Shema& shema,
                               const PathsArray& paths, std::string* args,
                               TransportFiles* files = nullptr);

  // Starts the mailer with the argument text, titled "NAME - <transport
  // NAME>", without waiting.
  //  - empty args: E_POINTER; the transport not usable (no PATHNAME, or the
  //    program of a TYPE 1 transport not found): E_FAIL;
  //  - an IP or TYPE 1 transport first passes the connection step; when it
  //    fails: S_FALSE, nothing started, no message;
  //  - TYPE 3: args is the user's command line and runs through /bin/sh in
  //    the caller's directory;
  //  - TYPE 1: the program with the words of args (split as a Windows command
  //    line), never through a shell, in the directory of the configuration
  //    file (the last word of args) so that binkd's relative log file lands
  //    beside it.
  // S_OK when the process started, else E_FAIL. `started` (may be null)
  // gets the command, directory, log file and process id.
  HRESULT startTransport(const Transport& transport, const std::string& args,
                         const std::string& name, StartedTransport* started = nullptr);

  const TransportContext& context() const { return context_; }

 private:
  void error(const std::string& text);

  UiPort& ui_;
  TransportContext context_;
};

// The message of a password that binkd cannot take.
std::string BinkdPasswordMessage(const std::string& shemaName, const char* fault);

}  // namespace qv::ftn
