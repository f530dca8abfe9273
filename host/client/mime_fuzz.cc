// Loads arbitrary bytes as an Internet message and reads it back the ways
// the system does (the store's raw header scan first): a few headers in every form, the address lists, the body
// and the source, then a header change and a commit.
#include <gmime/gmime.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/client/header_scan.h"
#include "host/client/mime_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = [] {
    g_mime_init();
    return true;
  }();
  (void)initialised;
  using namespace qv::client;
  qv::ComPtr<MimeMessage> m = MimeMessage::Create();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The store's index reads headers straight from the bytes.
  std::string value;
  int64_t date = 0;
  if (FindRawHeader(text, "Date", &value)) ParseMailDate(value, &date);
  FindRawHeader(text, "Message-ID", &value);
  if (qv::Failed(m->Load(text))) return 0;
  for (const char* name : {"Subject", "From", "Content-Type", "Message-ID"})
    for (TextForm form : {TextForm::kAnsi, TextForm::kUtf8, TextForm::kRaw})
      m->GetHeader(name, &value, form);
  std::vector<Address> addresses;
  for (AddressRole role : {AddressRole::kFrom, AddressRole::kTo, AddressRole::kCc, AddressRole::kBcc})
    m->GetAddresses(role, &addresses);
  std::vector<HeaderField> headers;
  m->GetHeaders(&headers);
  std::string body, source;
  m->GetBody(&body);
  m->GetSource(&source);
  // An unchanged message comes out as it went in.
  if (!text.empty() && source != text) __builtin_trap();
  // A header change keeps the body byte for byte.
  if (qv::Succeeded(m->SetHeader("X-Fuzz", "\xCF\xF0\xE8\xE2\xE5\xF2"))) {
    std::string after;
    if (qv::Succeeded(m->GetBody(&after)) && after != body) __builtin_trap();
  }
  return 0;
}
