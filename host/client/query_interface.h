// QueryInterface for the client's objects that answer a fixed set of
// interfaces through one pointer.
#pragma once

#include <initializer_list>

#include "platform/com.h"

namespace qv::client {

// Answers IID_IUnknown and every GUID of `iids` with `self` and an added
// reference: S_OK; E_NOINTERFACE with *out null for any other; E_POINTER
// for null out.
inline HRESULT AnswerInterface(IUnknown* self, const GUID& iid,
                               std::initializer_list<const GUID*> iids, void** out) {
  if (!out) return E_POINTER;
  bool known = iid == IID_IUnknown;
  for (const GUID* g : iids) known = known || iid == *g;
  if (!known) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  self->AddRef();
  *out = self;
  return S_OK;
}

}  // namespace qv::client
