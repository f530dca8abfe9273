// Running external programs (archivers, the mailer) as child processes.
//
// Nothing here goes through a shell, except RunThroughShell, which exists for
// one purpose only (see there). A command template from a setting is split
// into words first (SplitCommandLine) and its placeholders are substituted
// inside the words afterwards (SubstituteInWords), so a file name with
// blanks, quotes, ";" or "$(...)" stays one argument and never becomes a
// command.
//
// "A new console titled T, shown minimised" becomes: the child runs in a new
// session (setsid) with its standard input from /dev/null and its standard
// output and error appended to "<logDir>/<T>.log".
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errno_status.h"

namespace qv {

// Splits a command line into words by the convention of Windows programs:
// words are separated by blanks, tabs and line ends; double quotes group
// blanks into a word and are removed ("c:\Program Files\x" stays one word),
// "" inside quotes is one literal quote; 2n backslashes before a quote give n
// backslashes and the quote acts, 2n+1 give n backslashes and a literal quote;
// backslashes anywhere else stand for themselves (c:\dir\file). An empty
// quoted word ("") is kept as an empty word.
std::vector<std::string> SplitCommandLine(std::string_view line);

// A word written so that SplitCommandLine gives it back unchanged: as it is
// when it has no blank, tab, line end or quote and is not empty, otherwise in
// quotes with its quotes and the backslashes before them escaped.
std::string QuoteCommandWord(std::string_view word);

// The words joined by single blanks, each through QuoteCommandWord (for
// showing a command line; SplitCommandLine gives the words back).
std::string JoinCommandLine(const std::vector<std::string>& words);

// Substitutes placeholders inside each word: every occurrence of a name
// (such as "%f") is replaced by its value. The scan goes left to right; at
// each position the first name in list order that matches (exactly, case
// counts) is replaced, and scanning goes on after it, so a value is never
// scanned again. A word stays one word whatever its value contains.
std::vector<std::string> SubstituteInWords(
    const std::vector<std::string>& words,
    const std::vector<std::pair<std::string, std::string>>& placeholders);

// Finds the program of a command's first word. A word with "/" is used as it
// is; a word without one is looked up in the directories of $PATH
// (/usr/local/bin:/usr/bin:/bin when unset; an empty entry is the current
// directory). S_OK with the program's path in *path; E_FILE_NOT_FOUND when
// there is no such file; E_ACCESSDENIED when the file is a directory or not
// executable; E_BAD_PATHNAME for an empty word; E_POINTER for null path.
HRESULT FindProgram(const std::string& word, std::string* path);

// The directory of the program named by a command's first word, where the
// program runs: the word up to its last "/"; "" (the caller's directory)
// when it has none.
std::string ProgramDirectory(const std::string& word);

// The name of the log file of a console titled `title`: the title with "/",
// control characters and a leading "." replaced by "_", cut to 200 bytes,
// "console" when empty, then ".log".
std::string LogFileName(std::string_view title);

struct ProcessOptions {
  // The child's working directory; empty: the caller's.
  std::string workingDir;
  // The console title; names the log file.
  std::string title;
  // Output goes to "<logDir>/<LogFileName(title)>", appended, preceded by a
  // line "== <local time> <command line>"; the directory is created when
  // missing. Empty: output is discarded.
  std::string logDir;
  // RunAndWait only: when this descriptor becomes readable (a StopEvent's
  // fd()), the child's session is sent SIGTERM, and SIGKILL 5 seconds later
  // if it still runs; the wait then answers E_ABORT. Negative: wait without
  // limit.
  int stopFd = -1;
};

// Runs the program of words[0] (FindProgram) with the words as its
// arguments (words[0] as its name) and waits for it to end. S_OK when it
// ran: *exitCode is its exit code (0 is success; 128 + the signal number
// when a signal ended it). When it could not be started, nothing ran and
// *exitCode is -1: the status of FindProgram; E_PATH_NOT_FOUND when the
// working directory is missing; the errno status of the failed start (log
// file, exec). E_ABORT when stopped by options.stopFd. E_BAD_PATHNAME for no
// words; E_POINTER for null exitCode.
HRESULT RunAndWait(const std::vector<std::string>& words, const ProcessOptions& options,
                   int* exitCode);

// Starts the program like RunAndWait without waiting for it. The child is
// not our child (it is started through a short-lived intermediate process
// that is reaped at once), so it never remains as a zombie and goes on after
// we end. S_OK with its process id in *pid (may be null) once the program has
// been executed; the same failures as RunAndWait.
HRESULT StartDetached(const std::vector<std::string>& words, const ProcessOptions& options,
                      pid_t* pid);

// Starts "/bin/sh -c commandLine" detached, as StartDetached does. ONLY for
// a command line that the user typed himself as his own command (a
// transport of TYPE 3, "an external command line or batch file started
// exactly as written"): the shell interprets it, so it must never contain
// text from anywhere else (file names, message fields, received data).
HRESULT RunThroughShell(const std::string& commandLine, const ProcessOptions& options, pid_t* pid);

}  // namespace qv
