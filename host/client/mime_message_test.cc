/*
 * Tests MimeMessage end to end on GMime, driving it only through its public methods and checking
 * each result against literal message text. Most tests load a message, change it with header or
 * attribute calls, and then compare GetSource, GetBody or GetHeader output byte for byte. The
 * small helpers Loaded, Source and Header report failed calls as non-fatal expectations, so one
 * bad call does not stop the checks that follow. Cyrillic text appears in three byte forms
 * (KOI8-R, code page 1251, UTF-8) to check which charset each path uses.
 */
#include "host/client/mime_message.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <map>

namespace qv::client {
namespace {

// Registered as a global environment so that g_mime_init runs once before any test, as the header
// requires before a message is used.
class GMimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_mime_init(); }
};
// The registration runs during static initialization; the pointer is kept only so that the call
// has a place to run, and gtest owns the environment.
const auto* const kGMime = ::testing::AddGlobalTestEnvironment(new GMimeEnvironment);

// "Привет" and "щё" in KOI8-R, "Привет" in code page 1251. The KOI8-R bytes
// of "щё" happen to be valid UTF-8 (U+0763): only the message's own charset
// reads them right.
const std::string kPrivetKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string kShchyoKoi8 = "\xDD\xA3";
// The kAnsi expectations below compare against these bytes, so they hold only while AnsiCodePage()
// is 1251.
const std::string kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";

// A failed Load is recorded but the message is still returned, so the caller's later checks also
// run.
ComPtr<MimeMessage> Loaded(const std::string& text) {
  ComPtr<MimeMessage> m = MimeMessage::Create();
  EXPECT_EQ(S_OK, m->Load(text));
  return m;
}

// GetSource commits first, so calling this after changes also tests Commit.
std::string Source(MimeMessage* m) {
  std::string s;
  EXPECT_EQ(S_OK, m->GetSource(&s));
  return s;
}

// Defaults to kUtf8 so that expected values can be UTF-8 literals; any failing HRESULT becomes
// "<absent>", so a missing header and an unconvertible one look the same.
std::string Header(MimeMessage* m, const std::string& name, TextForm form = TextForm::kUtf8) {
  std::string v;
  HRESULT hr = m->GetHeader(name, &v, form);
  return Succeeded(hr) ? v : "<absent>";
}

// headers is checked through Header, so "<absent>" there asserts that the header is missing; body
// is the expected GetBody result.
struct LoadCase {
  const char* what;
  std::string text;
  std::map<std::string, std::string> headers;  // name -> UTF-8 value
  std::string body;
};

TEST(MimeMessage, LoadsDecodesAndGivesBackTheSameBytes) {
  const LoadCase cases[] = {
      {"plain ASCII, CR LF",
       "From: Ivan <ivan@example.com>\r\nTo: all@example.com\r\nSubject:  two  blanks\r\n"
       "\r\nHello\r\nworld\r\n",
       {{"Subject", "two  blanks"}, {"from", "Ivan <ivan@example.com>"}, {"Cc", "<absent>"}},
       "Hello\r\nworld\r\n"},
      {"LF line ends, folded header",
       "Subject: one\n\ttwo\nX-Empty:\n\nbody\n",
       {{"Subject", "one\ttwo"}, {"X-Empty", ""}},
       "body\n"},
      {"KOI8-R body and raw 8-bit KOI8-R headers",
       "Subject: " + kPrivetKoi8 + "\r\nX-Origin: " + kShchyoKoi8 + " (2:5020/1)\r\n"
       "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
           kPrivetKoi8 + "\r\n",
       {{"Subject", "Привет"}, {"X-Origin", "щё (2:5020/1)"},
        {"Content-Type", "text/plain; charset=koi8-r"}, {"Content-Transfer-Encoding", "8bit"}},
       kPrivetKoi8 + "\r\n"},
      {"RFC 2047 words without a charset",
       "Subject: =?koi8-r?B?8NLJ18XU?= and =?utf-8?q?=D0=BC=D0=B8=D1=80?=\r\n\r\nx",
       {{"Subject", "Привет and мир"}},
       "x"},
      {"raw 8-bit header without any charset: UTF-8 when valid",
       "Subject: Привет\r\n\r\n",
       {{"Subject", "Привет"}},
       ""},
      {"raw 8-bit header without any charset: else the ANSI code page",
       "Subject: " + kPrivet1251 + "\r\n\r\n",
       {{"Subject", "Привет"}},
       ""},
      {"multipart: the charset of the first text part",
       "Subject: " + kPrivetKoi8 + "\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n"
       "--XX\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nA\r\n--XX--\r\n",
       {{"Subject", "Привет"}, {"Content-Type", "multipart/mixed; boundary=XX"}},
       "--XX\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\nA\r\n--XX--\r\n"},
      {"no body, no blank line",
       "Subject: only headers\r\n",
       {{"Subject", "only headers"}},
       ""},
      {"body with a bare CR, LF CR and no final line end",
       "Subject: odd\r\n\r\na\rb\n\rc\r\n\r\n\r\nd",
       {{"Subject", "odd"}},
       "a\rb\n\rc\r\n\r\n\r\nd"},
      {"empty text",
       "",
       {{"Subject", "<absent>"}},
       ""},
  };
  // Each case checks headers, then body, then that the source and size equal the loaded text
  // exactly.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<MimeMessage> m = Loaded(c.text);
    // Names are looked up in any case, so "from" finds From.
    for (const auto& [name, value] : c.headers) EXPECT_EQ(value, Header(m.get(), name)) << name;
    std::string body;
    EXPECT_EQ(S_OK, m->GetBody(&body));
    EXPECT_EQ(c.body, body);
    // Empty text is skipped here because an empty message's source is "\r\n", not the empty input.
    if (!c.text.empty()) {
      EXPECT_EQ(c.text, Source(m.get()));
      uint64_t size = 0;
      EXPECT_EQ(S_OK, m->GetSize(&size));
      EXPECT_EQ(c.text.size(), size);
    }
  }
}

TEST(MimeMessage, HeaderFormsAnsiUtf8AndRaw) {
  ComPtr<MimeMessage> m = Loaded("Subject: " + kPrivetKoi8 + "\r\nX-Tearline:  GoldED\r\n"
                                 "Content-Type: text/plain; charset=koi8-r\r\n\r\n");
  // The KOI8-R bytes are decoded with the message's koi8-r charset and converted to code page
  // 1251; kRaw returns them untouched.
  EXPECT_EQ(kPrivet1251, Header(m.get(), "Subject", TextForm::kAnsi));
  EXPECT_EQ(kPrivetKoi8, Header(m.get(), "Subject", TextForm::kRaw));
  // Raw keeps the second blank after the colon; decoded forms trim.
  EXPECT_EQ(" GoldED", Header(m.get(), "X-Tearline", TextForm::kRaw));
  EXPECT_EQ("GoldED", Header(m.get(), "X-Tearline", TextForm::kAnsi));

  // A header written raw reads back byte for byte and stands raw in the source.
  const std::string origin = " " + kPrivetKoi8 + " (2:5020/1234.5)";
  // One blank is added on writing and dropped on reading, so origin, which starts with a blank,
  // stands with two blanks after the colon and reads back unchanged.
  ASSERT_EQ(S_OK, m->SetHeader("X-Origin", origin, TextForm::kRaw));
  EXPECT_EQ(origin, Header(m.get(), "X-Origin", TextForm::kRaw));
  EXPECT_NE(std::string::npos, Source(m.get()).find("\r\nX-Origin:  " + kPrivetKoi8 + " (2:5020/1234.5)\r\n"));
  // Reading again after GetSource committed shows the raw value survived the rewrite.
  EXPECT_EQ(origin, Header(m.get(), "X-Origin", TextForm::kRaw));
  EXPECT_EQ("Привет (2:5020/1234.5)", Header(m.get(), "X-Origin"));
  // An empty raw value is written with no blank after the colon.
  ASSERT_EQ(S_OK, m->SetHeader("X-Tearline", "", TextForm::kRaw));
  EXPECT_NE(std::string::npos, Source(m.get()).find("\r\nX-Tearline:\r\n"));

  // ANSI text beyond ASCII goes out as RFC 2047 words in the message's charset.
  ASSERT_EQ(S_OK, m->SetHeader("Subject", "Re: " + kPrivet1251));
  std::string source = Source(m.get());
  EXPECT_NE(std::string::npos, source.find("Subject: Re: =?koi8-r?"));
  EXPECT_EQ(std::string::npos, source.find(kPrivet1251));
  EXPECT_EQ("Re: " + kPrivet1251, Header(m.get(), "Subject", TextForm::kAnsi));
  ASSERT_EQ(S_OK, m->SetHeader("X-Utf", "мир", TextForm::kUtf8));
  EXPECT_EQ("мир", Header(m.get(), "X-Utf"));
  // Not UTF-8 when UTF-8 is promised.
  EXPECT_EQ(E_FAIL, m->SetHeader("X-Utf", kPrivet1251, TextForm::kUtf8));

  // An FTN name in the local part of a mailbox has no encoded form: it is
  // written in the message's charset, and nothing of it is lost.
  const std::string to = "\"" + kPrivet1251 + " Ivan\" <" + kPrivet1251 + " Ivan@f1.n2.z3.fidonet.org>";
  // The display name may be encoded but the local part cannot, so the raw form holds KOI8-R bytes
  // in both places while kAnsi still gives back the 1251 text.
  ASSERT_EQ(S_OK, m->SetHeader("To", to));
  EXPECT_EQ(to, Header(m.get(), "To", TextForm::kAnsi));
  EXPECT_EQ("\"" + kPrivetKoi8 + " Ivan\" <" + kPrivetKoi8 + " Ivan@f1.n2.z3.fidonet.org>",
            Header(m.get(), "To", TextForm::kRaw));
}

TEST(MimeMessage, SetAppendDeleteRepeatedHeaders) {
  ComPtr<MimeMessage> m = Loaded("X-A: 1\r\nSubject: s\r\nX-A: 2\r\nX-A: 3\r\n\r\nbody\r\n");
  EXPECT_EQ("1", Header(m.get(), "x-a"));
  // Set replaces every copy, in the place of the first.
  ASSERT_EQ(S_OK, m->SetHeader("X-A", "new"));
  // X-A: 1 takes the new value before Subject; the copies with 2 and 3 are gone.
  EXPECT_EQ("X-A: new\r\nSubject: s\r\n\r\nbody\r\n", Source(m.get()));
  ASSERT_EQ(S_OK, m->AppendHeader("X-A", "more"));
  ASSERT_EQ(S_OK, m->AppendHeader("X-B", "b"));
  EXPECT_EQ("X-A: new\r\nSubject: s\r\nX-A: more\r\nX-B: b\r\n\r\nbody\r\n", Source(m.get()));
  // Name matching ignores case, and both X-A copies go; the second call finds none and returns
  // S_FALSE.
  EXPECT_EQ(S_OK, m->DeleteHeader("x-a"));
  EXPECT_EQ(S_FALSE, m->DeleteHeader("X-A"));
  EXPECT_EQ("<absent>", Header(m.get(), "X-A"));
  EXPECT_EQ("Subject: s\r\nX-B: b\r\n\r\nbody\r\n", Source(m.get()));
  // Preset so the check below shows that a failing GetHeader clears the output.
  std::string v = "kept";
  EXPECT_EQ(E_FAIL, m->GetHeader("X-A", &v));
  EXPECT_EQ("", v);
  EXPECT_EQ(E_POINTER, m->GetHeader("X-B", nullptr));
}

TEST(MimeMessage, ContentHeadersActOnThePart) {
  ComPtr<MimeMessage> m = Loaded("Subject: s\r\nContent-Type: text/plain; charset=koi8-r\r\n"
                                 "X-After: 1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + kPrivetKoi8);
  std::vector<HeaderField> all;
  ASSERT_EQ(S_OK, m->GetHeaders(&all));
  std::vector<std::string> names;
  for (const auto& f : all) names.push_back(f.name);
  // Content-* headers belong to the part yet are listed in their source positions, interleaved
  // with the others.
  EXPECT_EQ((std::vector<std::string>{"Subject", "Content-Type", "X-After", "Content-Transfer-Encoding"}), names);

  ASSERT_EQ(S_OK, m->SetHeader("Content-Type", "text/plain; charset=utf-8"));
  ASSERT_EQ(S_OK, m->SetHeader("content-transfer-encoding", "base64"));
  EXPECT_EQ("text/plain; charset=utf-8", Header(m.get(), "Content-Type"));
  // A replaced header keeps its place and the spelling of its name.
  EXPECT_EQ("Subject: s\r\nContent-Type: text/plain; charset=utf-8\r\nX-After: 1\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" + kPrivetKoi8, Source(m.get()));
  // The new charset now decodes raw header bytes.
  ASSERT_EQ(S_OK, m->SetHeader("X-Raw", "мир", TextForm::kRaw));
  EXPECT_EQ("мир", Header(m.get(), "X-Raw"));
  EXPECT_EQ(S_OK, m->DeleteHeader("CONTENT-TYPE"));
  EXPECT_EQ("<absent>", Header(m.get(), "Content-Type"));
  EXPECT_EQ(std::string::npos, Source(m.get()).find("Content-Type"));
  ASSERT_EQ(S_OK, m->SetHeader("Content-Type", "text/plain; charset=koi8-r"));
  // Counts every occurrence of "Content-Type" in the source: after delete and set, exactly one
  // copy must remain.
  EXPECT_EQ(1u, [&] {
    std::string s = Source(m.get());
    size_t n = 0;
    for (size_t p = 0; (p = s.find("Content-Type", p)) != std::string::npos; ++p) ++n;
    return n;
  }());
}

TEST(MimeMessage, BodyStaysByteForByteThroughHeaderChanges) {
  // Bare CR, LF CR, a control byte, 8-bit bytes and a line of only a dot are all kept as loaded.
  const std::string body = "line\rwith bare CR\n\rLF CR\r\n\r\n\x01kludge\r\n" + kPrivetKoi8 + "\n.\r\n";
  // Runs once with a CR LF header block and once with an LF one.
  for (const std::string nl : {"\r\n", "\n"}) {
    ComPtr<MimeMessage> m = Loaded("Subject: s" + nl + nl + body);
    ASSERT_EQ(S_OK, m->SetHeader("X-New", "v"));
    ASSERT_EQ(S_OK, m->Commit());
    std::string got;
    ASSERT_EQ(S_OK, m->GetBody(&got));
    EXPECT_EQ(body, got);
    std::string source = Source(m.get());
    // The header block keeps the line ends it had.
    EXPECT_EQ("Subject: s" + nl + "X-New: v" + nl + nl + body, source);
  }
}

TEST(MimeMessage, HeadersOnlyAndEmptyMessagesGainABlankLineWhenChanged) {
  // The source has no line end and no blank line; unchanged, it comes back as loaded, and once
  // changed it gains "\r\n" after x plus the blank line.
  ComPtr<MimeMessage> m = Loaded("Subject: x");
  EXPECT_EQ("Subject: x", Source(m.get()));
  ASSERT_EQ(S_OK, m->AppendHeader("To", "All"));
  EXPECT_EQ("Subject: x\r\nTo: All\r\n\r\n", Source(m.get()));

  ComPtr<MimeMessage> e = MimeMessage::Create();
  // A new message is an empty header block plus the blank line that ends it.
  EXPECT_EQ("\r\n", Source(e.get()));
  ASSERT_EQ(S_OK, e->SetHeader("To", "All"));
  ASSERT_EQ(S_OK, e->SetHeader("Content-Type", "text/plain; charset=koi8-r"));
  EXPECT_EQ("To: All\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n", Source(e.get()));
  // InitNew drops the headers set above.
  ASSERT_EQ(S_OK, e->InitNew());
  EXPECT_EQ("<absent>", Header(e.get(), "To"));
}

TEST(MimeMessage, MultiLineValuesAndRefusedInput) {
  ComPtr<MimeMessage> m = Loaded("Newsgroups: fido7.test\r\n\r\nbody");
  // Lines of a value become header lines of their own.
  ASSERT_EQ(S_OK, m->SetHeader("QV-NewsMailer", "Yes, sir! :&) 12345678\r\nNewsgroups: fido7.test"));
  ASSERT_EQ(S_OK, m->DeleteHeader("Newsgroups"));
  ASSERT_EQ(S_OK, m->Commit());
  EXPECT_EQ("fido7.test", Header(m.get(), "Newsgroups"));
  EXPECT_EQ("Yes, sir! :&) 12345678", Header(m.get(), "QV-NewsMailer"));
  // A folded continuation line stays part of the header.
  ASSERT_EQ(S_OK, m->SetHeader("References", "<a@b>\r\n    <c@d>"));
  EXPECT_EQ("<a@b>    <c@d>", Header(m.get(), "References"));
  EXPECT_EQ("<a@b>\r\n    <c@d>", Header(m.get(), "References", TextForm::kRaw));

  // None of the refused calls below may change the source.
  const std::string before = Source(m.get());
  // An empty line would end the header block early; a line of blanks counts as empty, as does a
  // NUL byte, and names with a blank, a colon or no text are refused.
  EXPECT_EQ(E_FAIL, m->SetHeader("X-Inject", "a\r\n\r\nInjected body"));
  EXPECT_EQ(E_FAIL, m->SetHeader("X-Inject", "a\n \nb", TextForm::kRaw));
  EXPECT_EQ(E_FAIL, m->SetHeader("X-Inject", std::string("a\0b", 3), TextForm::kRaw));
  EXPECT_EQ(E_FAIL, m->SetHeader("Bad Name", "v"));
  EXPECT_EQ(E_FAIL, m->SetHeader("Bad:Name", "v"));
  EXPECT_EQ(E_FAIL, m->SetHeader("", "v"));
  EXPECT_EQ(before, Source(m.get()));
  // A trailing line end is not an empty line.
  EXPECT_EQ(S_OK, m->SetHeader("X-Trailing", "v\r\n"));
  EXPECT_EQ("v", Header(m.get(), "X-Trailing", TextForm::kRaw));

  ComPtr<MimeMessage> bad = MimeMessage::Create();
  // The attribute is set before a Load that fails, which leaves the message empty and drops the
  // attribute too.
  ASSERT_EQ(S_OK, bad->SetAttribute(kAttAccountId, "00000001"));
  EXPECT_EQ(E_FAIL, bad->Load("no header line here\r\nat all\r\n"));
  EXPECT_EQ("\r\n", Source(bad.get()));
  std::string v;
  EXPECT_EQ(E_FAIL, bad->GetAttribute(kAttAccountId, &v));
}

TEST(MimeMessage, AddressesWithNamesGroupsAndFtnForms) {
  ComPtr<MimeMessage> m = Loaded(
      "From: \"Ivan Petrov\" <Ivan Petrov>\r\n"
      "To: =?koi8-r?B?8NLJ18XU?= <p5.f1234.n5020.z2@fidonet.org>, plain@example.com\r\n"
      "Cc: Team: a@example.com, \"B, b\" <b@example.com>;, " + kPrivetKoi8 + " <c@example.com>\r\n"
      "To: second@example.com\r\n"
      "Content-Type: text/plain; charset=koi8-r\r\n\r\n");
  // Formats each address as [displayName|mailbox] so a whole list compares as one string.
  auto get = [&](AddressRole role, TextForm form = TextForm::kUtf8) {
    std::vector<Address> list;
    EXPECT_EQ(S_OK, m->GetAddresses(role, &list, form));
    std::string r;
    for (const auto& a : list) r += "[" + a.displayName + "|" + a.mailbox + "]";
    return r;
  };
  // A bracketed mailbox with no @ is still taken as written.
  EXPECT_EQ("[Ivan Petrov|Ivan Petrov]", get(AddressRole::kFrom));
  EXPECT_EQ("[Привет|p5.f1234.n5020.z2@fidonet.org][|plain@example.com][|second@example.com]",
            get(AddressRole::kTo));
  // Group members are listed and the group name is not; the comma inside the quoted display name
  // stays in it.
  EXPECT_EQ("[|a@example.com][B, b|b@example.com][Привет|c@example.com]", get(AddressRole::kCc));
  EXPECT_EQ("", get(AddressRole::kBcc));
  EXPECT_EQ("[|a@example.com][B, b|b@example.com][" + kPrivet1251 + "|c@example.com]",
            get(AddressRole::kCc, TextForm::kAnsi));

  // A display name beyond ASCII is encoded, the mailbox is not.
  ASSERT_EQ(S_OK, m->SetHeader("Bcc", kPrivet1251 + " <x@example.com>"));
  EXPECT_NE(std::string::npos, Source(m.get()).find("Bcc: =?koi8-r?b?8NLJ18XU?= <x@example.com>"));
  EXPECT_EQ("[Привет|x@example.com]", get(AddressRole::kBcc));
}

TEST(MimeMessage, AttributesStayBesideTheMessage) {
  ComPtr<MimeMessage> m = Loaded("Subject: s\r\n\r\nbody");
  const std::string before = Source(m.get());
  ASSERT_EQ(S_OK, m->SetAttribute(kAttAccountId, "00000003"));
  // A name with the "att:" prefix makes SetHeader set an attribute.
  ASSERT_EQ(S_OK, m->SetHeader(kAttAccountName, "Fido"));
  ASSERT_EQ(S_OK, m->SetAttribute(kAttGeneratedFilename, "msg.eml"));
  ASSERT_EQ(S_OK, m->SetTimeAttribute(kAttSentTime, 133000000000000000ull));
  // Attributes never reach the source.
  EXPECT_EQ(before, Source(m.get()));
  // Attributes are found through GetHeader with the name in any case.
  EXPECT_EQ("00000003", Header(m.get(), "ATT:Athena-Account-ID"));
  std::string v;
  ASSERT_EQ(S_OK, m->GetAttribute(kAttAccountName, &v));
  EXPECT_EQ("Fido", v);
  uint64_t t = 0;
  ASSERT_EQ(S_OK, m->GetTimeAttribute(kAttSentTime, &t));
  EXPECT_EQ(133000000000000000ull, t);
  EXPECT_EQ(E_FAIL, m->GetTimeAttribute(kAttReceivedTime, &t));
  // The account name attribute holds text that is not a number.
  EXPECT_EQ(E_FAIL, m->GetTimeAttribute(kAttAccountName, &t));  // not a number
  EXPECT_EQ(E_FAIL, m->SetAttribute("X-Not-Attr", "v"));
  // DeleteHeader removes an attribute as well, so DeleteAttribute then finds nothing.
  EXPECT_EQ(S_OK, m->DeleteHeader(kAttAccountName));
  EXPECT_EQ(S_FALSE, m->DeleteAttribute(kAttAccountName));
  EXPECT_EQ(E_FAIL, m->GetAttribute(kAttAccountName, &v));
  // Header changes and commits keep the attributes; a new load drops them.
  ASSERT_EQ(S_OK, m->SetHeader("X-Any", "1"));
  ASSERT_EQ(S_OK, m->Commit());
  EXPECT_EQ(S_OK, m->GetAttribute(kAttAccountId, &v));
  // Load replaces the attributes along with the text.
  ASSERT_EQ(S_OK, m->Load("Subject: other\r\n\r\n"));
  EXPECT_EQ(E_FAIL, m->GetAttribute(kAttAccountId, &v));
}

TEST(MimeMessage, QueryInterfaceAndReferences) {
  ComPtr<MimeMessage> m = MimeMessage::Create();
  for (const GUID* iid : {&IID_IUnknown, &IID_IMimeMessage, &IID_IMimeMessageW}) {
    void* p = nullptr;
    ASSERT_EQ(S_OK, m->QueryInterface(*iid, &p));
    // Every accepted IID gives the same object pointer; each QueryInterface adds a reference, and
    // Release brings the count back to 1.
    EXPECT_EQ(static_cast<IUnknown*>(m.get()), p);
    EXPECT_EQ(1u, static_cast<IUnknown*>(p)->Release());
  }
  // Preset to non-null to show that a refused interface clears the output.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, m->QueryInterface(CLSID_MimeMessage, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(E_POINTER, m->QueryInterface(IID_IUnknown, nullptr));
  // The counts show Create left exactly one reference.
  EXPECT_EQ(2u, m->AddRef());
  EXPECT_EQ(1u, m->Release());
}

}  // namespace
}  // namespace qv::client
