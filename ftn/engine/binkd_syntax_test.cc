/*
 * Tests the binkd syntax helpers in two ways. First they are checked against fixed expected
 * strings. Then an installed binkd parses generated configurations through the dump helpers, and
 * the test checks that sysname, inbound and node passwords come back as they were written. The
 * second test is skipped when no binkd is found; each password gets a fresh a.cfg built on one
 * shared head, and the password-file cases rewrite link.psw before each dump.
 */
#include "ftn/engine/binkd_syntax.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ftn/engine/binkd_test_support.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

TEST(BinkdSyntax, EscapesWhatBinkdWouldReadOtherwise) {
  struct Case {
    std::string value, want;
  } cases[] = {
      {"/home/me/fido/Outbound", "/home/me/fido/Outbound"},  // plain paths are unchanged
      {"c:\\fido\\in", "c:\\\\fido\\\\in"},                   // backslashes doubled
      {"/home/me/My Fido/in", "/home/me/My\\ Fido/in"},
      {"100%HOME%", "100\\%HOME\\%"},
      {"Say \"hi\"", "Say\\ \\\"hi\\\""},
      {"#1", "\\#1"},
      {"a\tb\nc\x7f", "a\\011b\\012c\\177"},
      {"\xcf\xf0\xe8", "\xcf\xf0\xe8"},  // ANSI letters are copied
      {"", ""},
  };
  // The input is streamed after a failure so that the failing case is named.
  for (const Case& c : cases) EXPECT_EQ(c.want, EscapeBinkdWord(c.value)) << c.value;

  EXPECT_STREQ("", BinkdPasswordFault(""));
  // Percent, quote, "#", comma and backslash are no fault: node lines escape them, and the
  // password file takes them literally.
  EXPECT_STREQ("", BinkdPasswordFault("p%w\"#,\\"));
  EXPECT_STRNE("", BinkdPasswordFault("two words"));
  EXPECT_STRNE("", BinkdPasswordFault("tab\there"));
  // A carriage return alone already fails as a control character.
  EXPECT_STRNE("", BinkdPasswordFault("line\r\n"));

  EXPECT_EQ("2:5020/1196 secret", BinkdPasswordLine("2:5020/1196", "secret"));
  EXPECT_EQ("2:5020/1196 -", BinkdPasswordLine("2:5020/1196", ""));
  // The password file is not unescaped by binkd, so the percent sign must stay as stored.
  EXPECT_EQ("2:5020/1196 100%x", BinkdPasswordLine("2:5020/1196", "100%x"));  // as stored
  EXPECT_EQ("-", BinkdNodePassword(""));
  EXPECT_EQ("100\\%x", BinkdNodePassword("100%x"));
}

// The real binkd reads every escaped value back as it was, inside quotes and
// as a bare word, and reads the password file's "-" as the node line's "-".
TEST(BinkdSyntax, BinkdReadsTheValuesBack) {
  const std::string binkd = BinkdForTests();
  if (binkd.empty()) GTEST_SKIP() << "binkd is not installed";
  ScratchDir dir;
  // Every escaped character, plus a tab, inside the quoted sysname checks that the escapes still
  // read right within quotes.
  const std::string sysname = "My \"best\" link, 100% \\ #1\ttab";
  // The inbound path is used as a bare word holding blanks, "#" and a %NAME% pattern that must not
  // be expanded.
  const std::string inbound = dir / "in box #1 %HOME%";
  ASSERT_EQ(0, ::mkdir(inbound.c_str(), 0700));
  // Covers a pair of percent signs, a leading "#", backslash and quote, a trailing percent sign
  // and a plain word.
  const std::string passwords[] = {"p%w%d", "#x\\y\"z", "100%", "plain"};
  const std::string head = "domain fidonet " + EscapeBinkdWord(dir / "out") + " 2\n" +
                           "address 2:5020/1196.102\n"
                           "sysname \"" + EscapeBinkdWord(sysname) + "\"\n"
                           "location \"x\"\nsysop \"y\"\nnodeinfo 115200,TCP,BINKP\n"
                           "inbound " + EscapeBinkdWord(inbound) + "\n";
  for (const std::string& pw : passwords) {
    const std::string cfg =
        dir.write("a.cfg", head + "node 2:5020/1196 - " + BinkdNodePassword(pw) + "\n");
    BinkdDump d = DumpBinkdConfig(binkd, cfg);
    ASSERT_EQ(0, d.exitCode) << d.text;
    EXPECT_EQ(sysname, d.value("sysname"));
    EXPECT_EQ(inbound, d.value("inbound"));
    ASSERT_EQ(1u, d.entries("node").size()) << d.text;
    // The dumped node entry must hold pw itself, so the escapes on the node line have been undone.
    EXPECT_EQ("2:5020/1196@fidonet  - " + pw + " f - -", d.entries("node")[0]);
  }

  // No password: the node line's "-" and the password file's "-" are read
  // alike; a password file line with nothing after the address is skipped.
  const std::string psw = dir / "link.psw";
  // The head has no node line, so any node entry in these dumps comes only from the password file.
  const std::string base = head + "passwords " + EscapeBinkdWord(psw) + "\n";
  // The dump of the node line's "-" serves as the reference, whatever binkd prints for no
  // password.
  const std::string noneByNode = DumpBinkdConfig(
      binkd, dir.write("n.cfg", head + "node 2:5020/1196 - " + BinkdNodePassword("") + "\n"))
      .entries("node").at(0);
  dir.write("link.psw", BinkdPasswordLine("2:5020/1196", ""));
  EXPECT_EQ(noneByNode, DumpBinkdConfig(binkd, dir.write("p.cfg", base)).entries("node").at(0));
  dir.write("link.psw", "2:5020/1196 ");
  // A line with the address and a blank but no password produces no node entry at all.
  EXPECT_TRUE(DumpBinkdConfig(binkd, dir.write("p.cfg", base)).entries("node").empty());
  dir.write("link.psw", BinkdPasswordLine("2:5020/1196", "100%x"));
  EXPECT_EQ("2:5020/1196@fidonet  - 100%x f - -",
            DumpBinkdConfig(binkd, dir.write("p.cfg", base)).entries("node").at(0));
}

}  // namespace
}  // namespace qv::ftn
