// A plug-in for the host's record tests. CheckCode answers S_OK for 7,
// E_FAIL for 99 and S_FALSE for every other code; the object answers the
// base interface and IID_IUnknown only. Live objects are counted.
#include <atomic>

#include "contract/extension.h"

namespace {

std::atomic<int> g_live{0};

class FakePlugin final : public qv::contract::IQVExtention {
 public:
  FakePlugin() { ++g_live; }
  qv::HRESULT QueryInterface(const qv::GUID& iid, void** out) override {
    if (!out) return qv::E_POINTER;
    if (iid == qv::IID_IUnknown || iid == qv::contract::IID_IQVExtention) {
      AddRef();
      *out = static_cast<qv::contract::IQVExtention*>(this);
      return qv::S_OK;
    }
    *out = nullptr;
    return qv::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return refs_.AddRefImpl(); }
  uint32_t Release() override {
    uint32_t n = refs_.ReleaseImpl();
    if (n == 0) delete this;
    return n;
  }
  qv::HRESULT CreateView(void*, qv::contract::WindowHandle, const qv::GUID&, void**) override {
    return qv::E_NOTIMPL;
  }
  qv::HRESULT CheckCode(int32_t code) override {
    return code == 7 ? qv::S_OK : code == 99 ? qv::E_FAIL : qv::S_FALSE;
  }
  qv::HRESULT Setup(qv::contract::WindowHandle) override { return qv::S_OK; }
  qv::HRESULT Notify(int32_t) override { return qv::S_OK; }

 private:
  ~FakePlugin() override { --g_live; }
  qv::RefCounted refs_;
};

}  // namespace

QV_EXPORT qv::HRESULT CoCreateFLExtention(void** out) {
  if (!out) return qv::E_POINTER;
  *out = nullptr;
  auto* p = new FakePlugin;
  qv::HRESULT hr = p->QueryInterface(qv::contract::IID_IQVExtention, out);
  p->Release();
  return hr;
}

QV_EXPORT int FakePluginLiveObjects() { return g_live.load(); }
