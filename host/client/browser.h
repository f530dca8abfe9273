// The mail client's browser object as the gateway sees it: the object that
// the host hands to plug-in commands and that the gateway's engines keep for
// the length of a run. The one operation they use is its window: a worker's
// watchdog asks for it every few seconds and ends the run once the client's
// window is gone.
//
// BrowserStandIn is the browser of a client without windows (the console
// program, tests): its window exists from creation until close().
#pragma once

#include <atomic>
#include <cstdint>

#include "host/client/query_interface.h"
#include "platform/com.h"
#include "platform/status.h"

namespace qv::client {

// A window of the client; 0 stands for none.
using WindowHandle = uintptr_t;

class IBrowser : public IUnknown {
 public:
  // Slot 3: the browser's main window. S_OK with a non-zero handle while the
  // window exists; E_FAIL with 0 once it is gone. E_POINTER for null out.
  virtual HRESULT GetWindow(WindowHandle* window) = 0;
};

// True while the browser's window exists. Safe from any thread as far as
// the browser's GetWindow is.
inline bool BrowserWindowExists(IBrowser* browser) {
  WindowHandle w = 0;
  return browser && Succeeded(browser->GetWindow(&w)) && w != 0;
}

// A browser whose window is a token: it exists until close(). Reference
// counted; starts with one reference owned by its creator. GetWindow may be
// called from any thread.
class BrowserStandIn final : public IBrowser {
 public:
  BrowserStandIn() = default;

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return AnswerInterface(this, iid, {}, out);
  }
  uint32_t AddRef() override { return refs_.AddRefImpl(); }
  uint32_t Release() override {
    uint32_t n = refs_.ReleaseImpl();
    if (n == 0) delete this;
    return n;
  }

  HRESULT GetWindow(WindowHandle* window) override {
    if (!window) return E_POINTER;
    *window = open_.load() ? reinterpret_cast<WindowHandle>(this) : 0;
    return *window ? S_OK : E_FAIL;
  }

  // The window goes away: from now on GetWindow fails.
  void close() { open_.store(false); }

 private:
  ~BrowserStandIn() override = default;
  RefCounted refs_;
  std::atomic<bool> open_{true};
};

}  // namespace qv::client
