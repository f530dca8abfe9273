/*
 * Drives the compose hooks with messages loaded from header text and a setter that records each
 * call, then compares the recorded calls, order and flags included, with expected lists. Cases
 * cover each command kind, the reply id derived from news headers, the reply address of netmail
 * replies, refused replies and the reopening of drafts.
 */
#include "ftn/core/compose_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/crc32.h"

namespace qv::ftn {
namespace {

using client::MimeMessage;

// Records what the hooks do, as "name=value/flags" and "(emptied)".
class RecordingSetter : public HeaderSetter {
 public:
  HRESULT emptyMessage() override {
    calls.push_back("(emptied)");
    return S_OK;
  }
  HRESULT setHeader(std::string_view name, std::string_view value, uint32_t flags) override {
    // Flags are written in decimal: 307 for the area header, 51 for the others.
    calls.push_back(std::string(name) + "=" + std::string(value) + "/" + std::to_string(flags));
    return S_OK;
  }
  std::vector<std::string> calls;
};

ComPtr<MimeMessage> Message(const std::string& headers) {
  ComPtr<MimeMessage> m = MimeMessage::Create();
  // The appended blank line ends the header block before the body; a failed load is reported, but
  // the message is still returned.
  EXPECT_EQ(m->Load(headers + "\r\nbody\r\n"), S_OK);
  return m;
}

// An echomail message whose sender has an FTN address, so a netmail reply to it needs no reply
// address.
const char kEcho[] =
    "From: \"Sergey Sidorov\" <Sergey Sidorov@f77.n5021.z2.fidonet.org>\r\n"
    "X-FTN-AREA: SU.TEST\r\n"
    "X-FTN-MSGID: 2:5021/77 00000010\r\n";

TEST(ComposeHooks, EachKindSetsItsHeaders) {
  const std::string from = "From=\"Sergey Sidorov\" <Sergey Sidorov@f77.n5021.z2.fidonet.org>";
  // substr(5) drops "From=", leaving the From value as the draft header's value.
  const std::string xct = "QV-Draft-XCT=" + from.substr(5) + "/51";
  struct Case {
    int kind;
    std::vector<std::string> calls;
  } cases[] = {
      {kComposeNewMail, {"(emptied)", "X-FTN-AREA=/307", "X-FTN-MSGID=<UNDER CONSTRUCTION>/51"}},
      {kComposeNewPost,
       {"(emptied)", "To=All/51", "X-FTN-AREA=SU.TEST/307", "X-FTN-MSGID=<UNDER CONSTRUCTION>/51"}},
      {kComposeReplyTo,
       {"X-FTN-AREA=/307", "X-FTN-MSGID=<UNDER CONSTRUCTION>/51",
        "X-FTN-REPLY=2:5021/77 00000010/51", xct}},
      {kComposeReplyGroup,
       {"X-FTN-AREA=SU.TEST/307", "X-FTN-MSGID=<UNDER CONSTRUCTION>/51",
        "X-FTN-REPLY=2:5021/77 00000010/51", xct}},
  };
  ComPtr<MimeMessage> source = Message(kEcho);
  for (const Case& c : cases) {
    RecordingSetter s;
    ASSERT_EQ(prepareCompose(c.kind, source.get(), &s), S_OK) << c.kind;
    EXPECT_EQ(s.calls, c.calls) << c.kind;
  }
  RecordingSetter s;
  // A new mail needs no source, a netmail reply does, and kind 11 is unknown; the recorder's calls
  // are not checked here.
  EXPECT_EQ(prepareCompose(kComposeNewMail, nullptr, &s), S_OK);
  EXPECT_EQ(prepareCompose(kComposeReplyTo, nullptr, &s), E_POINTER);
  EXPECT_EQ(prepareCompose(11, source.get(), &s), E_FAIL);
}

TEST(ComposeHooks, ReplyIdAndAreaOfANewsMessage) {
  // The upper-case prefix and the blanks around the first group exercise the case-blind prefix and
  // the trimming.
  ComPtr<MimeMessage> news = Message(
      "From: john@example.com\r\nMessage-ID: <n1@example.com>\r\n"
      "Newsgroups:  FIDO7.su.general , fido7.ru.test\r\n");
  ComposeSource s = ReadComposeSource(news.get());
  EXPECT_EQ(s.area, "SU.GENERAL");
  char crc[16];
  std::snprintf(crc, sizeof crc, " %08X", Crc32("<n1@example.com>SU.GENERAL"));
  EXPECT_EQ(s.replyId, std::string("<n1@example.com>") + crc);

  // With an area of its own, the CRC takes the id alone.
  ComPtr<MimeMessage> withArea =
      Message("Message-ID: <n1@example.com>\r\nX-FTN-AREA: SU.TEST\r\nNewsgroups: fido7.x\r\n");
  // Its own area wins, and Newsgroups is not used for the area or the CRC.
  s = ReadComposeSource(withArea.get());
  EXPECT_EQ(s.area, "SU.TEST");
  std::snprintf(crc, sizeof crc, " %08X", Crc32("<n1@example.com>"));
  EXPECT_EQ(s.replyId, std::string("<n1@example.com>") + crc);

  EXPECT_EQ(AreaFromNewsgroups("fido7.su.general;fido7.ru.test"), "SU.GENERAL");
  EXPECT_EQ(AreaFromNewsgroups("comp.lang.c"), "COMP.LANG.C");
  EXPECT_EQ(AreaFromNewsgroups(""), "");
}

TEST(ComposeHooks, NetmailReplyToTheInternetGetsAReplyAddress) {
  // Cases: a reply-to with a name, one without a name, none at all, one setFromFtn rejects, and an
  // FTN sender.
  struct Case {
    const char* headers;
    const char* uucp;  // "" when QV-Draft-UUCP is not set
  } cases[] = {
      {"From: john@example.com\r\nX-FTN-REPLYTO: 2:5020/10 Gate\r\n",
       "QV-Draft-UUCP=\"Gate\" <Gate@f10.n5020.z2.fidonet.org>/51"},
      {"From: john@example.com\r\nX-FTN-REPLYTO: 2:5020/10\r\n",
       "QV-Draft-UUCP=\"UUCP\" <UUCP@f10.n5020.z2.fidonet.org>/51"},
      {"From: john@example.com\r\n", "QV-Draft-UUCP=\"UUCP\" <UUCP@f128.n50.z2.fidonet.org>/51"},
      {"From: john@example.com\r\nX-FTN-REPLYTO: nonsense\r\n", ""},
      {kEcho, ""},  // an FTN sender needs none
  };
  // The reply address is the last header set when there is one, so only the last call is compared;
  // otherwise the last call is QV-Draft-XCT and the comparison uses "".
  for (const Case& c : cases) {
    RecordingSetter s;
    ASSERT_EQ(prepareCompose(kComposeReplyTo, Message(c.headers).get(), &s), S_OK);
    std::string last = s.calls.back();
    EXPECT_EQ(last.starts_with("QV-Draft-UUCP=") ? last : "", c.uucp) << c.headers;
  }
}

TEST(ComposeHooks, ANetmailReplyToASenderWithoutAnyAddressIsRefused) {
  // Stored before senders were found by their origin line: the name alone.
  for (const char* headers : {"From: \"Sergey Sidorov\" <Sergey Sidorov>\r\n",
                              "From: Sergey Sidorov\r\n", ""}) {
    // Neither From holds an FTN address or an '@', and the empty header text has no From at all;
    // each refusal must record no call.
    RecordingSetter s;
    EXPECT_EQ(prepareCompose(kComposeReplyTo, Message(headers).get(), &s), S_FALSE) << headers;
    EXPECT_TRUE(s.calls.empty());
  }
  // An echomail reply to him is still fine.
  RecordingSetter s;
  // Kind 10 has no reachability check, so the same sender is accepted.
  EXPECT_EQ(prepareCompose(kComposeReplyGroup,
                           Message("From: \"Sergey Sidorov\" <Sergey Sidorov>\r\n").get(), &s),
            S_OK);
}

TEST(ComposeHooks, ReopeningAnUnsentMessageSetsItsHeadersAgain) {
  RecordingSetter s;
  // The draft has no X-FTN-REPLY or QV-Draft-UUCP, so only three calls are expected.
  ASSERT_EQ(restoreCompose(Message("X-Unsent: 1\r\nX-FTN-MSGID: <UNDER CONSTRUCTION>\r\n"
                                   "X-FTN-AREA: SU.TEST\r\nQV-Draft-XCT: x\r\n")
                               .get(),
                           &s),
            S_OK);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"X-FTN-AREA=SU.TEST/307",
                                               "X-FTN-MSGID=<UNDER CONSTRUCTION>/51",
                                               "QV-Draft-XCT=x/51"}));
  RecordingSetter none;
  // Missing X-Unsent, then missing X-FTN-MSGID: both are refused, and the shared recorder stays
  // empty across the two.
  EXPECT_EQ(restoreCompose(Message("X-FTN-MSGID: x\r\n").get(), &none), S_FALSE);
  EXPECT_EQ(restoreCompose(Message("X-Unsent: 1\r\n").get(), &none), S_FALSE);
  EXPECT_TRUE(none.calls.empty());
}

}  // namespace
}  // namespace qv::ftn
