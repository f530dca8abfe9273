// Fuzz target: the FTN text parser and the conversion into an Internet
// message, on arbitrary bytes. The first byte picks the store options; the
// rest is the message text, followed by the names and subject when the
// text holds zero bytes ("text\0to\0from\0subject"). The text-only
// conversion is checked against the message object's.
#include <gmime/gmime.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ftn/core/dupe_key.h"
#include "ftn/core/from_internet.h"
#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/to_internet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_mime_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  using namespace qv::ftn;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    size_t zero = rest.find('\0');
    fields[i] = rest.substr(0, zero);
    if (zero == std::string_view::npos) break;
    rest.remove_prefix(zero + 1);
  }

  MappingOptions options;
  options.includeFtnSource = flags & 0x01;
  options.ftnTear = flags & 0x02;
  options.linkByMsgid = flags & 0x04;
  options.removeDupFtnRfc = flags & 0x08;
  options.removeSeenBy = flags & 0x10;
  options.removeFtnPath = flags & 0x20;
  options.makeCc = flags & 0x40;
  options.pointNames = {"All", ""};

  FtnMessage m;
  m.text = fields[0];  // exactly the fuzzer's bytes: a read past them shows
  m.toUserName.assign(fields[1]);
  m.fromUserName.assign(fields[2]);
  m.subject.assign(fields[3]);
  m.date = "05 Mar 24  10:20:30";
  m.attribute = flags & 0x80 ? 0x0101 : 0;
  if (parseFtnText(&m) != S_OK) __builtin_trap();

  // The text-only conversion, where it answers, must give what the message
  // object gives, byte for byte.
  FtnMessage direct = m;
  std::string directSource;
  HRESULT directStatus = toInternetSourceDirect(&direct, options, &directSource);

  ComPtr<client::MimeMessage> mime = client::MimeMessage::Create();
  if (toInternetMessage(&m, mime.get(), options) == S_OK) {
    std::string source;
    mime->GetSource(&source);
    if (directStatus == S_OK &&
        (directSource != source || direct.dupeKey != m.dupeKey || direct.toMe != m.toMe))
      __builtin_trap();
    // The store keys the stored text as the tosser keyed the message.
    if (StoredDupeKey(source) != m.dupeKey) __builtin_trap();
    // And back: whatever came out must convert or fail cleanly.
    FtnMessage back;
    fromInternetMessage(source, &back, 1709623230);
  } else if (directStatus == S_OK) {
    __builtin_trap();
  }
  return 0;
}
