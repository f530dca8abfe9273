// The MimeMessage side of a folder: messages go in and come out as their
// Internet text.
#include "host/client/mime_message.h"
#include "host/client/store.h"

namespace qv::client {

HRESULT Folder::saveMessage(MimeMessage* message, uint32_t flags, uint32_t* id) {
  if (!message || !id) return E_POINTER;
  std::string source;
  HRESULT hr = message->GetSource(&source);
  if (Failed(hr)) return hr;
  // Only the source text is stored, through the text overload; flags and the id pointer pass
  // through unchanged.
  return saveMessage(std::string_view(source), flags, id);
}

HRESULT Folder::openMessage(uint32_t id, ComPtr<MimeMessage>* out) {
  if (!out) return E_POINTER;
  out->reset();
  MessageInfo info;
  std::string source;
  HRESULT hr = row(id, &info);
  // The row is read first for its times, and readMessage runs only when the id has a row; either
  // failure is returned as is.
  if (Succeeded(hr)) hr = readMessage(id, &source);
  if (Failed(hr)) return hr;
  ComPtr<MimeMessage> m = MimeMessage::Create();
  hr = m->Load(source);
  if (Failed(hr)) return hr;
  // The times come from the stored row, not from the parsed text.
  m->SetTimeAttribute(kAttSentTime, static_cast<uint64_t>(info.sent));
  m->SetTimeAttribute(kAttReceivedTime, static_cast<uint64_t>(info.received));
  *out = std::move(m);
  return S_OK;
}

}  // namespace qv::client
