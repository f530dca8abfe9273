// qv: the console program of Quorvale. Dispatches "qv WORD [WORD] ARGS" to the
// longest registered command name that the leading words spell.
#include <gmime/gmime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/hive_check.h"

namespace qv::cli {

static std::vector<Command>& Table() {
  static std::vector<Command> table;
  return table;
}

bool RegisterCommand(const Command& c) {
  Table().push_back(c);
  return true;
}

const std::vector<Command>& Commands() {
  auto& t = Table();
  std::sort(t.begin(), t.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return t;
}

bool WantsHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

int Usage(const Command& c, const std::string& text) {
  std::fprintf(stderr, "qv %s: %s\nTry 'qv %s --help'.\n", c.name, text.c_str(), c.name);
  return 2;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "qv: %s\n", text.c_str());
  return 1;
}

static void PrintOverview() {
  std::printf(
      "qv - the Quorvale point station on the console\n\n"
      "Usage: qv COMMAND [ARGS...]\n"
      "       qv COMMAND --help\n\n"
      "The profile directory is $QUORVALE_HOME (default ~/.quorvale).\n\n"
      "Commands:\n");
  for (const auto& c : Commands()) std::printf("  %-22s %s\n", c.name, c.summary);
}

// The commands whose names begin with `group` ("ftn", "ftn config") and a
// blank, in name order; none when `group` names no group.
static std::vector<const Command*> GroupMembers(const std::string& group) {
  std::vector<const Command*> members;
  for (const auto& c : Commands())
    if (std::strncmp(c.name, group.c_str(), group.size()) == 0 && c.name[group.size()] == ' ')
      members.push_back(&c);
  return members;
}

static void PrintMembers(const std::string& group) {
  for (const Command* c : GroupMembers(group)) std::printf("  %-22s %s\n", c->name, c->summary);
}

}  // namespace qv::cli

int main(int argc, char** argv) {
  using namespace qv::cli;
  g_mime_init();
  std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    PrintOverview();
    return words.empty() ? 2 : 0;
  }
  const Command* best = nullptr;
  size_t bestWords = 0;
  for (const auto& c : Commands()) {
    // Split the command name into words and compare with the leading args.
    std::vector<std::string> parts;
    for (const char* p = c.name; *p;) {
      const char* e = std::strchr(p, ' ');
      if (!e) e = p + std::strlen(p);
      parts.emplace_back(p, e);
      p = *e ? e + 1 : e;
    }
    if (parts.size() > words.size() || parts.size() <= bestWords) continue;
    if (std::equal(parts.begin(), parts.end(), words.begin())) {
      best = &c;
      bestWords = parts.size();
    }
  }
  if (!best) {
    // The leading words may name a group of commands ("qv ftn --help"):
    // its commands are listed; a word after them that none has is unknown.
    std::string group;
    size_t groupWords = 0;
    for (std::string spelled; groupWords < words.size() && words[groupWords][0] != '-';) {
      spelled += (groupWords ? " " : "") + words[groupWords];
      if (GroupMembers(spelled).empty()) break;
      group = spelled;
      ++groupWords;
    }
    std::vector<std::string> rest(words.begin() + static_cast<long>(groupWords), words.end());
    if (!group.empty() && (rest.empty() || WantsHelp(rest))) {
      std::printf("Usage: qv %s COMMAND [ARGS...]\n       qv %s COMMAND --help\n\nCommands:\n",
                  group.c_str(), group.c_str());
      PrintMembers(group);
      return rest.empty() ? 2 : 0;
    }
    if (group.empty())
      std::fprintf(stderr, "qv: unknown command '%s'. Try 'qv --help'.\n", words[0].c_str());
    else
      std::fprintf(stderr, "qv: unknown command '%s %s'. Try 'qv %s --help'.\n", group.c_str(),
                   rest[0].c_str(), group.c_str());
    return 2;
  }
  std::vector<std::string> args(words.begin() + static_cast<long>(bestWords), words.end());
  if (WantsHelp(args)) {
    std::printf("%s", best->help);
    if (!GroupMembers(best->name).empty()) {  // "qv reg --help"
      std::printf("\nCommands:\n");
      PrintMembers(best->name);
    }
    return 0;
  }
  // A damaged hive is reported by every command; one that cannot be read
  // at all stops it (`reg repair` reports it itself).
  if (std::strcmp(best->name, "reg repair") != 0 && !ReportDamagedHives()) return 1;
  int rc = best->run(args);
  g_mime_shutdown();
  return rc;
}
