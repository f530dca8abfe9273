#include "ftn/engine/transport_template.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace qv::ftn {
namespace {

TEST(ExpandTemplate, ReplacesNamesWithoutRegardToCaseAndCopiesTheRest) {
  const std::vector<TemplateVariable> vars = {
      {"%OUT", "first"}, {"%OUTBOUND", "never"}, {"%PASS", "p%OUTx"}, {"%Z", ""}};
  struct Case {
    std::string text, want;
  } cases[] = {
      {"domain %OUTBOUND 2", "domain firstBOUND 2"},  // the first name in list order wins
      {"%out %Out %oUT", "first first first"},        // case does not count
      {"node %PASS", "node p%OUTx"},                  // a value is never scanned again
      {"# %HOME% and 100% and %", "# %HOME% and 100% and %"},  // no name: copied
      {"%%OUT%", "%first%"},
      {"a%Zb%z", "ab"},
      {"%OU", "%OU"},  // a name cut off by the end of the text
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ExpandTemplate(c.text, vars)) << c.text;
}

// The template's active lines, in order, as binkd is given them.
std::vector<std::string> ActiveLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

TEST(BinkdTemplate, HoldsTheFixedActiveLinesAndNoPlaceholderInComments) {
  const std::string text(BinkdTemplate());
  EXPECT_EQ(0u, text.find("# Nodeway generated Binkd sample configuration file\n"));
  const std::vector<std::string> want = {
      "domain fidonet %OUTBOUND %DEF_ZONE",
      "address %LOCAL_FTNADDR",
      "sysname \"%LOCAL_SYSNAME\"",
      "location \"%LOCAL_LOCATION\"",
      "sysop \"%LOCAL_SYSOP\"",
      "nodeinfo 115200,TCP,BINKP",
      "rescan-delay 1", "maxservers 2", "maxclients 2", "try 10", "hold 600", "send-if-pwd",
      "log binkd.log", "loglevel 4", "conlog 4", "percents", "printq", "backresolv",
      "inbound %INBOUND_ROOT",
      "inbound-nonsecure %INBOUND_UNKNOWN",
      "temp-inbound %INBOUND_INCOMPLETE",
      "minfree 2048", "minfree-nonsecure 2048", "kill-dup-partial-files",
      "kill-old-partial-files 86400", "kill-old-bsy 43200",
      "filebox   %TMAIL_FBOXES",
      "prescan",
      "passwords %TMAIL_LIST_PASS",
      "node %REMOTE_FTNADDR - %PASS",
      "node %REMOTE_FTNADDR %REMOTE_IPADDR:%PORT;* %PASS %FLAVOUR %OBOX %IBOX",
  };
  EXPECT_EQ(want, ActiveLines(text));

  // Every one of the 18 names is used, and only in active lines: expanded
  // with markers, the comment lines stay as they were.
  const char* names[] = {"%DEF_ZONE", "%LOCAL_FTNADDR", "%LOCAL_SYSNAME", "%LOCAL_LOCATION",
                         "%LOCAL_SYSOP", "%REMOTE_IPADDR", "%PORT", "%REMOTE_FTNADDR",
                         "%TMAIL_LIST_PASS", "%PASS", "%OUTBOUND", "%INBOUND_ROOT",
                         "%INBOUND_UNKNOWN", "%INBOUND_INCOMPLETE", "%TMAIL_FBOXES", "%FLAVOUR",
                         "%OBOX", "%IBOX"};
  std::vector<TemplateVariable> vars;
  for (const char* n : names) vars.push_back({n, std::string("<") + (n + 1) + ">"});
  const std::string expanded = ExpandTemplate(text, vars);
  auto comments = [](const std::string& t) {
    std::string out;
    std::istringstream in(t);
    for (std::string line; std::getline(in, line);)
      if (line.empty() || line[0] == '#') out += line + "\n";
    return out;
  };
  EXPECT_EQ(comments(text), comments(expanded));
  for (const char* n : names)
    EXPECT_NE(std::string::npos, expanded.find(std::string("<") + (n + 1) + ">")) << n;
  // The comment that mentions binkd's own %NAME% keeps it.
  EXPECT_NE(std::string::npos, expanded.find("\"%NAME%\""));
}

}  // namespace
}  // namespace qv::ftn
