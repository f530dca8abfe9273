/*
 * Tests fromInternetMessage, which turns an Internet message source (headers, an empty line, a
 * body) into an FtnMessage. The tests check the status it returns, the notes it leaves on
 * shortened fields and refusals, and the FTN fields it fills. Every source is built with Source
 * and most use the shared sender line kFrom. Each call passes the fixed time kNow, so dates and
 * message ids depend only on the input. The msgid test also calls NextMsgidSerial directly, and
 * that shares one counter with fromInternetMessage, so the order of calls in that test matters.
 */
#include "ftn/core/from_internet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ftn/core/ftn_time.h"
#include "platform/crc32.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

constexpr std::time_t kNow = 1709623230;  // 2024-03-05 07:20:30 UTC

// Joins headers and body with the empty line that ends the header block. The default body is one
// non-blank line, which keeps netmail cases clear of the empty-netmail refusal.
std::string Source(const std::string& headers, const std::string& body = "Hi.\r\n") {
  return headers + "\r\n" + body;
}

// The mailbox holds a name with a blank and a gateway host that reads as point 5 of 2:5020/1234.
// The msgid, INTL and FMPT checks below rely on that address.
const char kFrom[] = "From: \"Ivan Petrov\" <Ivan Petrov@p5.f1234.n5020.z2.fidonet.org>\r\n";

// A From mailbox with no gateway host gives E_NOINTERFACE, and so does an empty one. A missing
// From or To, or an empty quoted sender name, gives E_FAIL.
TEST(FromInternet, SenderAndRecipientRules) {
  struct Case {
    std::string headers;
    HRESULT status;
  } cases[] = {
      {std::string(kFrom) + "To: All\r\nX-FTN-AREA: SU.TEST\r\n", S_OK},
      {"From: john@example.com\r\nTo: All\r\nX-FTN-AREA: SU.TEST\r\n", E_NOINTERFACE},
      {"From: <>\r\nTo: All\r\nX-FTN-AREA: SU.TEST\r\n", E_NOINTERFACE},
      {"To: All\r\nX-FTN-AREA: SU.TEST\r\n", E_FAIL},                    // no From
      {std::string(kFrom) + "X-FTN-AREA: SU.TEST\r\n", E_FAIL},          // no To
      {"From: \"\" <x@p5.f1234.n5020.z2.fidonet.org>\r\nTo: All\r\n", E_FAIL},  // no name
  };
  for (const Case& c : cases) {
    FtnMessage m;
    EXPECT_EQ(fromInternetMessage(Source(c.headers), &m, kNow), c.status) << c.headers;
  }
  FtnMessage m;
  // An empty source fails as a whole. A null output message gives E_POINTER even when the source
  // is not empty.
  EXPECT_EQ(fromInternetMessage("", &m, kNow), E_FAIL);
  EXPECT_EQ(fromInternetMessage("x", nullptr, kNow), E_POINTER);
}

TEST(FromInternet, NamesAndSubjectFitThePackedMessage) {
  // 35 and 71 are the longest recipient name and subject that pass untouched; one character more
  // is cut and listed in notes.shortened.
  const std::string n35(35, 'n'), s71(71, 's');
  struct Case {
    std::string to, subject;
    std::string wantTo, wantSubject;
    std::vector<std::string> shortened;
  } cases[] = {
      {n35, s71, n35, s71, {}},
      {n35 + "x", s71 + "x", n35, s71, {"to name", "subject"}},
      // A cut that ends in a blank loses the blank.
      {std::string(34, 'n') + " tail", std::string(70, 's') + " tail", std::string(34, 'n'),
       std::string(70, 's'), {"to name", "subject"}},
  };
  for (const Case& c : cases) {
    FtnMessage m;
    ASSERT_EQ(fromInternetMessage(Source(std::string(kFrom) + "To: " + c.to +
                                         "\r\nSubject: " + c.subject + "\r\nX-FTN-AREA: A\r\n"),
                                  &m, kNow),
              S_OK);
    EXPECT_EQ(m.toUserName, c.wantTo);
    EXPECT_EQ(m.subject, c.wantSubject);
    EXPECT_EQ(m.notes.shortened, c.shortened);
  }
  // The packet writer never writes more, whoever calls it.
  OutgoingMessage o;
  o.toUserName = n35 + "xyz";
  o.subject = s71 + "xyz";
  ScratchDir dir;
  PacketFile p;
  // Writes a message whose fields run past those lengths through PacketFile and reads it back; the
  // values read back are cut to the same 35 and 71 characters.
  ASSERT_EQ(p.createPacketFile(dir / "t.pkt", {}, false, kNow), S_OK);
  ASSERT_EQ(p.appendMessage(o), S_OK);
  ASSERT_EQ(p.finish(), S_OK);
  PacketFile in;
  ASSERT_EQ(in.loadPacket(dir / "t.pkt"), S_OK);
  EXPECT_EQ(in.message(0).toUserName, n35);
  EXPECT_EQ(in.message(0).subject, s71);
}

TEST(FromInternet, RefusalsSayWhy) {
  const struct {
    std::string source;
    const char* refusal;
  } cases[] = {
      {Source("From: \"\" <x@p5.f1234.n5020.z2.fidonet.org>\r\nTo: All\r\nX-FTN-AREA: A\r\n"),
       kNoSenderNameText},
      {Source(std::string(kFrom) + "To: <y@f2.n5020.z2.fidonet.org>\r\n"), kNoRecipientNameText},
      {Source(std::string(kFrom) + "To: Sergey <y@f2.n5020.z2.fidonet.org>\r\n", " \r\n\r\n"),
       kEmptyNetmailText},
      // Netmail to a name alone would reach nobody through the gateway.
      {Source(std::string(kFrom) + "To: Sergey Sidorov\r\n"), kNoRecipientAddressText},
      {Source(std::string(kFrom) + "To: \"Sergey Sidorov\" <Sergey Sidorov>\r\n"),
       kNoRecipientAddressText},
      {Source(std::string(kFrom) + "To: <>\r\n"), kNoRecipientAddressText},
  };
  // Each refused source returns E_FAIL and leaves the matching exported text in notes.refusal.
  for (const auto& c : cases) {
    FtnMessage m;
    EXPECT_EQ(fromInternetMessage(c.source, &m, kNow), E_FAIL) << c.source;
    EXPECT_EQ(m.notes.refusal, c.refusal);
  }
  // Echomail without text still goes: only the tosser's netmail rule bites.
  FtnMessage m;
  EXPECT_EQ(fromInternetMessage(Source(std::string(kFrom) + "To: All\r\nX-FTN-AREA: A\r\n", ""),
                                &m, kNow),
            S_OK);
}

TEST(FromInternet, NetmailWithoutFtnRecipientGoesToTheGateway) {
  FtnMessage m;
  // A To mailbox with no gateway host is redirected. The original To line is kept in redirectedTo,
  // and the message goes to the user UUCP at node 2:50/128. That node comes first in the INTL
  // line, ahead of the sender's node; the sender's point goes to FMPT and TOPT stays empty.
  ASSERT_EQ(fromInternetMessage(Source(std::string(kFrom) + "To: <joe@example.com>\r\n"), &m, kNow),
            S_OK);
  EXPECT_EQ(m.redirectedTo, "To: <joe@example.com>");
  EXPECT_EQ(m.toUserName, "UUCP");
  EXPECT_EQ(m.recipient.mailAddress, "UUCP@f128.n50.z2.fidonet.org");
  EXPECT_EQ(m.intl, "2:50/128 2:5020/1234");
  EXPECT_EQ(m.fmpt, "5");
  EXPECT_EQ(m.topt, "");
  EXPECT_EQ(m.attribute, kNetmailAttributes);
  EXPECT_EQ(m.destNet, 50);
  EXPECT_EQ(m.destNode, 128);
}

TEST(FromInternet, NewMsgidFromTimeNamesSubjectAndCounter) {
  const std::string src = Source(std::string(kFrom) +
                                 "To: All\r\nSubject: Hello\r\nX-FTN-AREA: SU.TEST\r\n"
                                 "X-FTN-MSGID: <under construction>\r\n");
  FtnMessage a, b;
  ASSERT_EQ(fromInternetMessage(src, &a, kNow), S_OK);
  ASSERT_EQ(fromInternetMessage(src, &b, kNow), S_OK);
  // The id is the sender's full address, a blank and eight hex digits.
  ASSERT_EQ(a.msgid.size(), std::string("2:5020/1234.5 ").size() + 8);
  EXPECT_TRUE(a.msgid.starts_with("2:5020/1234.5 ")) << a.msgid;
  EXPECT_NE(a.msgid, b.msgid);  // the counter moved on

  // The serial: the complement of (register + counter), the register run
  // over the time text and the three texts without finishing.
  const std::string all = TimeText(kNow) + "Ivan Petrov" + "All" + "Hello";
  // Crc32 returns the finished value, the complemented register, so complementing it again gives
  // the register after the four texts.
  uint32_t reg = ~Crc32(all);
  uint32_t first = NextMsgidSerial(kNow, "Ivan Petrov", "All", "Hello");
  uint32_t second = NextMsgidSerial(kNow, "Ivan Petrov", "All", "Hello");
  // Complementing a serial and subtracting reg leaves the counter, so the second call's counter is
  // the first's plus one.
  EXPECT_EQ(~first - reg + 1, ~second - reg);  // consecutive counter values
  char hex[16];
  // Predicts the next serial from the counter after the second direct call plus one. The
  // fromInternetMessage call below matches it only because both draw on the same counter.
  std::snprintf(hex, sizeof hex, "%08x", ~(reg + (~second - reg) + 1));
  FtnMessage c;
  ASSERT_EQ(fromInternetMessage(src, &c, kNow), S_OK);
  EXPECT_EQ(c.msgid, std::string("2:5020/1234.5 ") + hex);
}

TEST(FromInternet, DateTzAndReferences) {
  struct Case {
    const char* date;
    const char* ftnDate;
  } cases[] = {
      {"05 Mar 24  10:20:30", "05 Mar 24  10:20:30"},
      {"Tue, 05 Mar 2024 10:20:30 +0300", "05 Mar 24  11:20:30"},  // fresh: UTC + 4 h
      {"5 Mar 2024 10:20:30 +0300", "5 Mar 2024 10:20:30 "},  // its first 20 bytes
  };
  // Each date is checked together with a References header folded over two lines, of which only
  // the last id is kept.
  for (const Case& c : cases) {
    FtnMessage m;
    ASSERT_EQ(fromInternetMessage(Source(std::string(kFrom) + "To: All\r\nX-FTN-AREA: A\r\n"
                                         "References: <a@b>\r\n\t<c@d>\r\nDate: " +
                                         c.date + "\r\n"),
                                  &m, kNow),
              S_OK);
    // The three dates take three paths. A date already in FTN form is kept, an RFC date with a
    // weekday is rewritten, and a form that is not converted is truncated.
    EXPECT_EQ(m.date, c.ftnDate) << c.date;
    EXPECT_EQ(m.rfcReferences, "<c@d>");
    EXPECT_EQ(m.rfcMimeVersion, "");  // no MIME-Version, no RFC kludges
    EXPECT_EQ(m.rfcContentType, "");
  }
}

}  // namespace
}  // namespace qv::ftn
