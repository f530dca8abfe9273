// A real exchange: a boss binkd on 127.0.0.1:24554 and the point's binkd
// started by a poll with the configuration we generate. The boss's host name
// (f1196.n5020.z2.fidonet.org) must reach 127.0.0.1 and the port must be
// free, so the exchange runs in a network and mount namespace of its own:
// the test starts this test program again inside them (after bringing up
// their loopback interface and laying a hosts file of its own over
// /etc/hosts there), and the machine is never changed. That needs root, or
// a kernel that lets every user make a user namespace; without either the
// test is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ftn/engine/binkd_syntax.h"
#include "ftn/engine/binkd_test_support.h"
#include "ftn/engine/transport_runner.h"
#include "ftn/engine/transport_template.h"
#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Set in the run inside the namespaces: the scratch directory to work in.
constexpr char kInsideEnv[] = "QV_BINKD_LOOPBACK_DIR";
// The exit status of the child when the namespaces cannot be made.
constexpr int kNoPrivilege = 77;
constexpr char kBossHost[] = "f1196.n5020.z2.fidonet.org";

bool ProcessEnded(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

bool WaitUntil(const std::function<bool()>& done, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

// Ends a process that the test started, and notes its id first so that the
// outer run can end it should this run be stopped.
class Started {
 public:
  explicit Started(const std::string& pidFile) : pidFile_(pidFile) {}
  ~Started() {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGTERM);
      if (!WaitUntil([pid] { return ProcessEnded(pid); }, seconds(5))) ::kill(pid, SIGKILL);
    }
  }
  void add(pid_t pid) {
    pids_.push_back(pid);
    std::ofstream(pidFile_, std::ios::app) << pid << "\n";
  }

 private:
  std::string pidFile_;
  std::vector<pid_t> pids_;
};

bool PortAnswers(uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

std::string Logs(const std::string& dir) {
  std::string out;
  for (const char* f : {"boss/binkd.log", "point/Configs/binkd.log", "Logs/Home - BINKD.log"})
    out += std::string("--- ") + f + "\n" + FileText(dir + "/" + f);
  return out;
}

// One exchange in `dir`: the boss holds a file for the point, the point has
// a reply for the boss in its outbound box, and the point polls.
void Exchange(const std::string& dir, const std::string& password) {
  const std::string binkd = BinkdForTests();
  const std::string boss = dir + "/boss", point = dir + "/point";
  for (const char* d : {"outbound", "inbound", "unsecure", "temp", "topoint"})
    ASSERT_EQ(S_OK, CreateDirectoryPath(boss + "/" + d));
  const std::string bossPassword = BinkdNodePassword(password);
  WriteFileAtomic(boss + "/boss.cfg",
                  "domain fidonet " + boss + "/outbound 2\n"
                  "address 2:5020/1196\n"
                  "sysname \"Boss\"\nlocation \"Loopback\"\nsysop \"Boss Sysop\"\n"
                  "nodeinfo 115200,TCP,BINKP\n"
                  "log " + boss + "/binkd.log\nloglevel 6\n"
                  "iport 24554\nbindaddr 127.0.0.1\n"
                  "inbound " + boss + "/inbound\n"
                  "inbound-nonsecure " + boss + "/unsecure\n"
                  "temp-inbound " + boss + "/temp\n"
                  "node 2:5020/1196.102 - " + bossPassword + " h " + boss + "/topoint\n");
  WriteFileAtomic(boss + "/topoint/0000FFFF.MO0", "bundle for the point");
  const std::string outBox = point + "/Outbound/2.5020.1196.0";
  ASSERT_EQ(S_OK, CreateDirectoryPath(outBox));
  WriteFileAtomic(outBox + "/reply.pkt", "reply of the point");

  Started started(dir + "/pids");
  pid_t bossPid = 0;
  ProcessOptions options;
  options.title = "boss";
  options.logDir = dir + "/Logs";
  // The boss lives a minute at most, whatever happens to this test.
  ASSERT_EQ(S_OK, StartDetached({"timeout", "-k", "5", "60", binkd, "-s", boss + "/boss.cfg"},
                                options, &bossPid));
  started.add(bossPid);
  ASSERT_TRUE(WaitUntil([] { return PortAnswers(24554); }, seconds(10))) << Logs(dir);

  GatewayConfig cfg;
  PathsArray& paths = cfg.paths.addNew();
  paths.incoming = point + "/Inbound";
  paths.outgoing = point + "/Outbound";
  Transport& transport = cfg.transports.add(MakeBuiltinTransport());
  Shema& shema = cfg.shemas.addNew();
  shema.name = "Home";
  shema.point.setFromFtn("Ivan Petrov", "2:5020/1196.102", "fidonet.org");
  shema.boss.setFromFtn("Boss", "2:5020/1196", "fidonet.org");
  shema.password = password;
  shema.pathsId = paths.id;
  shema.transportId = transport.id;

  RecordingPort ui;
  TransportContext ctx;
  ctx.drives = DriveMap::Default(dir);
  ctx.logDir = dir + "/Logs";
  ctx.connect = CheckNetworkConnection;  // the loopback interface is up here
  ctx.binkdTemplate = BinkdTemplate();
  TransportRunner runner(ui, ctx);
  PollReport report;
  ASSERT_EQ(S_OK, runner.pollShema(cfg, 0, &report)) << (ui.boxes.empty() ? "" : ui.boxes[0].text);
  started.add(report.started.pid);
  // "-p": the point's binkd quits once the exchange is done.
  ASSERT_TRUE(WaitUntil([&] { return ProcessEnded(report.started.pid); }, seconds(30)))
      << Logs(dir);

  EXPECT_EQ("bundle for the point", FileText(point + "/Inbound/2.5020.1196.0/0000FFFF.MO0"))
      << Logs(dir);
  EXPECT_FALSE(PathExists(boss + "/topoint/0000FFFF.MO0"));
  // A session with the password files the reply as secure mail; without one
  // the boss keeps it apart.
  const std::string arrived = boss + (password.empty() ? "/unsecure" : "/inbound") + "/reply.pkt";
  EXPECT_EQ("reply of the point", FileText(arrived)) << Logs(dir);
  EXPECT_FALSE(PathExists(outBox + "/reply.pkt"));
  const std::string pointLog = FileText(point + "/Configs/binkd.log");
  EXPECT_NE(std::string::npos, pointLog.find(kBossHost)) << pointLog;
  EXPECT_EQ(!password.empty(), pointLog.find("pwd protected session") != std::string::npos)
      << pointLog;
}

void RunInside(const std::string& dir) {
  {
    SCOPED_TRACE("with a password");
    Exchange(dir + "/secure", "Pa%s#1");
  }
  {
    SCOPED_TRACE("without a password");
    Exchange(dir + "/open", "");
  }
}

bool WriteAll(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In the forked child, before exec: the namespaces (root makes them at once;
// another user through a user namespace of its own, where the kernel allows
// that), the hosts file and the loopback interface. The map texts are made
// before the fork.
[[noreturn]] void EnterNamespacesAndRun(const char* hosts, const char* logFile, const char* filter,
                                        const std::string& uidMap, const std::string& gidMap) {
  ::setpgid(0, 0);
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        !WriteAll("/proc/self/setgroups", "deny") || !WriteAll("/proc/self/uid_map", uidMap) ||
        !WriteAll("/proc/self/gid_map", gidMap))
      ::_exit(kNoPrivilege);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
    ::_exit(kNoPrivilege);
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq r{};
  std::strcpy(r.ifr_name, "lo");
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &r) != 0) ::_exit(kNoPrivilege);
  r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
  if (::ioctl(s, SIOCSIFFLAGS, &r) != 0) ::_exit(kNoPrivilege);
  ::close(s);
  int log = ::open(logFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log >= 0) {
    ::dup2(log, 1);
    ::dup2(log, 2);
  }
  ::execl("/proc/self/exe", "qv_ftnengine_test", filter, static_cast<char*>(nullptr));
  ::_exit(127);
}

TEST(BinkdLoopback, PollExchangesFilesWithARealBoss) {
  if (const char* inside = std::getenv(kInsideEnv)) {
    RunInside(inside);
    return;
  }
  if (BinkdForTests().empty()) GTEST_SKIP() << "binkd is not installed";
  ScratchDir dir;
  const std::string hosts =
      dir.write("hosts", std::string("127.0.0.1 localhost\n127.0.0.1 ") + kBossHost + "\n");
  const std::string log = dir / "inside.log";
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  ::setenv(kInsideEnv, dir.path().c_str(), 1);
  const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
  const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
  const pid_t child = ::fork();
  if (child == 0) EnterNamespacesAndRun(hosts.c_str(), log.c_str(), filter.c_str(), uidMap, gidMap);
  ::unsetenv(kInsideEnv);
  ASSERT_GT(child, 0);

  int status = 0;
  const bool ended = WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                               seconds(120));
  if (!ended) {
    ::kill(-child, SIGKILL);
    ::waitpid(child, &status, 0);
    std::istringstream pids(FileText(dir / "pids"));
    for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
    FAIL() << "the exchange took more than two minutes\n" << FileText(log);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoPrivilege)
    GTEST_SKIP() << "no network and mount namespace could be made (root, or user namespaces "
                    "open to every user, are needed); the loopback exchange with binkd did not run";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << FileText(log);
}

}  // namespace
}  // namespace qv::ftn
