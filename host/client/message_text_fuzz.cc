// Reads arbitrary bytes as a message's text the way the gateway does before
// sending it: the text part chosen, decoded and converted, HTML without its
// tags; and the HTML reader alone over the same bytes.
#include <gmime/gmime.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/client/html_text.h"
#include "host/client/message_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = [] {
    g_mime_init();
    return true;
  }();
  (void)initialised;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  qv::client::MessageText t;
  qv::client::ReadMessageText(bytes, &t);
  // The text is UTF-8 whatever came in.
  if (t.found && !g_utf8_validate_len(t.text.data(), t.text.size(), nullptr))
    __builtin_trap();
  qv::client::HtmlToText(bytes);
  qv::client::IsValidBase64(bytes);
  return 0;
}
