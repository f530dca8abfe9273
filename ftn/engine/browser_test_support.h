// A browser for the tests and benchmarks of the engines, as a host without
// windows offers it: its window is a token that exists until close().
#pragma once

#include <atomic>

#include "contract/browser.h"
#include "host/client/query_interface.h"

namespace qv::ftn {

// Reference counted; starts with one reference owned by its creator.
// GetWindow may be called from any thread.
class TokenBrowser final : public contract::IQVBrowser {
 public:
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return client::AnswerInterface(this, iid, {&contract::IID_IQVBrowser}, out);
  }
  uint32_t AddRef() override { return refs_.AddRefImpl(); }
  uint32_t Release() override {
    uint32_t n = refs_.ReleaseImpl();
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetWindow(contract::WindowHandle* window) override {
    if (!window) return E_POINTER;
    *window = open_.load() ? reinterpret_cast<contract::WindowHandle>(this) : 0;
    return *window ? S_OK : E_FAIL;
  }
  // The window goes away: from now on GetWindow fails.
  void close() { open_.store(false); }

 private:
  ~TokenBrowser() override = default;
  RefCounted refs_;
  std::atomic<bool> open_{true};
};

}  // namespace qv::ftn
