/*
 * Presents the host's browser object through the client browser interface. The adapter holds one
 * reference to it for its own lifetime and forwards window queries to it.
 */
#include "ftn/plugin/browser_adapter.h"

#include "host/client/query_interface.h"

namespace qv::ftn {

client::IBrowser* BrowserAdapter::Wrap(contract::IQVBrowser* browser) {
  return browser ? new BrowserAdapter(browser) : nullptr;
}

BrowserAdapter::BrowserAdapter(contract::IQVBrowser* browser) : browser_(browser) {
  browser_->AddRef();
}

BrowserAdapter::~BrowserAdapter() { browser_->Release(); }

HRESULT BrowserAdapter::QueryInterface(const GUID& iid, void** out) {
  return client::AnswerInterface(this, iid, {&contract::IID_IQVBrowser}, out);
}

uint32_t BrowserAdapter::Release() {
  uint32_t n = refs_.ReleaseImpl();
  // Reaching zero deletes the adapter, and its destructor then releases the host browser.
  if (n == 0) delete this;
  return n;
}

HRESULT BrowserAdapter::GetWindow(client::WindowHandle* window) {
  if (!window) return E_POINTER;
  contract::WindowHandle w = 0;
  // The window value is copied out even when the call fails.
  HRESULT hr = browser_->GetWindow(&w);
  *window = w;
  return hr;
}

}  // namespace qv::ftn
