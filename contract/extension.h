// The contract between the extension host and its plug-in libraries: the
// library export, the base interface of every plug-in object, and the
// plug-in codes that the host checks.
//
// A plug-in library exports one function, CoCreateFLExtention(void** out):
// E_POINTER for a null out; otherwise *out is cleared, one new plug-in object
// is made and queried for IID_IQVExtention into *out (the caller holds the
// only reference), and the query's status is answered.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace qv::contract {

// A window of the client; 0 stands for none.
using WindowHandle = uintptr_t;

// The export every plug-in library offers, and its signature.
inline constexpr char kCoCreateFLExtention[] = "CoCreateFLExtention";
using CoCreateFLExtentionFn = HRESULT (*)(void** out);

// The plug-in codes that the host passes to CheckCode.
inline constexpr int32_t kMailwatchCode = 17;
inline constexpr int32_t kStorewrightCode = 20;
inline constexpr int32_t kHopperCode = 21;
inline constexpr int32_t kNodewayCode = 23;

// {26EEDCB2-42C1-40B0-81B4-C260F525FB9B}
extern const GUID IID_IQVExtention;

// The base interface of every plug-in object; slots 3..6 in this order.
class IQVExtention : public IUnknown {
 public:
  // Slot 3: a folder view object implementing `iid` for the folder record
  // `folder`, owned by `owner`. Plug-ins without views answer E_NOTIMPL.
  virtual HRESULT CreateView(void* folder, WindowHandle owner, const GUID& iid, void** out) = 0;
  // Slot 4: S_OK when `code` is one of the plug-in's own codes, else S_FALSE.
  virtual HRESULT CheckCode(int32_t code) = 0;
  // Slot 5: shows the plug-in's setup modally; S_OK when it was confirmed.
  virtual HRESULT Setup(WindowHandle owner) = 0;
  // Slot 6: forwarded to slot 4 of the plug-in's own interface.
  virtual HRESULT Notify(int32_t value) = 0;
};

}  // namespace qv::contract
