#include "ftn/engine/watchdog.h"

#include <system_error>

namespace qv::ftn {

HRESULT Watchdog::start(StopEvent* stop, client::IBrowser* browser, int sliceMs) {
  if (!stop || !browser) return E_POINTER;
  if (thread_.joinable() || !end_.valid()) return E_FAIL;
  end_.reset();
  ComPtr<client::IBrowser> held(browser);
  browser->AddRef();
  try {
    thread_ = std::thread([this, stop, held = std::move(held), sliceMs] {
      // 0: a slice passed without either event; otherwise the run ends.
      while (WaitReadable(stop->fd(), end_.fd(), sliceMs) == 0) {
        if (!client::BrowserWindowExists(held.get())) {
          stop->set();
          return;
        }
      }
    });
  } catch (const std::system_error&) {
    return E_FAIL;
  }
  return S_OK;
}

void Watchdog::stop() {
  if (!thread_.joinable()) return;
  end_.set();
  thread_.join();
}

}  // namespace qv::ftn
