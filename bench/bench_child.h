// Benchmark phases in child processes, so that each phase's peak memory
// (ru_maxrss) is its own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace qv::bench {

// Runs fn in a child process and waits for it; a phase that does not exit
// with status 0 ends the benchmark with "<program>: a phase failed".
inline void RunInChild(const char* program, const std::function<void()>& fn) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: a phase failed (status %d)\n", program, status);
    std::exit(1);
  }
}

}  // namespace qv::bench
