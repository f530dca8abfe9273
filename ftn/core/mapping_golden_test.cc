// Golden files of the message mapping, one rule each, under
// ftn/core/testdata/:
//  - to_internet/NAME.ftn: a received FTN message (header fields, "--", the
//    text; in UTF-8 with LF line ends and "^A" for 0x01, turned into code
//    page 866 with CR line ends), and NAME.eml beside it: the Internet
//    message expected (UTF-8 with LF, compared as KOI8-R with CR LF).
//  - from_internet/NAME.eml: a message as the user wrote it (UTF-8 with LF,
//    loaded as KOI8-R with CR LF), and NAME.txt: the packed message that
//    is written, shown as DisplayPackedMessage shows it.
// QV_UPDATE_GOLDEN=1 rewrites the expected files from what the code does
// (review the difference before committing it).
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ftn/core/from_internet.h"
#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/packed_display.h"
#include "ftn/core/packet_file.h"
#include "ftn/core/to_internet.h"
#include "platform/codepage.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

constexpr std::time_t kNow = 1709623230;  // 2024-03-05 07:20:30 UTC

std::string TestData(const std::string& sub) {
  return std::string(QV_SOURCE_DIR) + "/ftn/core/testdata/" + sub;
}

std::vector<std::string> FilesEndingIn(const std::string& dir, const std::string& ending) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > ending.size() && n.ends_with(ending))
        names.push_back(n.substr(0, n.size() - ending.size()));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Replace(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

bool Updating() {
  const char* v = std::getenv("QV_UPDATE_GOLDEN");
  return v && *v == '1';
}

// Reads NAME.ftn into a message ready for toInternetMessage.
void ReadFtnInput(const std::string& path, FtnMessage* m, MappingOptions* o) {
  std::istringstream in(FileText(path));
  std::string line;
  auto cp866 = [](const std::string& s) { return ConvertText(kCodePageUtf8, kCodePage866, s); };
  while (std::getline(in, line) && line != "--") {
    size_t colon = line.find(':');
    ASSERT_NE(colon, std::string::npos) << path << ": " << line;
    std::string key = line.substr(0, colon);
    std::string value = line.size() > colon + 2 ? line.substr(colon + 2) : "";
    if (key == "From") m->fromUserName = cp866(value);
    if (key == "To") m->toUserName = cp866(value);
    if (key == "Subject") m->subject = cp866(value);
    if (key == "Date") m->date = value;
    if (key == "Numbers") {
      unsigned on, of, dn, df, attr;
      ASSERT_EQ(std::sscanf(value.c_str(), "%u/%u %u/%u %i", &on, &of, &dn, &df, &attr), 5) << line;
      m->origNet = on, m->origNode = of, m->destNet = dn, m->destNode = df;
      m->attribute = static_cast<uint16_t>(attr);
    }
    if (key == "Options") {
      std::istringstream words(value);
      std::string w;
      while (words >> w) {
        if (w == "INCLUDE_FTN_SOURCE") o->includeFtnSource = true;
        else if (w == "FTN_TEAR") o->ftnTear = true;
        else if (w == "LINK_BY_MSGID") o->linkByMsgid = true;
        else if (w == "REMOVE_DUP_FTN_RFC") o->removeDupFtnRfc = true;
        else if (w == "REMOVE_SEENBY") o->removeSeenBy = true;
        else if (w == "REMOVE_FTN_PATH") o->removeFtnPath = true;
        else FAIL() << path << ": unknown option " << w;
      }
    }
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = Replace(Replace(text, "^A", "\x01"), "\n", "\r");
  m->setOwnedText(cp866(text));
}

TEST(MappingGolden, FtnToInternet) {
  const std::string dir = TestData("to_internet");
  std::vector<std::string> names = FilesEndingIn(dir, ".ftn");
  ASSERT_GE(names.size(), 10u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    FtnMessage m;
    MappingOptions options;
    ReadFtnInput(dir + "/" + name + ".ftn", &m, &options);
    ASSERT_EQ(parseFtnText(&m), S_OK);
    ComPtr<client::MimeMessage> mime = client::MimeMessage::Create();
    ASSERT_EQ(toInternetMessage(&m, mime.get(), options), S_OK);
    std::string source;
    ASSERT_EQ(mime->GetSource(&source), S_OK);
    // The tosser's one-step form gives the same bytes.
    FtnMessage again;
    ReadFtnInput(dir + "/" + name + ".ftn", &again, &options);
    ASSERT_EQ(parseFtnText(&again), S_OK);
    std::string oneStep;
    ASSERT_EQ(toInternetSource(&again, options, mime.get(), &oneStep), S_OK);
    EXPECT_EQ(oneStep, source);
    EXPECT_EQ(again.dupeKey, m.dupeKey);

    const std::string expectedPath = dir + "/" + name + ".eml";
    if (Updating()) {
      std::ofstream(expectedPath, std::ios::binary)
          << Replace(ConvertText(kCodePageKoi8r, kCodePageUtf8, source), "\r\n", "\n");
      continue;
    }
    std::string expected = ConvertText(
        kCodePageUtf8, kCodePageKoi8r, Replace(FileText(expectedPath), "\n", "\r\n"));
    EXPECT_EQ(source, expected) << "as UTF-8:\n" << ConvertText(kCodePageKoi8r, kCodePageUtf8, source);
  }
}

TEST(MappingGolden, InternetToFtn) {
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string dir = TestData("from_internet");
  std::vector<std::string> names = FilesEndingIn(dir, ".eml");
  ASSERT_GE(names.size(), 4u);
  ScratchDir scratch;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string source = ConvertText(kCodePageUtf8, kCodePageKoi8r,
                                     Replace(FileText(dir + "/" + name + ".eml"), "\n", "\r\n"));
    FtnMessage m;
    ASSERT_EQ(fromInternetMessage(source, &m, kNow), S_OK);

    PacketSettings settings;
    settings.origin = FtnAddress(2, 5020, 1234, 5);
    settings.destination = FtnAddress(2, 5020, 1234, 0);
    const std::string path = scratch / (name + ".pkt");
    PacketFile out;
    ASSERT_EQ(out.createPacketFile(path, settings, false, kNow), S_OK);
    ASSERT_EQ(writeToPacket(m, &out), S_OK);
    ASSERT_EQ(out.finish(), S_OK);
    PacketFile in;
    ASSERT_EQ(in.loadPacket(path), S_OK);
    ASSERT_EQ(in.messageCount(), 1u);
    std::string shown = DisplayPackedMessage(in.message(0));

    const std::string expectedPath = dir + "/" + name + ".txt";
    if (Updating()) {
      std::ofstream(expectedPath, std::ios::binary) << shown;
      continue;
    }
    EXPECT_EQ(shown, FileText(expectedPath));
  }
}

}  // namespace
}  // namespace qv::ftn
