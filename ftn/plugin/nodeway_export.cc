// The library's one export.
#include "contract/extension.h"
#include "ftn/plugin/nodeway_extension.h"

// Each call makes a new factory, asks it for the base extension interface and releases the
// factory's own reference, so only the caller's reference from the query remains.
QV_EXPORT qv::HRESULT CoCreateFLExtention(void** out) {
  if (!out) return qv::E_POINTER;
  *out = nullptr;
  auto* factory = new qv::ftn::NodewayFactory;
  qv::HRESULT hr = factory->QueryInterface(qv::contract::IID_IQVExtention, out);
  factory->Release();
  return hr;
}
