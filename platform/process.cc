/*
 * Starts external programs from command lines split and quoted with backslash-and-quote rules,
 * either waiting for them or leaving them detached. PrepareLaunch does all the work that may
 * allocate before fork: it finds the program, checks the working directory and opens the child's
 * standard streams. Spawn forks, and the child reports a pid, a failed chdir or a failed execve
 * through a close-on-exec pipe whose end-of-file means execve succeeded. WaitForChild then waits,
 * and when the stop comes it ends the child's whole process group.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/directories.h"
#include "platform/paths.h"
#include "platform/stop_event.h"

extern char** environ;

namespace qv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Moves a descriptor above 0-2 so that setting up the child's standard
// streams cannot clobber it.
int AboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

// What the child tells the parent through the report pipe.
struct Report {
  int kind;  // kPid, kChdirFailed, kExecFailed
  int value;
};
constexpr int kPid = 1, kChdirFailed = 2, kExecFailed = 3;

void SendReport(int fd, int kind, int value) {
  Report r{kind, value};
  while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
  }
}

// Everything the child needs, prepared before fork (after fork only
// async-signal-safe calls are made).
struct Launch {
  std::string program;
  std::vector<std::string> words;
  std::vector<char*> argv;
  std::string workingDir;
  Fd in, out;  // /dev/null, and the log (or /dev/null)
};

[[noreturn]] void BecomeProgram(const Launch& l, int reportFd) {
  ::setsid();
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(l.in.fd, 0);
  ::dup2(l.out.fd, 1);
  ::dup2(l.out.fd, 2);
  if (!l.workingDir.empty() && ::chdir(l.workingDir.c_str()) != 0) {
    SendReport(reportFd, kChdirFailed, errno);
    ::_exit(127);
  }
  // Nothing of ours passes to the program but its three standard streams.
  if (reportFd > 3) ::close_range(3, static_cast<unsigned>(reportFd - 1), 0);
  ::close_range(static_cast<unsigned>(reportFd + 1), ~0u, 0);
  ::execve(l.program.c_str(), l.argv.data(), environ);
  SendReport(reportFd, kExecFailed, errno);
  ::_exit(127);
}

std::string LocalTimeText() {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  char buf[32];
  ::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

HRESULT PrepareLaunch(const std::vector<std::string>& words, const ProcessOptions& options,
                      Launch* l) {
  if (words.empty()) return E_BAD_PATHNAME;
  HRESULT hr = FindProgram(words[0], &l->program);
  if (hr != S_OK) return hr;
  if (!options.workingDir.empty()) {
    struct stat st;
    if (::stat(options.workingDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return E_PATH_NOT_FOUND;
    l->workingDir = options.workingDir;
  }
  l->words = words;
  for (std::string& w : l->words) l->argv.push_back(w.data());
  l->argv.push_back(nullptr);
  l->in.fd = AboveStdio(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (l->in.fd < 0) return StatusFromErrno(errno);
  // Without a log directory both output streams go to /dev/null. Otherwise the program's stdout
  // and stderr share one append-mode log per title, and each run first writes a header line with
  // the local time and the quoted command line.
  if (options.logDir.empty()) {
    l->out.fd = AboveStdio(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    return l->out.fd < 0 ? StatusFromErrno(errno) : S_OK;
  }
  hr = CreateDirectoryPath(options.logDir);
  if (hr != S_OK) return hr;
  std::string log = JoinPath(options.logDir, LogFileName(options.title));
  l->out.fd = AboveStdio(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (l->out.fd < 0) return StatusFromErrno(errno);
  std::string head = "== " + LocalTimeText() + " " + JoinCommandLine(words) + "\n";
  if (::write(l->out.fd, head.data(), head.size()) < 0) return StatusFromErrno(errno);
  return S_OK;
}

// Forks the program (through an intermediate process when detached). On
// S_OK *pid is the program's process id; when not detached the caller must
// reap it.
HRESULT Spawn(const Launch& l, bool detached, pid_t* pid) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return StatusFromErrno(errno);
  Fd readEnd(AboveStdio(fds[0])), writeEnd(AboveStdio(fds[1]));
  if (readEnd.fd < 0 || writeEnd.fd < 0) return E_FAIL;

  pid_t child = ::fork();
  if (child < 0) return StatusFromErrno(errno);
  if (child == 0) {
    ::close(readEnd.fd);
    // A detached start forks twice: the intermediate reports the grandchild's pid and exits at
    // once, so the program is no longer this process's child, and only the short-lived
    // intermediate has to be reaped.
    if (detached) {
      pid_t grandchild = ::fork();
      if (grandchild != 0) {
        SendReport(writeEnd.fd, grandchild > 0 ? kPid : kExecFailed,
                   grandchild > 0 ? grandchild : errno);
        ::_exit(0);
      }
    }
    BecomeProgram(l, writeEnd.fd);
  }
  // The parent's copy of the write end must be closed, or read would never see end-of-file after
  // execve succeeds.
  writeEnd.reset();

  pid_t program = detached ? -1 : child;
  int failure = 0, failedKind = 0;
  Report r;
  for (;;) {
    ssize_t n = ::read(readEnd.fd, &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    // A detached start may send two reports on the one pipe, the intermediate's pid and then the
    // grandchild's failure, so the loop reads until every write end has closed.
    if (n != static_cast<ssize_t>(sizeof r)) break;  // end: the program was executed
    if (r.kind == kPid) {
      program = r.value;
    } else {
      failedKind = r.kind;
      failure = r.value;
    }
  }
  // The intermediate is always reaped here; a waited-for child is reaped here only when it failed
  // before execve, since otherwise the caller waits for it.
  if (detached) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  } else if (failedKind) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (failedKind == kChdirFailed) return E_PATH_NOT_FOUND;
  if (failedKind) return StatusFromErrno(failure);
  if (program <= 0) return E_FAIL;
  *pid = program;
  return S_OK;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A death by signal is answered as 128 plus the signal number, so SIGKILL (9) gives 137; any
  // other status gives -1.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child; with a stop descriptor, ends its session when the
// stop comes. S_OK with the status, or E_ABORT.
HRESULT WaitForChild(pid_t pid, int stopFd, int* status) {
  if (stopFd >= 0) {
    // The pidfd becomes readable when the child exits, so WaitReadable can wake for either the
    // exit or the stop; when pidfd_open fails the fd is -1.
    Fd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
      // Without pidfd (old kernels) look at the child every 100 ms.
      int r = WaitReadable(pidFd.fd, stopFd, pidFd.fd >= 0 ? -1 : 100);
      if (r == 2) break;
      if (r < 0) {
        stopFd = -1;  // cannot watch the stop any more: wait without limit
        break;
      }
      pid_t done = ::waitpid(pid, status, WNOHANG);
      if (done == pid) return S_OK;
      if (done < 0 && errno != EINTR) return E_FAIL;
    }
    // After the stop, the group gets SIGTERM and up to 50 checks 100 ms apart (about five seconds)
    // before SIGKILL, and the blocking loop below then reaps the child and answers E_ABORT.
    if (stopFd >= 0) {
      ::kill(-pid, SIGTERM);
      for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, status, WNOHANG) == pid) return E_ABORT;
        ::usleep(100000);
      }
      ::kill(-pid, SIGKILL);
    }
  }
  for (;;) {
    pid_t done = ::waitpid(pid, status, 0);
    // stopFd is still set only on the stop path, so one loop answers E_ABORT there and S_OK for a
    // plain wait or one whose stop watch failed.
    if (done == pid) return stopFd >= 0 ? E_ABORT : S_OK;
    if (done < 0 && errno != EINTR) return E_FAIL;
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false, inQuotes = false;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == '\\') ++n, ++i;
      if (i < line.size() && line[i] == '"') {
        cur.append(n / 2, '\\');
        if (n % 2) {
          cur.push_back('"');
          ++i;
        }
      } else {
        cur.append(n, '\\');
      }
      inWord = true;
    } else if (c == '"') {
      // A quote starts a word even when nothing follows, so "" alone yields one empty word; inside
      // quotes a doubled quote gives one literal quote.
      inWord = true;
      if (inQuotes && i + 1 < line.size() && line[i + 1] == '"') {
        cur.push_back('"');
        i += 2;
      } else {
        inQuotes = !inQuotes;
        ++i;
      }
    } else if (IsBlank(c) && !inQuotes) {
      if (inWord) words.push_back(std::move(cur));
      cur.clear();
      inWord = false;
      ++i;
    } else {
      cur.push_back(c);
      inWord = true;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(cur));
  return words;
}

std::string QuoteCommandWord(std::string_view word) {
  // An empty word is quoted so that it survives as "", and a word with no blank or quote is passed
  // bare even with backslashes, which stay literal when no quote follows them.
  bool plain = !word.empty();
  for (char c : word)
    if (IsBlank(c) || c == '"') plain = false;
  if (plain) return std::string(word);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out.push_back('"');
  return out;
}

std::string JoinCommandLine(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += QuoteCommandWord(w);
  }
  return out;
}

std::vector<std::string> SubstituteInWords(
    const std::vector<std::string>& words,
    const std::vector<std::pair<std::string, std::string>>& placeholders) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& word : words) {
    std::string w;
    size_t i = 0;
    while (i < word.size()) {
      const std::pair<std::string, std::string>* hit = nullptr;
      // Placeholders are tried in list order at each position and the first match wins, so when
      // one key is a prefix of another the longer must come first to be used; inserted text is not
      // scanned again.
      for (const auto& p : placeholders) {
        if (!p.first.empty() && word.compare(i, p.first.size(), p.first) == 0) {
          hit = &p;
          break;
        }
      }
      if (hit) {
        w += hit->second;
        i += hit->first.size();
      } else {
        w.push_back(word[i++]);
      }
    }
    out.push_back(std::move(w));
  }
  return out;
}

HRESULT FindProgram(const std::string& word, std::string* path) {
  if (!path) return E_POINTER;
  path->clear();
  if (word.empty()) return E_BAD_PATHNAME;
  auto check = [](const std::string& p) -> HRESULT {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return StatusFromErrno(errno);
    if (!S_ISREG(st.st_mode) || ::access(p.c_str(), X_OK) != 0) return E_ACCESSDENIED;
    return S_OK;
  };
  if (word.find('/') != std::string::npos) {
    HRESULT hr = check(word);
    if (hr == S_OK) *path = word;
    return hr == E_PATH_NOT_FOUND ? E_FILE_NOT_FOUND : hr;
  }
  const char* env = std::getenv("PATH");
  std::string dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
  HRESULT result = E_FILE_NOT_FOUND;
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos
                                                                     : colon - start);
    std::string candidate = JoinPath(dir.empty() ? "." : dir, word);
    HRESULT hr = check(candidate);
    if (hr == S_OK) {
      *path = candidate;
      return S_OK;
    }
    // A matching but non-executable file makes the final answer E_ACCESSDENIED rather than
    // E_FILE_NOT_FOUND, yet later directories are still searched for an executable one.
    if (hr == E_ACCESSDENIED) result = E_ACCESSDENIED;
    if (colon == std::string::npos) return result;
    start = colon + 1;
  }
}

std::string ProgramDirectory(const std::string& word) {
  if (word.find('/') == std::string::npos) return "";
  return DirName(word);
}

std::string LogFileName(std::string_view title) {
  std::string name(title.substr(0, 200));
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    // "/" and control bytes become "_" so that the title stays one file name inside logDir; a
    // leading "." becomes "_", so the title ".." gives "_..log".
    if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
  }
  if (name.empty()) name = "console";
  if (name[0] == '.') name[0] = '_';
  return name + ".log";
}

HRESULT RunAndWait(const std::vector<std::string>& words, const ProcessOptions& options,
                   int* exitCode) {
  if (!exitCode) return E_POINTER;
  *exitCode = -1;
  Launch l;
  HRESULT hr = PrepareLaunch(words, options, &l);
  if (hr != S_OK) return hr;
  pid_t pid;
  hr = Spawn(l, false, &pid);
  if (hr != S_OK) return hr;
  int status = 0;
  hr = WaitForChild(pid, options.stopFd, &status);
  if (hr == S_OK) *exitCode = ExitCodeOf(status);
  return hr;
}

HRESULT StartDetached(const std::vector<std::string>& words, const ProcessOptions& options,
                      pid_t* pid) {
  Launch l;
  HRESULT hr = PrepareLaunch(words, options, &l);
  if (hr != S_OK) return hr;
  pid_t started;
  hr = Spawn(l, true, &started);
  if (hr == S_OK && pid) *pid = started;
  return hr;
}

HRESULT RunThroughShell(const std::string& commandLine, const ProcessOptions& options, pid_t* pid) {
  // The whole line is one argument to /bin/sh -c, started detached, so the shell interprets it and
  // no quoting is applied to it.
  return StartDetached({"/bin/sh", "-c", commandLine}, options, pid);
}

}  // namespace qv
