/*
 * Tests the duplicate keys. It pins the content key of a sample echomail, checks which changes
 * keep or alter that key, and checks that both ways of building the stored source carry a key that
 * StoredDupeKey finds again. It also checks how stored headers are read: the MSGID is preferred,
 * then the key header, and malformed values give 0. The last test checks that the raw header scan
 * agrees with the parsed message header.
 */
#include "ftn/core/dupe_key.h"

#include <gtest/gtest.h>

#include <string>

#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/to_internet.h"
#include "host/client/header_scan.h"
#include "platform/crc32.h"

namespace qv::ftn {
namespace {

// A sample echomail with CR line ends: an AREA line, a kludge, an empty line, a tear line, an
// origin line, and SEEN-BY and PATH lines.
const char kText[] =
    "AREA:SU.TEST\r\x01PID: x\rHello, All!\r\rSecond line.\r--- tear\r * Origin: Somewhere "
    "(2:5020/1)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r";

FtnMessage Message(const std::string& text, const std::string& from = "Ivan Petrov",
                   const std::string& to = "All", const std::string& subject = "Hi",
                   const std::string& date = "05 Mar 24  10:20:30") {
  // The sample is parsed with parseFtnText before its key is taken, the same way the converter
  // handles messages.
  FtnMessage m;
  m.fromUserName = from;
  m.toUserName = to;
  m.subject = subject;
  m.date = date;
  m.setOwnedText(text);
  EXPECT_EQ(parseFtnText(&m), S_OK);
  return m;
}

// Replaces the first `what` in `s`.
std::string With(std::string s, const std::string& what, const std::string& by) {
  // Fails the test when `what` is missing, so a mistyped case cannot pass silently by leaving the
  // text unchanged.
  size_t at = s.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return s.replace(at, what.size(), by);
}

TEST(ContentDupeKey, TheSameMessageOnAnotherWayHasTheSameKey) {
  const uint32_t key = ContentDupeKey(Message(kText));
  // Keys are kept in stored messages: the computation must never change.
  EXPECT_EQ(key, 0x61012E53u);
  struct Case {
    const char* what;
    std::string text;
  } same[] = {
      {"area in other letter case", With(kText, "SU.TEST", "su.test")},
      {"other SEEN-BY and PATH", With(With(kText, "5020/1 2", "5020/1 2 3"), "PATH: 5020/1",
                                      "PATH: 5020/1 5020/2")},
      {"CR LF line ends, empty lines", With(kText, "\rSecond", "\r\n\r\n\r\nSecond")},
  };
  for (const Case& c : same) EXPECT_EQ(ContentDupeKey(Message(c.text)), key) << c.what;

  struct Other {
    const char* what;
    FtnMessage m;
  } other[] = {
      {"area", Message(With(kText, "SU.TEST", "SU.OTHER"))},
      {"text", Message(With(kText, "Second", "Third"))},
      {"kludge", Message(With(kText, "PID: x", "PID: y"))},
      {"origin", Message(With(kText, "Somewhere", "Elsewhere"))},
      {"from", Message(kText, "Ivan Petrov2")},
      {"to", Message(kText, "Ivan Petrov", "Al")},
      {"subject", Message(kText, "Ivan Petrov", "All", "Hi!")},
      {"date", Message(kText, "Ivan Petrov", "All", "Hi", "05 Mar 24  10:20:31")},
      // The pieces do not run into each other.
      {"from and to", Message(kText, "Ivan Petro", "vAll")},
  };
  for (const Other& o : other) EXPECT_NE(ContentDupeKey(o.m), key) << o.what;
}

TEST(ContentDupeKey, StoredEchomailWithoutMsgidCarriesItForTheStore) {
  struct Case {
    const char* what;
    std::string text;
    // In the cases, "?" is replaced in the loop by the content key of the parsed message, and
    // header then becomes "".
    uint32_t key;           // of the message and of its stored source
    const char* header;     // QV-FTN-DupeKey in the source; "" for none
  } cases[] = {
      {"echomail without MSGID", kText, 0x61012E53u, "61012E53"},
      {"echomail with a blank MSGID", With(kText, "\x01PID: x", "\x01MSGID:  "), 0, "?"},
      {"echomail with MSGID", With(kText, "PID: x", "MSGID: 2:5020/1 abcd"),
       Crc32("2:5020/1 abcd"), ""},
      {"netmail without MSGID", "Hello\r", 0, ""},
      // A key among a gateway's header lines at the top of the body is not taken.
      {"netmail with a key of its own", "From: a@b.c\rQV-FTN-DupeKey: 12345678\r\rHello\r", 0, ""},
      {"echomail with a key of its own",
       "AREA:X\rFrom: a@b.c\rQV-FTN-DupeKey: 12345678\r\rHello\r", 0, "?"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    FtnMessage m = Message(c.text);
    if (std::string(c.header) == "?") {  // the key of the contents
      c.key = ContentDupeKey(m);
      c.header = "";
    }
    // Both ways of building the stored source.
    for (bool direct : {true, false}) {
      FtnMessage copy = Message(c.text);
      std::string source;
      ComPtr<client::MimeMessage> scratch = client::MimeMessage::Create();
      if (direct) {
        ASSERT_EQ(toInternetSourceDirect(&copy, MappingOptions(), &source), S_OK);
      } else {
        ASSERT_EQ(toInternetMessage(&copy, scratch.get(), MappingOptions()), S_OK);
        ASSERT_EQ(scratch->GetSource(&source), S_OK);
      }
      EXPECT_EQ(copy.dupeKey, c.key);
      EXPECT_EQ(StoredDupeKey(source), c.key);
      std::string value;
      bool has = client::FindRawHeader(source, kDupeKeyHeader, &value);
      // Only echomail keyed by its contents must carry QV-FTN-DupeKey. Echomail keyed by its MSGID
      // and netmail must not.
      if (copy.isEchomail() && copy.dupeKey != 0 && c.key != Crc32("2:5020/1 abcd")) {
        EXPECT_TRUE(has);
        EXPECT_EQ(value, FormatDupeKey(c.key));
      } else {
        EXPECT_FALSE(has) << value;
      }
    }
  }
}

TEST(StoredDupeKey, OfTheMsgidElseOfTheKeyHeader) {
  const uint32_t msgid = Crc32("2:5020/1 abc");
  struct Case {
    const char* message;
    uint32_t key;
  } cases[] = {
      {"X-FTN-MSGID: 2:5020/1 abc\r\n\r\n", msgid},
      {"X-FTN-MSGID: 2:5020/1 abc\r\nQV-FTN-DupeKey: 0000ABCD\r\n\r\n", msgid},
      {"QV-FTN-DupeKey: 0000ABCD\r\n\r\n", 0xABCD},
      {"X-FTN-MSGID:\r\nQV-FTN-DupeKey:  89abcdef \r\n\r\n", 0x89ABCDEF},
      {"QV-FTN-DupeKey: ABCD\r\n\r\n", 0},
      {"QV-FTN-DupeKey: 0000ABCG\r\n\r\n", 0},
      {"QV-FTN-DupeKey: 0000ABCD0\r\n\r\n", 0},
      {"Subject: x\r\n\r\nQV-FTN-DupeKey: 0000ABCD\r\n", 0},
  };
  EXPECT_EQ(StoredDupeKey("Subject: none\r\n\r\n"), 0u);
  for (const Case& c : cases) EXPECT_EQ(StoredDupeKey(c.message), c.key) << c.message;
  EXPECT_EQ(FormatDupeKey(0xABCD), "0000ABCD");
  // Formatting a key and parsing it back returns the same key, using all eight digits.
  EXPECT_EQ(ParseDupeKey(FormatDupeKey(0xFEDCBA98)), 0xFEDCBA98u);
}

TEST(StoredDupeKey, FromTheRawTextAgreesWithTheMessageHeader) {
  const char* values[] = {"2:5020/2.1 1a2b3c4d", "2:5020/1234@fidonet 00ABCDEF",
                          "  padded 1  ", "<id@host>"};
  for (const char* v : values) {
    // Both CRLF and LF line ends, and a padded value, must give the same value from the raw scan
    // and from the parsed header. So StoredDupeKey equals the CRC of what the message reports.
    for (const char* eol : {"\r\n", "\n"}) {
      std::string text = std::string("Subject: x") + eol + "X-FTN-MSGID: " + v + eol + eol + "body" + eol;
      ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
      ASSERT_EQ(m->Load(text), S_OK);
      std::string fromMessage, raw;
      ASSERT_EQ(m->GetHeader("X-FTN-MSGID", &fromMessage), S_OK);
      ASSERT_TRUE(client::FindRawHeader(text, "X-FTN-MSGID", &raw));
      EXPECT_EQ(raw, fromMessage) << v;
      EXPECT_EQ(StoredDupeKey(text), Crc32(fromMessage)) << v;
    }
  }
}

}  // namespace
}  // namespace qv::ftn
