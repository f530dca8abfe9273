// The one-step conversion that the tosser uses must give what the message
// object gives, byte for byte, for every option set; and it must build the
// messages of the common shape without the message object.
#include <gtest/gtest.h>

#include <string>

#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/to_internet.h"
#include "platform/codepage.h"

namespace qv::ftn {
namespace {

// Each sample is one message text with its recipient and code page, and it is checked under all
// 128 option sets.
struct Sample {
  const char* what;
  const char* text;  // UTF-8, turned into code page 866
  const char* to;
  // With 2, toInternetSourceDirect must return S_OK only when makeCc is clear. For example,
  // options 64 set makeCc, so the expected result is S_FALSE; options 63 expect S_OK.
  int common;        // built as text: 1 always, 0 never, 2 without MAKE_CC
  // The samples with a CHRS of UTF-8, CP437 or LATIN-1 set this too, so that the names, subject
  // and text are written in the code page the kludge declares.
  int codePage = kCodePage866;  // of the text, names and subject (a CHRS kludge names it)
};

const Sample kSamples[] = {
    {"echomail with the usual kludges and tail",
     "AREA:RU.TEST\r\x01MSGID: 2:5020/1234.5 0badcafe\r\x01REPLY: 2:5020/1 12345678\r"
     "\x01PID: GoldED+/LNX 1.1.5\r\x01TZUTC: 0300\rПривет, Иван!\r\rТекст.\r"
     "--- GoldED+\r * Origin: Москва (2:5020/1234.5)\rSEEN-BY: 5020/1 1234\r\x01PATH: 5020/1\r",
     "Иван Петров", 1},
    {"netmail with INTL, FMPT and TOPT",
     "\x01INTL 2:5021/77 2:5020/1234\r\x01" "FMPT 5\r\x01TOPT 3\r\x01MSGID: 2:5020/1234.5 1\rHi\r",
     "All", 1},
    {"no kludges at all", "Just text.\r", "All", 1},
    {"empty text", "", "All", 1},
    {"valueless and odd kludges",
     "\x01NOVALUE\r\x01" "CHRS: CP866 2\r\x01WEIRD:x\r\x01" "A B C\rbody\r", "All", 1},
    {"RFC kludges of links",
     "\x01RFC-Message-ID: <abc@example.org>\r\x01RFC-References: <x@y>\r\x01MSGID: 1:2/3 4\rb\r",
     "All", 1},
    {"REPLYADDR without an FTN id",
     "\x01MSGID: somewhere abc\r\x01REPLYADDR: ivan@example.org\rtext\r", "Ivan", 1},
    {"lines after an inner tear line, which stay body text",
     "text\r---\rSEEN-BY: 1/2\rjunk line\rFrom: someone@example.org\r", "All", 1},
    {"a kludge inside the body", "text\r\x01Via 1:2/3\rmore\r--- t\r", "All", 1},
    {"LF line ends",
     "AREA:X\n\x01MSGID: 1:2/3 5\nline\n\nline\n--- t\n * Origin: o (1:2/3)\nSEEN-BY: 2/3\n", "All", 1},
    {"a From line at the top of the body",
     "From: gate@example.org\rTo: user@example.org\r\rbody\r", "All", 1},
    {"a From line that opens no header block",
     "From: Vasya Pupkin, 2:5030/42.1\rHe asked me to forward this:\r\rText\r", "All", 1},
    {"a Content-Type of its own",
     "\x01RFC-MIME-Version: 1.0\r\x01RFC-Content-Type: text/plain; charset=utf-8\rb\r", "All",
     0},
    {"double CR line ends", "AREA:X\r\x01MSGID: 1:2/3 5\r\rline one\r\rline two\r\r", "All", 1},
    {"encoded-word lookalike in the recipient", "AREA:X\rtext\r", "=?utf-8?q?All?=", 2},
    {"CHRS UTF-8 with text that KOI8-R lacks",
     "AREA:X\r\x01" "CHRS: UTF-8 4\rПривет ☺ café\r--- t\r", "Иван ☺", 0, kCodePageUtf8},
    {"CHRS UTF-8 with text that KOI8-R holds",
     "AREA:X\r\x01" "CHRS: UTF-8 4\rПривет\r--- t\r", "Иван", 1, kCodePageUtf8},
    {"CHRS CP437", "\x01" "CHRS: CP437 2\rCafé ╔═╗\r", "All", 0, kCodePage437},
    {"CHRS LATIN-1 with a Content-Type of its own",
     "\x01" "CHRS: LATIN-1 2\r\x01RFC-MIME-Version: 1.0\r"
     "\x01RFC-Content-Type: text/plain; charset=iso-8859-1\rMüller\r", "All", 0, kCodePageLatin1},
    {"an unknown CHRS", "\x01" "CHRS: CP852 2\rПривет\r", "All", 1},
    {"a long SEEN-BY line",
     "AREA:X\rtext\rSEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 "
     "25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54\r",
     "All", 1},
};

TEST(ToInternetSource, SameBytesAsTheMessageObjectForEveryOptionSet) {
  // One scratch object serves every fallback call across all samples and option sets, so anything
  // left over from an earlier message would show up as a byte difference.
  ComPtr<client::MimeMessage> scratch = client::MimeMessage::Create();
  for (const Sample& s : kSamples) {
    // Seven option bits give 128 sets. Bit 0 also sets the message attribute below, so the source
    // option and the attribute change together.
    for (int bits = 0; bits < 128; ++bits) {
      SCOPED_TRACE(std::string(s.what) + ", options " + std::to_string(bits));
      MappingOptions o;
      o.includeFtnSource = bits & 1;
      o.ftnTear = bits & 2;
      o.linkByMsgid = bits & 4;
      o.removeDupFtnRfc = bits & 8;
      o.removeSeenBy = bits & 16;
      o.removeFtnPath = bits & 32;
      o.makeCc = bits & 64;
      // The point names are in code page 1251, while recipients arrive in the sample's code page.
      // A recipient of "Иван Петров" can therefore only count as addressed to us if the names are
      // compared across code pages.
      o.pointNames = {ConvertText(kCodePageUtf8, kCodePage1251, "Иван Петров"), "All"};
      auto in = [&](const char* utf8) { return ConvertText(kCodePageUtf8, s.codePage, utf8); };
      // Both messages are built from the same input. Each conversion fills fields such as dupeKey
      // and toMe in its own message, so neither road can see the other's results.
      auto make = [&](FtnMessage* m) {
        m->fromUserName = in("Пётр Сидоров");
        m->toUserName = in(s.to);
        m->subject = in("Тема");
        m->date = "05 Mar 24  10:20:30";
        m->origNet = 5020, m->origNode = 1, m->destNet = 5020, m->destNode = 1234;
        m->attribute = bits & 1 ? 0x0101 : 0;
        m->setOwnedText(in(s.text));
        // A failed ASSERT here only leaves the lambda. The failure is still recorded, and the
        // conversion below then runs on a message that was not parsed.
        ASSERT_EQ(parseFtnText(m), S_OK);
      };
      FtnMessage viaObject, direct;
      make(&viaObject);
      make(&direct);
      ComPtr<client::MimeMessage> mime = client::MimeMessage::Create();
      // The message object's source is the reference, and its bytes are the expected result.
      ASSERT_EQ(toInternetMessage(&viaObject, mime.get(), o), S_OK);
      std::string expected;
      ASSERT_EQ(mime->GetSource(&expected), S_OK);

      std::string source;
      HRESULT hr = toInternetSourceDirect(&direct, o, &source);
      bool common = s.common == 1 || (s.common == 2 && !o.makeCc);
      EXPECT_EQ(hr, common ? S_OK : S_FALSE);
      // S_FALSE means the one-step builder declined this message shape. The general road through
      // the scratch object must then give the same bytes instead.
      if (hr == S_FALSE) {
        ASSERT_EQ(toInternetSource(&direct, o, scratch.get(), &source), S_OK);
      }
      EXPECT_EQ(source, expected);
      // Beyond the bytes, the side results written into the message must agree: the dupe key and
      // the addressed-to-me flag.
      EXPECT_EQ(direct.dupeKey, viaObject.dupeKey);
      EXPECT_EQ(direct.toMe, viaObject.toMe);
    }
  }
}

}  // namespace
}  // namespace qv::ftn
