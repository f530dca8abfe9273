// The host's browser interface as the engines take it.
#pragma once

#include "contract/browser.h"
#include "host/client/browser.h"

namespace qv::ftn {

// Answers the client's browser window through the host's browser object,
// holding a reference to it.
class BrowserAdapter final : public client::IBrowser {
 public:
  // Null when `browser` is null; else a new adapter with one reference.
  static client::IBrowser* Wrap(contract::IQVBrowser* browser);

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override { return refs_.AddRefImpl(); }
  uint32_t Release() override;
  HRESULT GetWindow(client::WindowHandle* window) override;

 private:
  explicit BrowserAdapter(contract::IQVBrowser* browser);
  ~BrowserAdapter() override;
  RefCounted refs_;
  contract::IQVBrowser* browser_;
};

}  // namespace qv::ftn
