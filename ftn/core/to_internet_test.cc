#include "ftn/core/to_internet.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ftn/core/ftn_text_parser.h"
#include "platform/codepage.h"
#include "platform/crc32.h"

namespace qv::ftn {
namespace {

using client::MimeMessage;
using client::TextForm;

std::string Cp866(const std::string& utf8) { return ConvertText(kCodePageUtf8, kCodePage866, utf8); }
std::string Ansi(const std::string& utf8) { return ConvertText(kCodePageUtf8, kCodePage1251, utf8); }

// Converts a message whose text is `text` (code page 866) and keeps the
// result for inspection.
struct Converted {
  Converted(const std::string& text, const MappingOptions& options = {},
            const std::string& from = "Ivan Petrov", const std::string& to = "All") {
    m.fromUserName = from;
    m.toUserName = to;
    m.subject = "Subject";
    m.date = "05 Mar 24  10:20:30";
    m.setOwnedText(text);
    EXPECT_EQ(parseFtnText(&m), S_OK);
    mime = MimeMessage::Create();
    status = toInternetMessage(&m, mime.get(), options);
  }
  // The header in UTF-8; "(none)" when missing.
  std::string header(const char* name) {
    std::string v;
    return mime->GetHeader(name, &v, TextForm::kUtf8) == S_OK ? v : "(none)";
  }
  std::string body() {
    std::string b;
    mime->GetBody(&b);
    return b;
  }
  FtnMessage m;
  ComPtr<MimeMessage> mime;
  HRESULT status = E_FAIL;
};

TEST(ToInternet, FromAndToFallBackInOrder) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
  } cases[] = {
      // INTL with FMPT/TOPT.
      {"\x01INTL 2:5021/77 2:5020/1234\r\x01" "FMPT 5\rHi\r",
       "\"Ivan Petrov\" <Ivan Petrov@p5.f1234.n5020.z2.fidonet.org>",
       "\"All\" <All@f77.n5021.z2.fidonet.org>"},
      // INTL of one word: the sender falls back to the MSGID.
      {"\x01INTL 2:5021/77\r\x01MSGID: 2:5020/1234.5 1\rHi\r",
       "\"Ivan Petrov\" <Ivan Petrov@p5.f1234.n5020.z2.fidonet.org>",
       "\"All\" <All@f77.n5021.z2.fidonet.org>"},
      // A MSGID without an address: REPLYADDR.
      {"\x01MSGID: <x@example.com> 1\r\x01REPLYADDR ivan@example.com\rHi\r",
       "\"Ivan Petrov\" <ivan@example.com>", "\"All\" <All>"},
      // A MSGID of blanks, REPLY giving the recipient.
      {"\x01MSGID:      \r\x01REPLY: 2:5021/77 00000001\rHi\r", "\"Ivan Petrov\" <Ivan Petrov>",
       "\"All\" <All@f77.n5021.z2.fidonet.org>"},
      // Nothing at all.
      {"Hi\r", "\"Ivan Petrov\" <Ivan Petrov>", "\"All\" <All>"},
      // A gateway's From at the top of the body wins.
      {"From: john@example.com\r\rHi\r", "john@example.com", "\"All\" <All>"},
  };
  for (const Case& c : cases) {
    Converted r(c.text);
    ASSERT_EQ(r.status, S_OK) << c.text;
    EXPECT_EQ(r.header("From"), c.from) << c.text;
    EXPECT_EQ(r.header("To"), c.to) << c.text;
  }
}

// Without INTL and MSGID the sender is reached at the address of the origin
// line, else at the origin the packet gives; a reply then goes to him.
TEST(ToInternet, TheSenderWithoutIntlOrMsgidIsFoundByOriginOrPacket) {
  struct Case {
    std::string text;
    uint16_t origNet, origNode;
    const char* from;
  } cases[] = {
      {"AREA:SU.TEST\rHi\r--- \r * Origin: Home (2:5030/42.7)\r", 5020, 1234,
       "\"Ivan Petrov\" <Ivan Petrov@p7.f42.n5030.z2.fidonet.org>"},
      // Two bracketed addresses: the last; a domain after it is allowed.
      {"AREA:SU.TEST\rHi\r * Origin: Moscow (2:5020/1) via (2:5030/42@fidonet)\r", 5020, 1234,
       "\"Ivan Petrov\" <Ivan Petrov@f42.n5030.z2.fidonet.org>"},
      // No address in the origin line: the packed message's origin in the
      // packet's zone.
      {"AREA:SU.TEST\rHi\r * Origin: A station (no address) (2:5030)\r", 5030, 42,
       "\"Ivan Petrov\" <Ivan Petrov@f42.n5030.z2.fidonet.org>"},
      // Netmail without kludges from a point of the packing node: its point.
      {"Hi\r", 5020, 1234, "\"Ivan Petrov\" <Ivan Petrov@p3.f1234.n5020.z2.fidonet.org>"},
      {"\x01" "FMPT 9\rHi\r", 5020, 1234,
       "\"Ivan Petrov\" <Ivan Petrov@p9.f1234.n5020.z2.fidonet.org>"},
      // A MSGID with an address still wins.
      {"\x01MSGID: 2:5021/7 1\rHi\r * Origin: x (2:5030/42)\r", 5020, 1234,
       "\"Ivan Petrov\" <Ivan Petrov@f7.n5021.z2.fidonet.org>"},
  };
  for (const Case& c : cases) {
    FtnMessage m;
    m.fromUserName = "Ivan Petrov";
    m.toUserName = "All";
    m.origNet = c.origNet;
    m.origNode = c.origNode;
    m.packetOrigin = FtnAddress(2, 5020, 1234, 3);  // the packing node's point 3
    m.setOwnedText(c.text);
    ASSERT_EQ(parseFtnText(&m), S_OK);
    ComPtr<MimeMessage> mime = MimeMessage::Create();
    ASSERT_EQ(toInternetMessage(&m, mime.get(), {}), S_OK);
    std::string from;
    mime->GetHeader("From", &from, TextForm::kUtf8);
    EXPECT_EQ(from, c.from) << c.text;
    // The stored source is the same by both roads.
    FtnMessage again;
    again.fromUserName = "Ivan Petrov";
    again.toUserName = "All";
    again.origNet = c.origNet;
    again.origNode = c.origNode;
    again.packetOrigin = m.packetOrigin;
    again.setOwnedText(c.text);
    parseFtnText(&again);
    std::string direct, viaObject;
    ComPtr<MimeMessage> scratch = MimeMessage::Create();
    ASSERT_EQ(toInternetSource(&again, {}, scratch.get(), &direct), S_OK);
    mime->GetSource(&viaObject);
    EXPECT_EQ(direct, viaObject);
  }
}

TEST(ToInternet, MessageIdReferencesAndDupeKey) {
  Converted r("\x01MSGID: 2:5020/1234.5 0badcafe\r\x01REPLY: 2:5020/1 " + std::string(290, 'f') +
              "\rHi\r");
  ASSERT_EQ(r.status, S_OK);
  EXPECT_EQ(r.header("Message-ID"), "<195939070@p5.f1234.n5020.z2.ftn>");
  EXPECT_EQ(r.header("References"), "<0@f1.n5020.z2.ftn>");  // a 290-character serial reads 0
  EXPECT_EQ(r.m.dupeKey, Crc32("2:5020/1234.5 0badcafe"));

  Converted none("Hi\r");
  EXPECT_EQ(none.header("Message-ID"), "(none)");
  EXPECT_EQ(none.header("References"), "(none)");
  EXPECT_EQ(none.m.dupeKey, 0u);

  Converted blank("\x01MSGID:    \rHi\r");
  EXPECT_EQ(blank.header("Message-ID"), "(none)");
  EXPECT_EQ(blank.m.dupeKey, 0u);

  // The RFC kludges win unless LINK_BY_MSGID, and are removed once used
  // with REMOVE_DUP_FTN_RFC.
  const std::string rfc =
      "\x01MSGID: 2:5020/1 00000001\r\x01RFC-Message-ID: <r@x>\r\x01RFC-References: <q@x>\rHi\r";
  MappingOptions dup;
  dup.removeDupFtnRfc = true;
  Converted carried(rfc, dup);
  EXPECT_EQ(carried.header("Message-ID"), "<r@x>");
  EXPECT_EQ(carried.header("References"), "<q@x>");
  EXPECT_EQ(carried.header("X-FTN-RFC-Message-ID"), "(none)");
  EXPECT_EQ(carried.header("X-FTN-RFC-References"), "(none)");
  MappingOptions link = dup;
  link.linkByMsgid = true;
  Converted linked(rfc, link);
  EXPECT_EQ(linked.header("Message-ID"), "<1@f1.n5020.z2.ftn>");
  EXPECT_EQ(linked.header("X-FTN-RFC-Message-ID"), "<r@x>");  // not used, so kept
}

TEST(ToInternet, ToMeLooksForAWholePointName) {
  MappingOptions o;
  o.makeCc = true;
  o.pointNames = {"", "Sergey Sidorov", Ansi("Иван Петров")};
  struct Case {
    std::string to;
    bool toMe;
  } cases[] = {
      {"Ivan Petrov", false},
      {Cp866("Иван Петров"), true},
      {"Sergey Sidorov, Moderator", true},
      {"Sergey Sidorovich", false},
      {"To Sergey Sidorov", true},
      {"sergey sidorov", false},  // case counts
  };
  for (const Case& c : cases) {
    Converted r("AREA:SU.TEST\rHi\r", o, "Ivan Petrov", c.to);
    EXPECT_EQ(r.m.toMe, c.toMe) << c.to;
  }
  o.makeCc = false;
  EXPECT_FALSE(Converted("AREA:SU.TEST\rHi\r", o, "x", "Sergey Sidorov").m.toMe);
  o.makeCc = true;
  EXPECT_FALSE(Converted("Hi\r", o, "x", "Sergey Sidorov").m.toMe);  // netmail
}

TEST(ToInternet, GatewayHeadersAndAccount) {
  MappingOptions o;
  o.accountId = "00000003";
  o.accountName = "Fido link";
  Converted echo("AREA:SU.TEST\rHi\r", o);
  EXPECT_EQ(echo.header("QV-FTN-MsgAttrs"), "(none)");
  EXPECT_EQ(echo.header("QV-FTN-MsgInfo"), "-- 'SU.TEST'  0/0 >> 0/0");
  std::string raw;
  ASSERT_EQ(echo.mime->GetHeader("QV-Produced", &raw, TextForm::kRaw), S_OK);
  EXPECT_EQ(raw, "Quorvale Lite FTN stub ");
  std::string v;
  ASSERT_EQ(echo.mime->GetAttribute(client::kAttAccountId, &v), S_OK);
  EXPECT_EQ(v, "00000003");
  ASSERT_EQ(echo.mime->GetAttribute(client::kAttAccountName, &v), S_OK);
  EXPECT_EQ(v, "Fido link");

  FtnMessage net;
  net.origNet = 5020, net.origNode = 1234, net.destNet = 50, net.destNode = 128;
  net.attribute = 0x8003;
  net.fromUserName = net.toUserName = "x";
  net.setOwnedText("Hi\r");
  parseFtnText(&net);
  ComPtr<MimeMessage> mime = MimeMessage::Create();
  ASSERT_EQ(toInternetMessage(&net, mime.get(), o), S_OK);
  ASSERT_EQ(mime->GetHeader("QV-FTN-MsgAttrs", &v), S_OK);
  EXPECT_EQ(v, "Private Crash FileUpdateReq");
  ASSERT_EQ(mime->GetHeader("QV-FTN-MsgInfo", &v), S_OK);
  EXPECT_EQ(v, "-- 'NETMAIL'  5020/1234 >> 50/128");
}

TEST(ToInternet, EveryCp866LetterAndPseudographicSurvives) {
  // The bytes 0x80-0xFF of code page 866 convert one to one into KOI8-R,
  // except the eight that KOI8-R lacks, which get our fixed replacements.
  const std::set<int> replaced = {0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xFC, 0xFD};
  std::set<unsigned char> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string in(1, static_cast<char>(b));
    std::string koi = ConvertText(kCodePage866, kCodePageKoi8r, in);
    ASSERT_EQ(koi.size(), 1u) << std::hex << b;
    if (replaced.count(b)) {
      EXPECT_NE(koi, "?") << std::hex << b;
      continue;
    }
    EXPECT_TRUE(seen.insert(static_cast<unsigned char>(koi[0])).second) << std::hex << b;
    EXPECT_EQ(ConvertText(kCodePageKoi8r, kCodePage866, koi), in) << std::hex << b;
  }
  // A body with "No" keeps all its text.
  Converted r(Cp866("Ёж ╬ № 5\r"));
  EXPECT_EQ(r.body(), ConvertText(kCodePageUtf8, kCodePageKoi8r, "Ёж ╬ N 5\r\n"));
}

TEST(ToInternet, BadTextsGiveAMessage) {
  const std::string big(1 << 20, 'x');
  struct Case {
    std::string text;
    const char* header;  // one header that must come out
    const char* value;
  } cases[] = {
      {"\x01NOVALUE\r\x01TZ\rHi\r", "X-FTN-NOVALUE", ""},
      {"AREA:\rHi\r", "QV-FTN-MsgInfo", "-- 'NETMAIL'  0/0 >> 0/0"},
      {"\x01MSGID: 2:5020/1 1\r\x01PID: x\r", "X-FTN-PID", "x"},  // kludges only
      {"no carriage return at all", "Subject", "Subject"},
      {big, "Subject", "Subject"},
      {"\x01INTL onlyoneword\rHi\r", "To", "\"All\" <All>"},
  };
  for (const Case& c : cases) {
    Converted r(c.text);
    ASSERT_EQ(r.status, S_OK) << c.text.substr(0, 40);
    EXPECT_EQ(r.header(c.header), c.value) << c.text.substr(0, 40);
    EXPECT_NE(r.header("Content-Type"), "(none)");
  }
  EXPECT_EQ(Converted(big).body().size(), big.size() + 2);
}

TEST(ToInternet, OnlyTheClosingBlockLeavesTheBody) {
  // A tear line inside the text does not make what follows it headers.
  Converted evil(
      "AREA:SU.TEST\r\x01MSGID: 2:5020/1 1\rText\r---\rFrom: Evil <evil@example.com>\r"
      "--- cut here ---\rcode\r\x01Via 2:5020/1\rend\r--- GoldED\r * Origin: o (2:5020/1)\r"
      "SEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
  ASSERT_EQ(evil.status, S_OK);
  EXPECT_EQ(evil.header("From"), "\"Ivan Petrov\" <Ivan Petrov@f1.n5020.z2.fidonet.org>");
  EXPECT_EQ(evil.header("X-FTN-Tail"), "(none)");
  EXPECT_EQ(evil.header("X-FTN-Via"), "2:5020/1");  // a kludge in the body is a header still
  EXPECT_EQ(evil.header("X-FTN-Tearline"), "GoldED");
  EXPECT_EQ(evil.header("X-FTN-Origin"), "o (2:5020/1)");
  EXPECT_EQ(evil.body(),
            "Text\r\n---\r\nFrom: Evil <evil@example.com>\r\n--- cut here ---\r\ncode\r\nend\r\n");

  // A message with LF line ends: its AREA line ends at the first LF.
  MappingOptions source;
  source.includeFtnSource = true;
  Converted lf("AREA:SU.TEST\n\x01MSGID: 2:5020/1 1\nLine one\nLine two\n--- t\n", source);
  ASSERT_EQ(lf.status, S_OK);
  EXPECT_EQ(lf.header("X-FTN-AREA"), "SU.TEST");
  EXPECT_EQ(lf.header("X-FTN-MSGID"), "2:5020/1 1");
  EXPECT_EQ(lf.header("X-FTN-Tearline"), "t");
  EXPECT_EQ(lf.body(),
            "Line one\r\nLine two\r\n\r\n========FTN MESSAGE SOURCE:========\r\n"
            "AREA:SU.TEST\r\n@MSGID: 2:5020/1 1\r\nLine one\r\nLine two\r\n--- t\r\n\r\n"
            "========FTN MESSAGE END============");
}

TEST(ToInternet, AGatewayHeaderBlockIsTakenOnlyWhenEveryLineIsAHeader) {
  struct Case {
    const char* text;
    const char* from;  // the stored From
    const char* body;
  } cases[] = {
      {"From: john@example.com\rReply-To: john@example.com\rX-Long: one\r\ttwo\r\rHi\r",
       "john@example.com", "Hi\r\n"},
      // A line that is no header line: the body stays whole, no line is lost.
      {"From: Vasya Pupkin, 2:5030/42.1\rHe asked me to forward this:\r\rText\r",
       "\"Ivan Petrov\" <Ivan Petrov>",
       "From: Vasya Pupkin, 2:5030/42.1\r\nHe asked me to forward this:\r\n\r\nText\r\n"},
      {"From: a@example.com\r \r\rText\r", "\"Ivan Petrov\" <Ivan Petrov>",
       "From: a@example.com\r\n \r\n\r\nText\r\n"},
      // No empty line: no header block.
      {"From: a@example.com\rTo: b@example.com\r", "\"Ivan Petrov\" <Ivan Petrov>",
       "From: a@example.com\r\nTo: b@example.com\r\n"},
      {"from: a@example.com\rx\ny: z\r\rText\r", "\"Ivan Petrov\" <Ivan Petrov>",
       "from: a@example.com\r\nx\ny: z\r\n\r\nText\r\n"},
  };
  for (const Case& c : cases) {
    Converted r(c.text);
    ASSERT_EQ(r.status, S_OK) << c.text;
    EXPECT_EQ(r.header("From"), c.from) << c.text;
    EXPECT_EQ(r.body(), c.body) << c.text;
  }
}

TEST(ToInternet, TextIsReadInTheCodePageOfItsChrsKludge) {
  struct Case {
    int codePage;
    const char* chrs;
    const char* text;     // UTF-8, written in codePage; also the sender's name
    const char* charset;  // of the stored message
  } cases[] = {
      {kCodePage437, "CP437 2", "Caf\u00e9 \u2554\u2550\u2557 na\u00efve", "utf-8"},
      {kCodePage850, "CP850 2", "\u00c5ngstr\u00f6m \u00e6", "utf-8"},
      {kCodePageLatin1, "LATIN-1 2", "M\u00fcller \u00df", "utf-8"},
      {kCodePageUtf8, "UTF-8 4", "\u041f\u0440\u0438\u0432\u0435\u0442 \u263a \u00e9", "utf-8"},
      {kCodePageUtf8, "UTF-8 4", "\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"},
      {kCodePageKoi8r, "KOI8-R 2", "\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"},
      {kCodePage1251, "CP1251 2", "\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"},
      {kCodePageIso88595, "ISO-8859-5 2", "\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"},
      {kCodePage1125, "CP1125 2", "\u0490\u0430\u043d\u043e\u043a \u0457", "utf-8"},
      {kCodePage866, "CP866 2", "\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chrs + std::string(" ") + c.text);
    const std::string text = ConvertText(kCodePageUtf8, c.codePage, c.text);
    Converted r("AREA:SU.TEST\r\x01" "CHRS: " + std::string(c.chrs) + "\r" + text + "\r--- t\r",
                {}, text, "All");
    ASSERT_EQ(r.status, S_OK);
    std::string type;
    ASSERT_EQ(r.mime->GetHeader("Content-Type", &type), S_OK);
    EXPECT_NE(type.find(c.charset), std::string::npos) << type;
    const int stored = std::string(c.charset) == "utf-8" ? kCodePageUtf8 : kCodePageKoi8r;
    EXPECT_EQ(ConvertText(stored, kCodePageUtf8, r.body()), c.text + std::string("\r\n"));
    EXPECT_EQ(r.header("From"), "\"" + std::string(c.text) + "\" <" + c.text + ">");
    EXPECT_EQ(r.header("Subject"), "Subject");
  }
}

}  // namespace
}  // namespace qv::ftn
