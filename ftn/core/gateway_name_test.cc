/*
 * Checks GatewayName through its public methods. Most cases start from Stale, a fully filled
 * object, so a setter that skips clear shows up as a leftover field. A table of mailbox texts
 * drives setFromText through each rule for splitting, quoting, escapes and trimming. The other
 * tests cover setFromPair, setFromFtn with its 260-character caps and a round trip back through
 * setFromText, the display preview, and matches, which is checked in both directions so that it
 * stays symmetric.
 */
#include "ftn/core/gateway_name.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::ftn {
namespace {

// A name filled with an FTN person, so that every setter must clear it.
GatewayName Stale() {
  // Afterwards every string is non-empty and hasFtnAddress is true, so each stale field differs
  // from the values the tests expect.
  GatewayName g;
  g.setFromFtn("Stale", "9:9/9.9", "stale");
  return g;
}

struct TextCase {
  const char* text;
  const char* name;
  const char* mailbox;
  const char* domain;
  FtnAddress address;  // all zero: no FTN address
};

TEST(GatewayNameSetFromText, SplitsNamesAndMailboxes) {
  const TextCase cases[] = {
      {"\"Ivan Petrov\" <Ivan.Petrov@p5.f10.n5020.z2.fidonet.org>", "Ivan Petrov",
       "Ivan.Petrov@p5.f10.n5020.z2.fidonet.org", "fidonet.org", {2, 5020, 10, 5}},
      {"Ivan Petrov <ivan@f10.n5020.z2>", "Ivan Petrov", "ivan@f10.n5020.z2", "",
       {2, 5020, 10, 0}},
      {"<ivan@n5020.z2.example> Ivan", "Ivan", "ivan@n5020.z2.example", "example",
       {2, 5020, 0, 0}},
      {"(Ivan Petrov) <ivan@n5020.z2.x>", "Ivan Petrov", "ivan@n5020.z2.x", "x", {2, 5020, 0, 0}},
      // The "<" nearest to the first ">" opens the mailbox.
      {"a <b <c@f1.n1.z1>", "a <b", "c@f1.n1.z1", "", {1, 1, 1, 0}},
      // Bare mailboxes: the word around the last "@", the name beside it.
      {"ivan@example.com", "", "ivan@example.com", "", {}},
      {"ivan@f10.n5020.z2.example Ivan Petrov", "Ivan Petrov", "ivan@f10.n5020.z2.example",
       "example", {2, 5020, 10, 0}},
      {"Ivan Petrov ivan@f10.n5020.z2", "Ivan Petrov", "ivan@f10.n5020.z2", "", {2, 5020, 10, 0}},
      {"a@b c@f1.n1.z1", "a@b", "c@f1.n1.z1", "", {1, 1, 1, 0}},
      // Quotes around the local part or the host belong to the mailbox word.
      {"\"Ivan Petrov\"@f10.n5020.z2.example", "", "Ivan Petrov@f10.n5020.z2.example",
       "example", {2, 5020, 10, 0}},
      {"Ivan \"I P\"@f10.n5020.z2", "Ivan", "I P@f10.n5020.z2", "", {2, 5020, 10, 0}},
      {"Ivan ivan@\"f10.n5020.z2.example\" tail", "Ivan", "ivan@f10.n5020.z2.example", "example",
       {2, 5020, 10, 0}},
      {"Ivan <\"Ivan Petrov\"@\"f10.n5020.z2.example\">", "Ivan",
       "Ivan Petrov@f10.n5020.z2.example", "example", {2, 5020, 10, 0}},
      {"Ivan <\"ivan@example.com\">", "Ivan", "ivan@example.com", "", {}},
      // Only the text before the first ";" is split.
      {"Ivan <ivan@f10.n5020.z2.a>; Petr <petr@f20.n5020.z2.b>", "Ivan", "ivan@f10.n5020.z2.a",
       "a", {2, 5020, 10, 0}},
      {"ivan@f10.n5020.z2;Petr <petr@example.com>", "", "ivan@f10.n5020.z2", "",
       {2, 5020, 10, 0}},
      // Escapes in the name; an unknown one keeps its backslash.
      {"\"Ivan \\\"The Terrible\\\" Petrov\" <ivan@example.com>", "Ivan \"The Terrible\" Petrov",
       "ivan@example.com", "", {}},
      {"(O\\'Brien \\(Jr\\) \\\\ \\x\\?) <o@example.com>", "O'Brien (Jr) \\ \\x?",
       "o@example.com", "", {}},
      {"\"Trailing\\\\\" <t@example.com>", "Trailing\\", "t@example.com", "", {}},
      // Without "@" an empty name becomes the mailbox; without "<" all is name.
      {"<Ivan>", "Ivan", "Ivan", "", {}},
      {"Ivan Petrov", "Ivan Petrov", "", "", {}},
      {"", "", "", "", {}},
      // Trimming takes codes 7 to 13 and blanks.
      {"\t\r\n \"Ivan\" <ivan@f10.n5020.z2.x>\a\v\f ", "Ivan", "ivan@f10.n5020.z2.x", "x",
       {2, 5020, 10, 0}},
      // Hosts without a valid FTN address.
      {"Ivan <ivan@F10.N5020.Z2>", "Ivan", "ivan@F10.N5020.Z2", "", {}},
      {"x <x@f12345678901.n1.z1.example>", "x", "x@f12345678901.n1.z1.example", "", {}},
      {"x <x@p5.n5020.z2.example>", "x", "x@p5.n5020.z2.example", "", {}},
  };
  for (const auto& c : cases) {
    GatewayName g = Stale();
    HRESULT hr = g.setFromText(c.text);
    // The expected status follows from the case's address: S_OK when it is valid, S_FALSE when it
    // is not.
    bool ftn = c.address.isValid();
    EXPECT_EQ(ftn ? S_OK : S_FALSE, hr) << c.text;
    // Streaming the case text names the failing row.
    EXPECT_EQ(c.name, g.displayName) << c.text;
    EXPECT_EQ(c.mailbox, g.mailAddress) << c.text;
    EXPECT_EQ(c.domain, g.domain) << c.text;
    EXPECT_EQ(c.address, g.address) << c.text;
    EXPECT_EQ(ftn, g.hasFtnAddress) << c.text;
  }
}

TEST(GatewayNameSetFromText, FullTextKeepsTheWholeTrimmedText) {
  GatewayName g;
  // The leading blanks and the CR LF at the end are trimmed, while the part after ";" stays in
  // fullText.
  g.setFromText("  Ivan <ivan@f10.n5020.z2>; Petr <petr@example.com>\r\n");
  EXPECT_EQ("Ivan <ivan@f10.n5020.z2>; Petr <petr@example.com>", g.fullText);
  // A null text still clears the object, as the empty fullText below shows.
  EXPECT_EQ(E_POINTER, g.setFromText(nullptr));
  EXPECT_EQ("", g.fullText);
}

TEST(GatewayNameSetFromPair, CleansBothAndQuotesTheName) {
  GatewayName g = Stale();
  // The name carries escaped quotes, and the mailbox has blanks, angle brackets and a quoted host;
  // all of them are cleaned away.
  ASSERT_EQ(S_OK, g.setFromPair(" \"Ivan \\\"P\\\"\" ", " <ivan@\"p5.f10.n5020.z2.example\"> "));
  EXPECT_EQ("Ivan \"P\"", g.displayName);
  EXPECT_EQ("ivan@p5.f10.n5020.z2.example", g.mailAddress);
  // fullText quotes the cleaned name as it stands, with its inner quotes included.
  EXPECT_EQ("\"Ivan \"P\"\" <ivan@p5.f10.n5020.z2.example>", g.fullText);
  EXPECT_EQ("example", g.domain);
  EXPECT_EQ(FtnAddress(2, 5020, 10, 5), g.address);

  // A second call on the same object drops the earlier address, which shows that clear ran.
  EXPECT_EQ(S_FALSE, g.setFromPair("John", "john@example.com"));
  EXPECT_FALSE(g.hasFtnAddress);
  EXPECT_EQ(FtnAddress(), g.address);
  EXPECT_EQ("\"John\" <john@example.com>", g.fullText);

  // Angle brackets, then parentheses, then quotes come off the name.
  g.setFromPair("\"<Ivan>\"", "x");
  // Because quotes come off last, brackets inside the quotes stay; with the reverse nesting, all
  // three pairs come off.
  EXPECT_EQ("<Ivan>", g.displayName);
  g.setFromPair("<( \"Ivan\" )>", "x");
  EXPECT_EQ("Ivan", g.displayName);

  EXPECT_EQ(E_POINTER, g.setFromPair(nullptr, "a@b"));
  EXPECT_EQ(E_POINTER, g.setFromPair("a", nullptr));
  EXPECT_EQ("", g.fullText);
}

TEST(GatewayNameSetFromFtn, BuildsTheMailboxFromNameAndAddress) {
  GatewayName g = Stale();
  // The address 2:5020/10.5 becomes the labels p5.f10.n5020.z2, followed by the domain.
  ASSERT_EQ(S_OK, g.setFromFtn("Ivan Petrov", "2:5020/10.5", "example"));
  EXPECT_EQ("Ivan Petrov@p5.f10.n5020.z2.example", g.mailAddress);
  EXPECT_EQ("\"Ivan Petrov\" <Ivan Petrov@p5.f10.n5020.z2.example>", g.fullText);
  EXPECT_EQ("example", g.domain);
  EXPECT_EQ("Ivan Petrov", g.displayName);
  EXPECT_TRUE(g.hasFtnAddress);

  // What setFromFtn writes, setFromText reads back to the same person.
  GatewayName back;
  // Reading fullText back must give the same name, mailbox, domain and address.
  ASSERT_EQ(S_OK, back.setFromText(g.fullText.c_str()));
  EXPECT_EQ(g.displayName, back.displayName);
  EXPECT_EQ(g.mailAddress, back.mailAddress);
  EXPECT_EQ(g.domain, back.domain);
  EXPECT_EQ(g.address, back.address);

  // The local part keeps the name as given; display name and domain are trimmed.
  ASSERT_EQ(S_OK, g.setFromFtn(" Ivan ", "2:5020/10@fidonet", " example\t"));
  EXPECT_EQ(" Ivan @f10.n5020.z2.example", g.mailAddress);
  EXPECT_EQ("Ivan", g.displayName);
  EXPECT_EQ("example", g.domain);

  // With only a zone and a net, the host is n5020.z2, and an empty domain adds no dot.
  ASSERT_EQ(S_OK, g.setFromFtn("Ivan", "2:5020", ""));
  EXPECT_EQ("Ivan@n5020.z2", g.mailAddress);

  // Without a zone the address is invalid, which gives S_FALSE and the default address.
  EXPECT_EQ(S_FALSE, g.setFromFtn("Ivan", "5020/10", "example"));
  EXPECT_FALSE(g.hasFtnAddress);
  EXPECT_EQ(FtnAddress(), g.address);

  EXPECT_EQ(E_POINTER, g.setFromFtn(nullptr, "2:5020/10", ""));
  EXPECT_EQ(E_POINTER, g.setFromFtn("a", nullptr, ""));
  EXPECT_EQ(E_POINTER, g.setFromFtn("a", "2:5020/10", nullptr));
}

TEST(GatewayNameSetFromFtn, StringsStopAt260Characters) {
  std::string name(300, 'a');
  std::string domain(300, 'd');
  GatewayName g;
  // With 300-character inputs, the name, the domain and the mailbox stop at 260 characters; the
  // mailbox keeps only name characters because the cut falls before its "@".
  ASSERT_EQ(S_OK, g.setFromFtn(name.c_str(), "2:5020/10", domain.c_str()));
  EXPECT_EQ(std::string(260, 'a'), g.displayName);
  EXPECT_EQ(std::string(260, 'd'), g.domain);
  EXPECT_EQ(std::string(260, 'a'), g.mailAddress);
  // The opening quote takes one of the 260 characters, which leaves 259 characters of the name.
  EXPECT_EQ("\"" + std::string(259, 'a'), g.fullText);
}

TEST(GatewayNameFormatForDisplay, PreviewAndWarning) {
  GatewayName g;
  std::string out;
  g.setFromFtn("Ivan", "2:5020/10.5", "example");
  EXPECT_EQ(S_OK, g.formatForDisplay(&out));
  EXPECT_EQ("\"Ivan\" <Ivan@p5.f10.n5020.z2.example>", out);
  g.setFromFtn("Ivan", "2:5020/10", "");
  EXPECT_EQ(S_OK, g.formatForDisplay(&out));
  EXPECT_EQ("\"Ivan\" <Ivan@f10.n5020.z2>", out);
  // Net 0 gives no host here, so the preview falls back to "name" <name> and returns S_FALSE.
  g.setFromFtn("Ivan", "2:0/10", "example");
  EXPECT_EQ(S_FALSE, g.formatForDisplay(&out));
  EXPECT_EQ("\"Ivan\" <Ivan>", out);
  g.clear();
  // A cleared object has no name either, so the preview is the warning text.
  EXPECT_EQ(S_FALSE, g.formatForDisplay(&out));
  EXPECT_EQ("You MUST assign valid fidonet address!", out);
  EXPECT_EQ(E_POINTER, g.formatForDisplay(nullptr));
}

TEST(GatewayNameMatches, NamesThenAddressesOrMailboxes) {
  struct Case {
    const char *a, *b;
    bool want;
  };
  const Case cases[] = {
      // Both FTN: the addresses decide, whatever the local parts and domains.
      {"Ivan <ivan@f10.n5020.z2.a>", "IVAN <other@f10.n5020.z2.b>", true},
      {"Ivan <ivan@f10.n5020.z2>", "Ivan <ivan@f11.n5020.z2>", false},
      {"Ivan <ivan@p1.f10.n5020.z2>", "Ivan <ivan@f10.n5020.z2>", false},
      {"Ivan <ivan@f10.n5020.z2>", "Petr <ivan@f10.n5020.z2>", false},
      // Otherwise the mailboxes, ignoring case.
      {"Ivan <ivan@example.com>", "ivan <IVAN@EXAMPLE.COM>", true},
      {"Ivan <ivan@f10.n5020.z2>", "Ivan <ivan@example.com>", false},
      {"Ivan <ivan@f10.n5020.z2>", "Ivan <IVAN@F10.N5020.Z2>", true},  // one side not FTN
      {"<ivan@example.com>", "ivan@example.com", true},
      {"", "", true},
      {"Ivan", "Ivan", true},
      {"Ivan", "", false},
  };
  for (const auto& c : cases) {
    GatewayName a, b;
    a.setFromText(c.a);
    b.setFromText(c.b);
    // Each pair is tried both ways round, because matches must give the same answer in either
    // direction.
    EXPECT_EQ(c.want, a.matches(b)) << c.a << " ~ " << c.b;
    EXPECT_EQ(c.want, b.matches(a)) << c.b << " ~ " << c.a;
  }
}

}  // namespace
}  // namespace qv::ftn
