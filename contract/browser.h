// The mail client's browser object as plug-ins see it: the host passes it,
// queried for IID_IQVBrowser, as the "browser interface" of plug-in calls.
// Its presence tells a plug-in that a client with a window is there; its one
// operation that plug-ins use gives that window, so that worker threads learn
// when the client's window is gone.
#pragma once

#include "contract/extension.h"

namespace qv::contract {

// {89292105-4755-11CF-9DC2-00AA006C2B84}
extern const GUID IID_IQVBrowser;

class IQVBrowser : public IUnknown {
 public:
  // Slot 3: the browser's main window. S_OK with a non-zero handle while the
  // window exists; E_FAIL with 0 once it is gone; E_POINTER for a null out.
  // May be called from any thread.
  virtual HRESULT GetWindow(WindowHandle* window) = 0;
};

}  // namespace qv::contract
