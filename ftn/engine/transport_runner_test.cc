/*
 * Tests the runner on a scratch profile whose drive c: lies in a temporary directory, with a small
 * shell script as the TYPE 1 program that records its working directory and arguments in ran.txt.
 * The fixture builds one shema with default paths and that transport; each test changes the
 * fixture and checks return codes, the message boxes recorded by RecordingPort, the files and
 * directories made, and what the started process wrote. The process tests poll for files because
 * the transport runs detached. One test runs a real binkd when one is installed, to confirm that
 * it reads the generated configuration as intended.
 */
#include "ftn/engine/transport_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ftn/engine/binkd_test_support.h"
#include "ftn/engine/transport_template.h"
#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

using Lines = std::vector<std::string>;

// The content of a file once it holds `needle` (once it exists for an
// empty needle), waiting at most 10 seconds.
std::string WaitForFile(const std::string& path, const std::string& needle = "") {
  // 200 rounds of 50 ms give the 10-second limit.
  for (int i = 0; i < 200; ++i) {
    // The scripts write to a .tmp file and then mv it, so an existing file is already complete
    // when read here.
    if (PathExists(path) && FileText(path).find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // After a timeout the current text, or "", is returned, so the failed assertion shows what was
  // there.
  return FileText(path);
}

Lines SplitLines(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  // getline drops each "\n", so a trailing newline adds no empty last line.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int FileMode(const std::string& path) {
  struct stat st;
  // The mask keeps the permission and special bits; -1 marks a path that cannot be stat'ed.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// One shema "Home" of point 2:5020/1196.102 at boss 2:5020/1196 with the
// default paths (below the drive c: of a scratch profile) and a TYPE 1
// transport whose program is a stand-in that writes down its working
// directory and arguments.
class TransportRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.clear();
    // SetUp is also called once per table case, so the configuration and recorded boxes are
    // cleared; the scratch directory and the `connects` count are not.
    ui.boxes.clear();
    ctx.drives = DriveMap::Default(dir.path());
    ctx.logDir = dir / "Logs";
    // Counts each connection step and answers with whatever the test set in connectResult.
    ctx.connect = [this] {
      ++connects;
      return connectResult;
    };
    ctx.binkdTemplate = BinkdTemplate();
    // The script prints its working directory and then each argument on a line of its own, and
    // afterwards writes a line to its console log.
    fakeBinkd = dir.write("fakebinkd",
                          "#!/bin/sh\n"
                          "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " +
                              ranFile() + ".tmp && mv " + ranFile() + ".tmp " + ranFile() +
                              "\necho fake binkd ran\n");
    ::chmod(fakeBinkd.c_str(), 0755);

    // The shema refers to the paths array and the transport by id, as a loaded configuration does.
    paths = &cfg.paths.add(MakeDefaultPathsArray());
    binkd = &cfg.transports.add(MakeBuiltinTransport());
    binkd->pathName = fakeBinkd;
    shema = &cfg.shemas.addNew();
    shema->name = "Home";
    shema->point.setFromFtn("Ivan Petrov", "2:5020/1196.102", "fidonet.org");
    shema->boss.setFromFtn("Boss", "2:5020/1196", "fidonet.org");
    shema->password = "secret";
    shema->pathsId = paths->id;
    shema->transportId = binkd->id;
  }

  std::string ranFile() const { return dir / "ran.txt"; }
  // The profile's drive c: is the drive_c directory of the scratch directory.
  std::string drive(const std::string& rest) const { return dir / ("drive_c/" + rest); }
  // A new runner for each use, with a copy of the current context.
  TransportRunner runner() { return TransportRunner(ui, ctx); }

  ScratchDir dir;
  RecordingPort ui;
  TransportContext ctx;
  int connects = 0;
  HRESULT connectResult = S_OK;
  std::string fakeBinkd;
  GatewayConfig cfg;
  PathsArray* paths = nullptr;
  Transport* binkd = nullptr;
  Shema* shema = nullptr;
};

TEST_F(TransportRunnerTest, PollChecksTheShemasReferences) {
  struct Case {
    const char* what;
    void (*change)(GatewayConfig&, Shema&);
    HRESULT want;
    std::string message;  // "" for a silent result
  } cases[] = {
      {"no paths array", [](GatewayConfig&, Shema& s) { s.pathsId = 0; }, E_FAIL, ""},
      {"missing paths array", [](GatewayConfig&, Shema& s) { s.pathsId = 0x1A; }, E_FAIL,
       "Incorrect setup.\r\nPaths array ID=0000001A does not exist for shema 'Home'.\r\n"
       "Please run setup again"},
      {"manual transport", [](GatewayConfig&, Shema& s) { s.transportId = 0; }, S_FALSE, ""},
      {"missing transport", [](GatewayConfig&, Shema& s) { s.transportId = 0xBEEF; }, E_FAIL,
       "Incorrect setup.\r\nTransport ID=0000BEEF does not exist for shema 'Home'.\r\n"
       "Please run setup again"},
      {"missing codec", [](GatewayConfig&, Shema& s) { s.codecId = 7000; }, E_FAIL,
       "Incorrect setup.\r\nCodec ID=00001B58 does not exist for shema 'Home'.\r\n"
       "Please run setup again."},
      {"no boss address", [](GatewayConfig&, Shema& s) { s.boss.setFromText("Boss <b@example.org>"); },
       E_FAIL, "Failed create configuration file for for shema 'Home'.\r\nPlease run setup again."},
      {"empty PATHNAME of a command transport",
       [](GatewayConfig& c, Shema& s) {
         // The case name treats a new transport from addNew as a command transport; its empty
         // PATHNAME makes buildTransportConfig fail.
         Transport& t = c.transports.addNew();
         t.pathName = "";
         s.transportId = t.id;
       },
       E_FAIL, "Failed create configuration file for for shema 'Home'.\r\nPlease run setup again."},
      {"password with a blank", [](GatewayConfig&, Shema& s) { s.password = "two words"; }, E_FAIL,
       "The password of shema 'Home' cannot be given to binkd: it contains a blank.\r\n"
       "binkd takes a password as one word. Please run setup again."},
      {"binkd missing",
       [](GatewayConfig& c, Shema& s) { c.transports.front().pathName = "/nonexistent/binkd"; },
       E_FAIL, "Failed execute transport for for shema 'Home'.\r\n"},
  };
  for (const Case& c : cases) {
    // Each case starts from a rebuilt fixture, but files written by earlier cases in the scratch
    // directory stay.
    SetUp();
    c.change(cfg, *shema);
    // pollShema returns S_FALSE for a manual transport, so that case passes without a message.
    EXPECT_EQ(c.want, runner().pollShema(cfg, 0)) << c.what;
    Lines texts;
    for (const RecordingPort::Box& b : ui.boxes) {
      texts.push_back(b.text);
      EXPECT_EQ("Nodeway", b.caption);
      EXPECT_EQ(MB_ICONERROR, b.icon);
    }
    // A failing case must show exactly its one message; a silent case shows none.
    EXPECT_EQ(c.message.empty() ? Lines{} : Lines{c.message}, texts) << c.what;
  }
  // The fixture holds one shema, so index 1 is outside the list.
  EXPECT_EQ(E_POINTER, runner().pollShema(cfg, 1));
  // Nothing ran, and nothing at all was written for the refused password.
  EXPECT_FALSE(PathExists(ranFile()));
}

TEST_F(TransportRunnerTest, RefusedPasswordWritesNothing) {
  // A tab is a control character, which binkd cannot take in a password.
  shema->password = "tab\there";
  EXPECT_EQ(E_FAIL, runner().pollShema(cfg, 0));
  // The default paths lie under $Nodeway, so its absence proves that no directory was created.
  EXPECT_FALSE(PathExists(drive("$Nodeway")));
  std::string args = "stale";
  // Called directly, the build refuses too and clears the old args.
  EXPECT_EQ(E_FAIL, runner().buildTransportConfig(*binkd, *shema, *paths, &args));
  EXPECT_EQ("", args);
  EXPECT_FALSE(PathExists(drive("$Nodeway")));
}

TEST_F(TransportRunnerTest, BuildWritesThePrivateFilesAndTheLinkConfiguration) {
  const std::string configs = drive("$Nodeway/Configs");
  const std::string psw = configs + "/2.5020.1196.0.psw";
  const std::string cfgFile = configs + "/2.5020.1196.0.cfg";
  // A password file left readable by others is narrowed when rewritten.
  ASSERT_EQ(S_OK, CreateDirectoryPath(configs));
  // A pre-existing password file readable by others, mode 0644, to check that it is narrowed.
  ASSERT_EQ(S_OK, WriteFileAtomic(psw, "old", 0644));

  std::string args;
  TransportFiles files;
  ASSERT_EQ(S_OK, runner().buildTransportConfig(*binkd, *shema, *paths, &args, &files));
  // The .cfg path holds no blank, so it stays unquoted.
  EXPECT_EQ("-p -C -P2:5020/1196 " + cfgFile, args);
  EXPECT_EQ(configs, files.configsDir);
  EXPECT_EQ(psw, files.passwordFile);
  EXPECT_EQ(cfgFile, files.configFile);
  EXPECT_EQ("2:5020/1196 secret", FileText(psw));
  // The narrowing brought the old 0644 file down to 0600.
  EXPECT_EQ(0600, FileMode(psw));
  EXPECT_EQ(0600, FileMode(cfgFile));

  for (const char* d : {"Outbound", "Outbound/2.5020.1196.0", "Inbound", "Inbound/Unknown",
                        "Inbound/Incomplete", "Inbound/2.5020.1196.0"}) {
    EXPECT_TRUE(PathExists(drive(std::string("$Nodeway/") + d))) << d;
    // No FTNCREATE.DIR file remains in any created directory.
    EXPECT_FALSE(PathExists(drive(std::string("$Nodeway/") + d + "/FTNCREATE.DIR"))) << d;
  }

  const std::string in = drive("$Nodeway/Inbound"), out = drive("$Nodeway/Outbound");
  Lines active;
  // Only the active lines count; the template's comments and blank lines are dropped.
  for (const std::string& line : SplitLines(FileText(cfgFile)))
    if (!line.empty() && line[0] != '#') active.push_back(line);
  const Lines want = {
      "domain fidonet " + out + " 2",
      "address 2:5020/1196.102",
      "sysname \"Home\"",
      "location \"Home\"",
      "sysop \"Ivan\\ Petrov\"",
      "nodeinfo 115200,TCP,BINKP",
      "rescan-delay 1", "maxservers 2", "maxclients 2", "try 10", "hold 600", "send-if-pwd",
      "log binkd.log", "loglevel 4", "conlog 4", "percents", "printq", "backresolv",
      "inbound " + in,
      "inbound-nonsecure " + in + "/Unknown",
      "temp-inbound " + in + "/Incomplete",
      "minfree 2048", "minfree-nonsecure 2048", "kill-dup-partial-files",
      "kill-old-partial-files 86400", "kill-old-bsy 43200",
      "filebox   " + out,
      "prescan",
      "passwords " + psw,
      "node 2:5020/1196 - secret",
      "node 2:5020/1196 f1196.n5020.z2.fidonet.org:24554;* secret d " + out +
          "/2.5020.1196.0 " + in + "/2.5020.1196.0",
  };
  // The expected lines are compared in order, including both node lines.
  EXPECT_EQ(want, active);

  // A TYPE 3 transport passes its command line and writes nothing.
  Transport command;
  // A default Transport is taken here as TYPE 3, and its PATHNAME is passed on unchanged.
  command.pathName = "/opt/fido/poll.sh 2:5020/1196";
  ASSERT_EQ(S_OK, runner().buildTransportConfig(command, *shema, *paths, &args, &files));
  EXPECT_EQ(command.pathName, args);
  // files was reset, so the paths from the binkd build are gone.
  EXPECT_EQ("", files.configFile);
  // A null args pointer is refused even for a command transport.
  EXPECT_EQ(E_POINTER, runner().buildTransportConfig(command, *shema, *paths, nullptr));
}

TEST_F(TransportRunnerTest, BuildStopsAtTheFirstDirectoryThatCannotBeMade) {
  // A file where the "Unknown" directory belongs: the outbound and inbound
  // directories are made before it, "Incomplete" and the boxes are not, and
  // the password file written before stays.
  ASSERT_EQ(S_OK, CreateDirectoryPath(drive("$Nodeway/Inbound")));
  // A plain file where the Unknown directory belongs makes that directory impossible to create.
  dir.write("drive_c/$Nodeway/Inbound/Unknown", "in the way");
  std::string args;
  EXPECT_EQ(E_FAIL, runner().buildTransportConfig(*binkd, *shema, *paths, &args));
  EXPECT_EQ("", args);
  EXPECT_TRUE(PathExists(drive("$Nodeway/Outbound")));
  EXPECT_FALSE(PathExists(drive("$Nodeway/Inbound/Incomplete")));
  EXPECT_FALSE(PathExists(drive("$Nodeway/Outbound/2.5020.1196.0")));
  // The password file is written before the directories, so it survives the failure.
  EXPECT_EQ("2:5020/1196 secret", FileText(drive("$Nodeway/Configs/2.5020.1196.0.psw")));
  EXPECT_FALSE(PathExists(drive("$Nodeway/Configs/2.5020.1196.0.cfg")));
}

// What binkd itself reads from generated configurations with the values that
// its syntax would otherwise misread.
TEST_F(TransportRunnerTest, BinkdTakesTheGeneratedConfiguration) {
  const std::string realBinkd = BinkdForTests();
  // Without an installed binkd there is nothing to read the configuration, so the test is skipped.
  if (realBinkd.empty()) GTEST_SKIP() << "binkd is not installed";
  struct Case {
    const char* what;
    std::string name, password, incoming, outgoing;
    std::string wantPassword;  // as binkd's node table shows it
  } cases[] = {
      {"plain", "Home", "secret", "c:\\$Nodeway\\Inbound", "c:\\$Nodeway\\Outbound", "secret"},
      {"empty password", "Home", "", "c:\\$Nodeway\\Inbound", "c:\\$Nodeway\\Outbound", "-,-,-"},
      {"odd password and name", "My \"home\" 100%", "p%HOME%#\"\\", "c:\\$Nodeway\\Inbound",
       "c:\\$Nodeway\\Outbound", "p%HOME%#\"\\"},
      {"blanks, backslashes", "Home", "secret", "c:\\My Fido\\Inbound", "c:\\My Fido\\Outbound",
       "secret"},
      {"blanks, slashes", "Home", "secret", "c:/My Fido/Inbound", "c:/My Fido/Outbound", "secret"},
  };
  // The cases share one scratch profile; each build rewrites the same files.
  for (const Case& c : cases) {
    shema->name = c.name;
    shema->password = c.password;
    paths->incoming = c.incoming;
    paths->outgoing = c.outgoing;
    std::string args;
    TransportFiles files;
    ASSERT_EQ(S_OK, runner().buildTransportConfig(*binkd, *shema, *paths, &args, &files))
        << c.what;
    const BinkdDump d = DumpBinkdConfig(realBinkd, files.configFile);
    ASSERT_EQ(0, d.exitCode) << c.what << "\n" << d.text;
    EXPECT_EQ(c.name, d.value("sysname")) << c.what;
    EXPECT_EQ("Ivan Petrov", d.value("sysop")) << c.what;
    std::string in, out;
    // The expected paths go through the same conversion, so backslash and slash settings both
    // resolve to native paths.
    ASSERT_EQ(S_OK, ToNativePath(c.incoming, ctx.drives, &in));
    ASSERT_EQ(S_OK, ToNativePath(c.outgoing, ctx.drives, &out));
    EXPECT_EQ(in, d.value("inbound")) << c.what;
    EXPECT_EQ(in + "/Incomplete", d.value("temp-inbound")) << c.what;
    EXPECT_EQ(Lines{"fidonet " + out + " 2"}, d.entries("domain")) << c.what;
    // binkd's own node table adds "@fidonet" and shows an empty password as "-,-,-".
    EXPECT_EQ(Lines{"2:5020/1196@fidonet  f1196.n5020.z2.fidonet.org:24554;* " + c.wantPassword +
                    " d " + out + "/2.5020.1196.0 " + in + "/2.5020.1196.0"},
              d.entries("node"))
        << c.what;
    // The password file keeps the password as stored; "-" for none.
    EXPECT_EQ("2:5020/1196 " + (c.password.empty() ? "-" : c.password),
              FileText(files.passwordFile));
    // On the command line the configuration file stays one word.
    EXPECT_EQ((Lines{"-p", "-C", "-P2:5020/1196", files.configFile}), SplitCommandLine(args));
  }
}

TEST_F(TransportRunnerTest, StartsBinkdWithoutShellBesideItsConfiguration) {
  // A blank in the inbound path puts the configs directory under "My Fido".
  paths->incoming = "c:\\My Fido\\Inbound";
  PollReport report;
  ASSERT_EQ(S_OK, runner().pollShema(cfg, 0, &report));
  EXPECT_TRUE(ui.boxes.empty());
  // A TYPE 1 transport passes the connection step once.
  EXPECT_EQ(1, connects);
  EXPECT_GT(report.started.pid, 0);
  const std::string configs = drive("My Fido/Configs");
  EXPECT_EQ(configs + "/2.5020.1196.0.cfg", report.files.configFile);
  // binkd runs in the directory of its .cfg file, so its relative binkd.log lands there.
  EXPECT_EQ(configs, report.started.workingDir);
  // The title "Home - BINKD" comes from the shema and built-in transport names.
  EXPECT_EQ(dir / "Logs/Home - BINKD.log", report.started.logFile);
  EXPECT_EQ((Lines{fakeBinkd, "-p", "-C", "-P2:5020/1196", report.files.configFile}),
            SplitCommandLine(report.started.commandLine));

  // The script's first line is its working directory, followed by its arguments, without a shell
  // in between.
  EXPECT_EQ((Lines{configs, "-p", "-C", "-P2:5020/1196", report.files.configFile}),
            SplitLines(WaitForFile(ranFile())));
  const std::string log = WaitForFile(report.started.logFile, "fake binkd ran");
  EXPECT_NE(std::string::npos, log.find("fake binkd ran")) << log;
}

TEST_F(TransportRunnerTest, FailedConnectionStepSkipsThePollQuietly) {
  connectResult = S_FALSE;
  // The failed connection step yields S_FALSE with no message box.
  EXPECT_EQ(S_FALSE, runner().pollShema(cfg, 0));
  EXPECT_EQ(1, connects);
  EXPECT_TRUE(ui.boxes.empty());
  // A command transport without IP does not ask.
  Transport& command = cfg.transports.addNew();
  command.pathName = "true";
  command.ip = 0;
  shema->transportId = command.id;
  // With ip 0 and TYPE 3, no connection step is asked for, so `connects` stays at 1.
  EXPECT_EQ(S_OK, runner().pollShema(cfg, 0));
  EXPECT_EQ(1, connects);
  // The wait gives any wrongly started script time to write ran.txt; only "true" should have run.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(PathExists(ranFile()));
  // Empty args are refused as E_POINTER before any connection step.
  EXPECT_EQ(E_POINTER, runner().startTransport(*binkd, "", "Home"));
}

TEST_F(TransportRunnerTest, CommandTransportRunsItsLineAsWritten) {
  const std::string script = dir.write("poll.sh",
                                       "#!/bin/sh\n"
                                       "printf '%s|%s|%s\\n' \"$1\" \"$2\" \"$(pwd)\" > " +
                                           ranFile() + ".tmp\nmv " + ranFile() + ".tmp " +
                                           ranFile() + "\necho polled $1\n");
  ::chmod(script.c_str(), 0755);
  Transport& command = cfg.transports.addNew();
  command.name = "Script";
  // The line is given to the shell as written, so it does the quoting and the "&&".
  command.pathName = script + " 'first arg' && echo second";
  shema->transportId = command.id;
  PollReport report;
  ASSERT_EQ(S_OK, runner().pollShema(cfg, 0, &report));
  EXPECT_EQ(command.pathName, report.args);
  EXPECT_EQ(command.pathName, report.started.commandLine);
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  // $2 is empty because "&&" ends the first command; the directory is the test's own working
  // directory.
  EXPECT_EQ(std::string("first arg||") + cwd + "\n", WaitForFile(ranFile()));
  // Both commands of the line ran, their output after the log's header line.
  const std::string output = "polled first arg\nsecond\n";
  // Both commands' output is appended to the log named after "Home - Script".
  const std::string log = WaitForFile(dir / "Logs/Home - Script.log", output);
  EXPECT_NE(std::string::npos, log.find(output)) << log;
  // A command transport creates no Configs directory.
  EXPECT_FALSE(PathExists(drive("$Nodeway/Configs")));
}

}  // namespace
}  // namespace qv::ftn
