/*
 * Tests of the process layer. They check how command lines are split, quoted and filled with
 * placeholders, how programs are looked up, and how children are run through RunAndWait,
 * StartDetached and RunThroughShell. Most tests work in their own ScratchDir and read the child's
 * results back from files or from the titled log. Several feed shell text in as a file name to
 * show it stays one argument. FindsProgramsAndTellsWhyNot changes the process-wide PATH and puts
 * it back before its last checks, so those checks see the usual lookup again.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileio.h"
#include "platform/stop_event.h"
#include "platform/test_scratch_dir.h"

namespace qv {
namespace {

using Words = std::vector<std::string>;

// Each case is checked twice: parsed directly, and round-tripped through JoinCommandLine. So
// QuoteCommandWord must produce text that SplitCommandLine turns back into exactly the same words,
// empty words included.
TEST(CommandLine, SplitsLikeWindowsPrograms) {
  struct Case {
    std::string line;
    Words words;
  } cases[] = {
      {"-e %f %p", {"-e", "%f", "%p"}},
      {"  -x\t%f \r\n %p  ", {"-x", "%f", "%p"}},
      {"\"c:\\Program Files\\Arj\\arj.exe\" e -y", {"c:\\Program Files\\Arj\\arj.exe", "e", "-y"}},
      {"c:\\dir\\file \\\\server", {"c:\\dir\\file", "\\\\server"}},  // plain backslashes stay
      {"\"a\\\"b\"", {"a\"b"}},             // \" is a literal quote
      {"\"c:\\dir\\\\\" next", {"c:\\dir\\", "next"}},  // \\" is a backslash, then the quote ends
      {"a\\\\\\\"b", {"a\\\"b"}},           // \\\" is a backslash and a quote
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},  // "" inside quotes is one quote
      {"a \"\" b", {"a", "", "b"}},         // an empty quoted word is kept
      {"x\"y z\"w", {"xy zw"}},             // quotes group inside a word
      {"\"open ended", {"open ended"}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& t : cases) {
    EXPECT_EQ(t.words, SplitCommandLine(t.line)) << t.line;
    EXPECT_EQ(t.words, SplitCommandLine(JoinCommandLine(t.words))) << JoinCommandLine(t.words);
  }
  EXPECT_EQ("plain", QuoteCommandWord("plain"));
  EXPECT_EQ("\"\"", QuoteCommandWord(""));
  // The word `a b\` has a blank, so it is quoted. Its trailing backslash sits before the closing
  // quote and is doubled, giving `"a b\\"`: two backslashes before a quote give one backslash, and
  // the quote ends the word.
  EXPECT_EQ("\"a b\\\\\"", QuoteCommandWord("a b\\"));
}

TEST(CommandLine, PlaceholdersAreSubstitutedInsideWords) {
  const std::string evil = "/in/my arch \"q\"; rm -rf ~ $(touch pwned) %p.zip";
  // Trace for "%%f": at offset 0, "%%" matches neither name; at offset 1, "%f" matches, giving "%"
  // + evil. The "%p.zip" inside evil stays as it is, because substituted text is not scanned
  // again.
  Words words = SubstituteInWords(SplitCommandLine("x -o%p %f \"%f and %p\" %%f"),
                                  {{"%f", evil}, {"%p", "/tmp/work dir"}});
  EXPECT_EQ((Words{"x", "-o/tmp/work dir", evil, evil + " and /tmp/work dir", "%" + evil}), words);
}

TEST(Process, FindsProgramsAndTellsWhyNot) {
  ScratchDir dir;
  std::string script = dir.write("qv-tool", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(0, chmod(script.c_str(), 0755));
  std::string plain = dir.write("plain", "data");
  std::string found;
  EXPECT_EQ(S_OK, FindProgram(script, &found));
  EXPECT_EQ(script, found);
  EXPECT_EQ(S_OK, FindProgram("sh", &found));
  EXPECT_EQ(0, access(found.c_str(), X_OK));
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // "/nonexistent" and the empty entry (the current directory) are tried before the scratch
  // directory, so the lookup has to pass over entries that lack the file.
  setenv("PATH", ("/nonexistent::" + dir.path()).c_str(), 1);
  EXPECT_EQ(S_OK, FindProgram("qv-tool", &found));
  EXPECT_EQ(script, found);
  // The first match in PATH is reported as not executable instead of being skipped.
  EXPECT_EQ(E_ACCESSDENIED, FindProgram("plain", &found));  // there, but not executable
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(E_FILE_NOT_FOUND, FindProgram("qv-no-such-program", &found));
  // A word with "/" bypasses the PATH lookup, so a missing directory simply gives
  // E_FILE_NOT_FOUND.
  EXPECT_EQ(E_FILE_NOT_FOUND, FindProgram(dir / "missing/x", &found));
  EXPECT_EQ(E_ACCESSDENIED, FindProgram(plain, &found));
  EXPECT_EQ(E_ACCESSDENIED, FindProgram(dir.path(), &found));
  EXPECT_EQ(E_BAD_PATHNAME, FindProgram("", &found));
  EXPECT_EQ("/usr/bin", ProgramDirectory("/usr/bin/unzip"));
  EXPECT_EQ("", ProgramDirectory("unzip"));
}

TEST(Process, FileNameWithShellTextStaysOneArgument) {
  ScratchDir dir;
  const std::string evil = "a b \"q\"; touch pwned1 $(touch pwned2) `touch pwned3` |x";
  ProcessOptions opt;
  opt.workingDir = dir.path();
  opt.logDir = dir / "Logs";
  opt.title = "unpack";
  int code = -5;
  Words touch = SubstituteInWords(SplitCommandLine("touch %f"), {{"%f", evil}});
  ASSERT_EQ(S_OK, RunAndWait(touch, opt, &code));
  EXPECT_EQ(0, code);
  EXPECT_TRUE(PathExists(dir / evil));  // one file, named literally
  // None of the shell constructs in evil may have run in the working directory.
  for (const char* p : {"pwned", "pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(PathExists(dir / p));

  // The "%s" stays as it is because only "%f" is a placeholder. printf reuses its format for each
  // argument, so evil and x each print as one bracketed line.
  Words print = SubstituteInWords(SplitCommandLine("printf \"[%s]\\n\" %f x"), {{"%f", evil}});
  ASSERT_EQ(S_OK, RunAndWait(print, opt, &code));
  std::string log = FileText(dir / "Logs/unpack.log");
  // The leading "\n" is the end of the previous line in the shared log; the first touch run wrote
  // a header line but no output.
  EXPECT_NE(std::string::npos, log.find("\n[" + evil + "]\n[x]\n")) << log;
}

TEST(Process, ExitCodesAndStartFailuresAreDistinct) {
  ScratchDir dir;
  ProcessOptions opt;
  int code = -5;
  EXPECT_EQ(S_OK, RunAndWait({"true"}, opt, &code));
  EXPECT_EQ(0, code);
  EXPECT_EQ(S_OK, RunAndWait({"false"}, opt, &code));
  EXPECT_EQ(1, code);
  EXPECT_EQ(S_OK, RunAndWait({"sh", "-c", "exit 7"}, opt, &code));
  EXPECT_EQ(7, code);
  EXPECT_EQ(S_OK, RunAndWait({"sh", "-c", "kill -TERM $$"}, opt, &code));
  EXPECT_EQ(128 + SIGTERM, code);

  EXPECT_EQ(E_FILE_NOT_FOUND, RunAndWait({"qv-no-such-program"}, opt, &code));
  EXPECT_EQ(-1, code);
  std::string noInterpreter = dir.write("bad-script", "#!/nonexistent/interpreter\n");
  std::string noFormat = dir.write("not-a-program", "just text\n");
  chmod(noInterpreter.c_str(), 0755);
  chmod(noFormat.c_str(), 0755);
  // FindProgram accepts the file because it is executable; the start fails only when exec cannot
  // find the interpreter. That is reported as not found, not as an exit code.
  EXPECT_EQ(E_FILE_NOT_FOUND, RunAndWait({noInterpreter}, opt, &code));  // exec itself failed
  // An executable text file without "#!" makes exec fail; this is expected as E_FAIL, and code
  // stays -1.
  EXPECT_EQ(E_FAIL, RunAndWait({noFormat}, opt, &code));
  EXPECT_EQ(-1, code);
  opt.workingDir = dir / "missing";
  EXPECT_EQ(E_PATH_NOT_FOUND, RunAndWait({"true"}, opt, &code));
  EXPECT_EQ(E_BAD_PATHNAME, RunAndWait({}, ProcessOptions(), &code));
  EXPECT_EQ(E_POINTER, RunAndWait({"true"}, ProcessOptions(), nullptr));
}

TEST(Process, OutputIsAppendedToTheTitledLogInTheWorkingDirectory) {
  ScratchDir dir;
  ASSERT_EQ(0, mkdir((dir / "work").c_str(), 0755));
  ProcessOptions opt;
  opt.workingDir = dir / "work";
  opt.logDir = dir / "Logs";
  // The "/" in the title becomes "_" in the log name, while ":" is kept (see the file name read
  // below).
  opt.title = "Point 2:5020/1234 - binkd";
  // A descriptor of ours that is not close-on-exec must not reach the child.
  int leaked = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 57);
  ASSERT_GE(leaked, 57);
  int code;
  ASSERT_EQ(S_OK, RunAndWait({"sh", "-c", "pwd; echo oops >&2; ls /proc/self/fd; exit 3"}, opt,
                             &code));
  EXPECT_EQ(3, code);
  ASSERT_EQ(S_OK, RunAndWait({"echo", "second run"}, opt, &code));
  close(leaked);
  std::string log = FileText(dir / "Logs/Point 2:5020_1234 - binkd.log");
  // Standard output and error go to the same log in the order written, so the working directory
  // from pwd is followed directly by "oops".
  EXPECT_NE(std::string::npos, log.find(dir / "work\noops\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("\n57\n")) << log;
  EXPECT_NE(std::string::npos, log.find("second run\n"));
  // The first header at offset 0 shows the log was new. The second run's header must show its
  // command line quoted as JoinCommandLine writes it.
  size_t first = log.find("== "), second = log.find("\n== ");
  EXPECT_EQ(0u, first);
  EXPECT_NE(std::string::npos, log.find("echo \"second run\"", second)) << log;

  EXPECT_EQ("Point - binkd.log", LogFileName("Point - binkd"));
  EXPECT_EQ("_hidden_x_.log", LogFileName(".hidden/x\n"));
  EXPECT_EQ("console.log", LogFileName(""));
  // Worked example: 300 bytes are cut to 200, and ".log" adds 4, giving 204.
  EXPECT_EQ(204u, LogFileName(std::string(300, 'a')).size());
}

// Polls for up to 100 × 50 ms = 5 s, because detached children run on their own schedule.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 100 && !PathExists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return PathExists(path);
}

TEST(Process, DetachedStartLeavesNoChildBehind) {
  ScratchDir dir;
  ProcessOptions opt;
  opt.workingDir = dir.path();
  pid_t pid = 0;
  ASSERT_EQ(S_OK, StartDetached({"sleep", "30"}, opt, &pid));
  ASSERT_GT(pid, 0);
  // The child is a session leader, so its session id equals its process id.
  EXPECT_EQ(pid, getsid(pid));  // its own session
  // The program is a grandchild, so waitpid on it fails with ECHILD.
  EXPECT_EQ(-1, waitpid(pid, nullptr, WNOHANG));  // not our child: no zombie can stay
  EXPECT_EQ(ECHILD, errno);
  // With -1, waitpid fails only when we have no children at all, which proves the intermediate was
  // already reaped.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));  // and the intermediate is gone
  // Ends the 30 s sleep so it does not outlive the test.
  kill(pid, SIGKILL);

  ASSERT_EQ(S_OK, StartDetached({"touch", "started"}, opt, nullptr));
  EXPECT_TRUE(WaitForFile(dir / "started"));
  EXPECT_EQ(E_FILE_NOT_FOUND, StartDetached({"qv-no-such-program"}, opt, &pid));
  // A failed detached start must not leave the intermediate behind either.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
}

TEST(Process, UserCommandLineRunsThroughTheShell) {
  ScratchDir dir;
  ProcessOptions opt;
  opt.workingDir = dir.path();
  opt.logDir = dir.path();
  opt.title = "mine";
  // The shell interprets ";" and ">", which the word-based starters never do. The command runs
  // detached, so both the result file and the log are polled.
  ASSERT_EQ(S_OK, RunThroughShell("echo polled > out.txt; echo to-log", opt, nullptr));
  ASSERT_TRUE(WaitForFile(dir / "out.txt"));
  for (int i = 0; i < 100 && FileText(dir / "mine.log").find("to-log") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(std::string::npos, FileText(dir / "mine.log").find("to-log\n"));
}

TEST(Process, StopEventEndsTheWait) {
  StopEvent stop;
  ProcessOptions opt;
  opt.stopFd = stop.fd();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.set();
  });
  auto start = std::chrono::steady_clock::now();
  int code = 5;
  // sleep ends on SIGTERM, so the wait returns long before the 30 s.
  EXPECT_EQ(E_ABORT, RunAndWait({"sleep", "30"}, opt, &code));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(-1, code);
  stopper.join();
  // A child that ignores SIGTERM is killed with its session after the grace time.
  ScratchDir dir;
  opt.workingDir = dir.path();
  // The event is cleared so that its descriptor is not readable for the next run.
  stop.reset();
  EXPECT_EQ(S_OK, RunAndWait({"true"}, opt, &code));  // an unset stop does not disturb
  EXPECT_EQ(0, code);
  std::thread stopper2([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop.set();
  });
  start = std::chrono::steady_clock::now();
  // The child ignores SIGTERM, so only the SIGKILL after the 5 s grace ends it. That is why the
  // elapsed time is at least 5 s.
  EXPECT_EQ(E_ABORT, RunAndWait({"sh", "-c", "trap '' TERM; while :; do sleep 0.1; done"}, opt,
                                &code));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  stopper2.join();
  // After both aborts, no child may remain to be reaped.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
}

}  // namespace
}  // namespace qv
