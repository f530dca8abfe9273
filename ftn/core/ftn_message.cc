/*
 * Fills a message from a packed one, or gives a message a text that it owns.
 */
#include "ftn/core/ftn_message.h"

namespace qv::ftn {

FtnMessage FtnMessage::fromPacked(const PackedMessage& packed) {
  FtnMessage m;
  static_cast<PackedNumbers&>(m) = packed;
  m.date.assign(packed.dateText());
  m.toUserName = packed.toUserName;
  m.fromUserName = packed.fromUserName;
  m.subject = packed.subject;
  m.text = packed.text;
  m.length = packed.length;
  return m;
}

void FtnMessage::setOwnedText(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  // Copies of the message share `ownedText`, so the view stays valid in each copy.
  text = *owned;
  ownedText = std::move(owned);
}

}  // namespace qv::ftn
