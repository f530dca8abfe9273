/*
 * Runs the poll of one shema in two stages: prepareShema checks the shema's paths array,
 * transport, codec and binkd password, then buildTransportConfig produces the mailer's argument
 * text; pollShema hands that text to startTransport. For a binkd transport the build makes a
 * Configs directory beside the inbound directory, writes an owner-only password file, creates the
 * inbound and outbound directories and the link's boxes, and expands the binkd template into an
 * owner-only .cfg file. A command transport writes nothing and passes its PATHNAME on as the
 * command line. Every error message goes through error() to the UiPort.
 */
#include "ftn/engine/transport_runner.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "ftn/config/hex_id.h"
#include "ftn/config/program_check.h"
#include "ftn/config/setup_sheet.h"
#include "ftn/engine/binkd_syntax.h"
#include "ftn/engine/transport_template.h"
#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace qv::ftn {

namespace {

constexpr char kConfigsDirName[] = "Configs";
constexpr char kUnknownDirName[] = "Unknown";
constexpr char kIncompleteDirName[] = "Incomplete";
// The binkp port written after the boss host on the node line, e.g.
// "f1196.n5020.z2.fidonet.org:24554".
constexpr char kBinkpPort[] = "24554";
// The flavour letter placed on the node line ahead of the two box directories.
constexpr char kBoxFlavour[] = "d";

std::string MissingMessage(const char* what, uint32_t id, const std::string& shemaName,
                           const char* end) {
  // `end` is "" for paths and transports and "." for codecs; the id is printed by FormatId, so
  // 7000 gives "00001B58".
  return std::string("Incorrect setup.\r\n") + what + " ID=" + FormatId(id) +
         " does not exist for shema '" + shemaName + "'.\r\nPlease run setup again" + end;
}

// Writes a file that holds the link password: created (or replaced) readable
// by its owner only. An existing file is narrowed first, since the atomic
// replacement keeps the mode of the file it replaces.
HRESULT WritePrivateFile(const std::string& path, std::string_view data) {
  struct stat st;
  // chmod follows symlinks, so lstat limits the narrowing to a regular file standing at the path
  // itself.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(path.c_str(), 0600);
  return WriteFileAtomic(path, data, 0600);
}

// The template variables 1 to 8 of a link.
HRESULT LinkVariables(const Shema& s, std::vector<TemplateVariable>* vars, std::string* bossFull) {
  std::string zone, pointFull, bossHost;
  // All four address forms must format; a boss without an FTN address fails here, and with it the
  // whole build.
  if (s.point.address.formatZone(&zone) != S_OK ||
      s.point.address.formatFull(&pointFull) != S_OK ||
      s.boss.address.formatGatewayHost(&bossHost) != S_OK ||
      s.boss.address.formatFull(bossFull) != S_OK)
    return E_FAIL;
  // A boss without a domain is called by its labels alone, not by a name
  // with a trailing dot.
  if (!s.boss.domain.empty()) bossHost += "." + s.boss.domain;
  *vars = {
      {"%DEF_ZONE", zone},
      {"%LOCAL_FTNADDR", pointFull},
      {"%LOCAL_SYSNAME", EscapeBinkdWord(s.name)},
      {"%LOCAL_LOCATION", EscapeBinkdWord(s.name)},
      {"%LOCAL_SYSOP", EscapeBinkdWord(s.point.displayName)},
      {"%REMOTE_IPADDR", EscapeBinkdWord(bossHost)},
      {"%PORT", kBinkpPort},
      {"%REMOTE_FTNADDR", *bossFull},
  };
  // For boss 2:5020/1196 with domain fidonet.org, %REMOTE_IPADDR becomes
  // f1196.n5020.z2.fidonet.org.
  return S_OK;
}

// The words of a command line split like Windows' own: the last one, when
// it is a path, names the directory a program runs in.
std::string DirectoryOfLastWord(const std::vector<std::string>& words) {
  // Only '/' counts as a separator; "" means the caller's directory. For example, a last word of
  // /x/Configs/2.5020.1196.0.cfg gives /x/Configs.
  if (words.empty() || words.back().find('/') == std::string::npos) return "";
  return DirName(words.back());
}

}  // namespace

// The connection step is CheckNetworkConnection, and the template is the built-in one.
TransportContext TransportContext::ForProfile() {
  TransportContext c;
  c.drives = DriveMap::Default(ProfileDir());
  c.logDir = ProfileLogsDir();
  c.connect = CheckNetworkConnection;
  c.binkdTemplate = BinkdTemplate();
  return c;
}

std::string BinkdPasswordMessage(const std::string& shemaName, const char* fault) {
  // `fault` is a phrase such as "it contains a blank", set inside the sentence.
  return "The password of shema '" + shemaName + "' cannot be given to binkd: " + fault +
         ".\r\nbinkd takes a password as one word. Please run setup again.";
}

TransportRunner::TransportRunner(UiPort& ui, TransportContext context)
    : ui_(ui), context_(std::move(context)) {}

void TransportRunner::error(const std::string& text) {
  ui_.messageBox(text, kNodewayCaption, MB_OK, MB_ICONERROR);
}

HRESULT TransportRunner::prepareShema(const GatewayConfig& cfg, size_t index,
                                      PollReport* report) {
  PollReport local;
  // A null `report` is replaced by a local one, and the result is reset before any check, so early
  // returns never leave values from an earlier poll.
  PollReport& r = report ? *report : local;
  r = PollReport();
  // An index outside the list is answered without a message.
  if (index >= cfg.shemas.size()) return E_POINTER;
  const Shema& s = cfg.shemas[index];
  // PATHS_ID 0 means no paths are set up, and it fails silently.
  if (s.pathsId == 0) return E_FAIL;
  const PathsArray* paths = cfg.paths.find(s.pathsId);
  if (!paths) {
    error(MissingMessage("Paths array", s.pathsId, s.name, ""));
    return E_FAIL;
  }
  // The paths array is checked before the transport, so a manual shema with a missing paths array
  // still fails with a message.
  if (s.transportId == 0) return S_FALSE;
  const Transport* transport = cfg.transports.find(s.transportId);
  if (!transport) {
    error(MissingMessage("Transport", s.transportId, s.name, ""));
    return E_FAIL;
  }
  // CODEC_ID 0 means no codec and is not looked up.
  if (s.codecId != 0 && !cfg.codecs.find(s.codecId)) {
    error(MissingMessage("Codec", s.codecId, s.name, "."));
    return E_FAIL;
  }
  // The password is checked here so that the user gets a specific message; buildTransportConfig
  // repeats the check without a message.
  if (transport->type == kTransportBinkd) {
    const char* fault = BinkdPasswordFault(s.password);
    if (*fault) {
      error(BinkdPasswordMessage(s.name, fault));
      return E_FAIL;
    }
  }
  // On a failure after the file paths were known, r.files still names them, because the build
  // stores them before writing.
  if (Failed(buildTransportConfig(*transport, s, *paths, &r.args, &r.files))) {
    error("Failed create configuration file for for shema '" + s.name +
          "'.\r\nPlease run setup again.");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT TransportRunner::pollShema(const GatewayConfig& cfg, size_t index, PollReport* report) {
  PollReport local;
  PollReport& r = report ? *report : local;
  // prepareShema resets r, so a failed preparation returns with only what it set.
  const HRESULT ready = prepareShema(cfg, index, &r);
  if (ready != S_OK) return ready;
  const Shema& s = cfg.shemas[index];
  // find is not checked because prepareShema returned S_OK only after finding this transport.
  const HRESULT hr = startTransport(*cfg.transports.find(s.transportId), r.args, s.name, &r.started);
  // Succeeded also accepts S_FALSE from a failed connection step, which passes through unchanged
  // with no message.
  if (Succeeded(hr)) return hr;
  error("Failed execute transport for for shema '" + s.name + "'.\r\n");
  return E_FAIL;
}

HRESULT TransportRunner::buildTransportConfig(const Transport& transport, const Shema& shema,
                                              const PathsArray& paths, std::string* args,
                                              TransportFiles* files) {
  if (!args) return E_POINTER;
  // args and files are emptied first, so every failure leaves args as "" even if the caller passed
  // in old text.
  args->clear();
  if (files) *files = TransportFiles();
  if (transport.type == kTransportCommand) {
    // The command line is passed as written; nothing is checked or written.
    if (transport.pathName.empty()) return E_FAIL;
    *args = transport.pathName;
    return S_OK;
  }
  if (transport.type != kTransportBinkd) return E_FAIL;
  // The build can be called on its own, so the password is refused here before anything is
  // created.
  if (*BinkdPasswordFault(shema.password)) return E_FAIL;

  const DriveMap& drives = context_.drives;
  std::string incoming, outgoing;
  // Both path settings are turned into native paths through the drive map; for example,
  // c:\$Nodeway\Inbound becomes a path below the profile's drive_c.
  if (ShortPathName(paths.incoming, drives, &incoming) != S_OK ||
      ShortPathName(paths.outgoing, drives, &outgoing) != S_OK)
    return E_FAIL;

  // a. The configs directory beside the inbound directory.
  TransportFiles made;
  // The parent of the inbound directory gets "Configs", e.g. .../$Nodeway/Inbound gives
  // .../$Nodeway/Configs.
  made.configsDir = JoinPath(DirName(incoming), kConfigsDirName);
  if (Failed(CreateDirectoryPath(made.configsDir))) return E_FAIL;

  // b. The link.
  std::string base, bossFull;
  std::vector<TemplateVariable> vars;
  // The base name is the boss address dotted, e.g. 2.5020.1196.0, and it names both files and both
  // boxes.
  if (Failed(shema.bossBaseName(&base)) || Failed(LinkVariables(shema, &vars, &bossFull)))
    return E_FAIL;

  // c. The password file, rewritten on every poll.
  made.passwordFile = JoinPath(made.configsDir, base + ".psw");
  made.configFile = JoinPath(made.configsDir, base + ".cfg");
  // The paths are stored before any write, so a later failure still tells the caller which files
  // may exist.
  if (files) *files = made;
  // The line holds the boss address and the password, e.g. "2:5020/1196 secret", or "-" when the
  // password is empty.
  HRESULT hr = WritePrivateFile(made.passwordFile, BinkdPasswordLine(bossFull, shema.password));
  if (Failed(hr)) return hr;

  // d.
  vars.push_back({"%TMAIL_LIST_PASS", EscapeBinkdWord(made.passwordFile)});
  // The password in the form the node line needs, which need not match the password file's form.
  vars.push_back({"%PASS", BinkdNodePassword(shema.password)});

  // e. The directories, each made (and proven writable) before its
  // variable is added.
  auto addDir = [&vars](const char* name, const std::string& dir) {
    // The first directory that cannot be made stops the build; the directories made before it and
    // the password file stay.
    if (Failed(CreateDirectoryPath(dir))) return false;
    vars.push_back({name, EscapeBinkdWord(dir)});
    return true;
  };
  // The short-circuit order decides what exists after a failure: the outbound directory, the
  // inbound directory, Unknown, Incomplete, then the outbound directory again as the file-box
  // root.
  if (!addDir("%OUTBOUND", outgoing) || !addDir("%INBOUND_ROOT", incoming) ||
      !addDir("%INBOUND_UNKNOWN", JoinPath(incoming, kUnknownDirName)) ||
      !addDir("%INBOUND_INCOMPLETE", JoinPath(incoming, kIncompleteDirName)) ||
      !addDir("%TMAIL_FBOXES", outgoing))
    return E_FAIL;
  // The flavour needs no directory, so it is added without addDir.
  vars.push_back({"%FLAVOUR", kBoxFlavour});
  // Each box is named by the dotted boss base under the outbound and inbound directories.
  if (!addDir("%OBOX", JoinPath(outgoing, base)) || !addDir("%IBOX", JoinPath(incoming, base)))
    return E_FAIL;

  // f.-h. The configuration of the link.
  if (context_.binkdTemplate.empty()) return E_FAIL;
  // The .cfg file is written last, so it exists only when every directory was made and a template
  // is present.
  hr = WritePrivateFile(made.configFile, ExpandTemplate(context_.binkdTemplate, vars));
  if (Failed(hr)) return hr;

  // i.
  *args = "-p -C -P" + bossFull + " " + QuoteCommandWord(made.configFile);
  // args ends with the .cfg path, the last word from which startTransport takes its working
  // directory.
  return S_OK;
}

HRESULT TransportRunner::startTransport(const Transport& transport, const std::string& args,
                                        const std::string& name, StartedTransport* started) {
  // Empty args are refused before the connection step or any process.
  if (args.empty()) return E_POINTER;
  if (!TransportUsable(transport, context_.drives)) return E_FAIL;
  // An empty connect function counts as connected; any other result than S_OK skips the start
  // silently with S_FALSE.
  if (transport.ip != 0 || transport.type == kTransportBinkd) {
    if (context_.connect && context_.connect() != S_OK) return S_FALSE;
  }

  ProcessOptions options;
  options.title = name + " - " + transport.name;
  options.logDir = context_.logDir;
  StartedTransport s;
  // The log file is named after the title, e.g. "Home - BINKD" gives <logDir>/Home - BINKD.log.
  if (!options.logDir.empty()) s.logFile = JoinPath(options.logDir, LogFileName(options.title));
  HRESULT hr;
  if (transport.type == kTransportCommand) {
    // The user's own command line, as he wrote it.
    s.commandLine = args;
    hr = RunThroughShell(args, options, &s.pid);
  } else {
    const std::string program = LocateProgram(transport.pathName, context_.drives);
    std::vector<std::string> words = SplitCommandLine(args);
    // The directory is taken before the program is put in front, so the program's own path never
    // counts as the last word.
    options.workingDir = DirectoryOfLastWord(words);
    words.insert(words.begin(), program);
    // The reported line is the joined words as run, including the located program.
    s.commandLine = JoinCommandLine(words);
    s.workingDir = options.workingDir;
    hr = StartDetached(words, options, &s.pid);
  }
  // `started` is filled only when the process started.
  if (Failed(hr)) return E_FAIL;
  if (started) *started = s;
  return S_OK;
}

}  // namespace qv::ftn
