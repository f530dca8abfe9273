// The mail client's browser object as plug-ins see it: the host passes it,
// queried for IID_IQVBrowser, as the "browser interface" of plug-in calls.
// Its presence tells a plug-in that a client with a window is there; its one
// operation that plug-ins use gives that window, so that worker threads learn
// when the client's window is gone. The gateway's engines keep it for the
// length of a run: a worker's watchdog asks for the window every few seconds
// and ends the run once it is gone.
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

// True while the browser's window exists (false for a null browser). Safe
// from any thread.
inline bool BrowserWindowExists(IQVBrowser* browser) {
  WindowHandle w = 0;
  return browser && Succeeded(browser->GetWindow(&w)) && w != 0;
}

}  // namespace qv::contract
