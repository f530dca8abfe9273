#include "host/send_handover.h"

#include "contract/gateway_ext.h"
#include "host/client/mime_message.h"

namespace qv::host {

HRESULT HandOverOutgoingMessage(PluginLibrary& nodeway, contract::WindowHandle browserWindow,
                                IUnknown* message) {
  if (!message) return S_FALSE;
  ComPtr<contract::IQVGatewayExt> gateway;
  if (nodeway.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(gateway.put())) != S_OK) {
    return S_FALSE;  // no gateway: the message goes the client's own way
  }
  ComPtr<IUnknown> mime;
  if (message->QueryInterface(client::IID_IMimeMessageW, reinterpret_cast<void**>(mime.put())) !=
          S_OK &&
      message->QueryInterface(client::IID_IMimeMessage, reinterpret_cast<void**>(mime.put())) !=
          S_OK) {
    return S_FALSE;
  }
  uint32_t out = 0;
  HRESULT hr = gateway->DoCommand(browserWindow, contract::kCmdSendMessage, nullptr, mime.get(),
                                  &out, nullptr, nullptr);
  return hr == S_OK ? S_OK : S_FALSE;
}

}  // namespace qv::host
