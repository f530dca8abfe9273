// The compose hooks' header setter over a message object: the headers go
// straight into the message (an empty value removes the header, the flags
// are not kept). Drafts that are message objects of their own, such as the
// console's drafts, take the hooks' headers so.
#pragma once

#include <cstdint>
#include <string_view>

#include "ftn/core/compose_hooks.h"
#include "host/client/mime_message.h"

namespace qv::ftn {

class MimeHeaderSetter : public HeaderSetter {
 public:
  explicit MimeHeaderSetter(client::MimeMessage* message) : message_(message) {}

  HRESULT emptyMessage() override { return message_->InitNew(); }
  HRESULT setHeader(std::string_view name, std::string_view value, uint32_t) override {
    if (value.empty()) return Failed(message_->DeleteHeader(name)) ? E_FAIL : S_OK;
    return message_->SetHeader(name, value);
  }

 private:
  client::MimeMessage* message_;
};

}  // namespace qv::ftn
