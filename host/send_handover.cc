/*
 * Offers an outgoing message to the gateway plug-in and reports whether the gateway took it. It
 * answers S_FALSE on every path where the client must send the message itself.
 */
#include "host/send_handover.h"

#include "contract/gateway_ext.h"
#include "host/client/mime_message.h"

namespace qv::host {

HRESULT HandOverOutgoingMessage(PluginLibrary& nodeway, contract::WindowHandle browserWindow,
                                IUnknown* message, HRESULT* gatewayResult) {
  HRESULT ignored;
  // With no caller slot, the status goes to a local variable; E_POINTER stays as the reported
  // reason when message is null.
  HRESULT& result = gatewayResult ? *gatewayResult : ignored;
  result = E_POINTER;
  if (!message) return S_FALSE;
  ComPtr<contract::IQVGatewayExt> gateway;
  result = nodeway.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(gateway.put()));
  if (result != S_OK) return S_FALSE;  // no gateway: the message goes the client's own way
  ComPtr<IUnknown> mime;
  // The wide message interface is tried first.
  result = message->QueryInterface(client::IID_IMimeMessageW, reinterpret_cast<void**>(mime.put()));
  if (result != S_OK)
    result = message->QueryInterface(client::IID_IMimeMessage, reinterpret_cast<void**>(mime.put()));
  if (result != S_OK) return S_FALSE;
  uint32_t out = 0;
  result = gateway->DoCommand(browserWindow, contract::kCmdSendMessage, nullptr, mime.get(), &out,
                              nullptr, nullptr);
  return result == S_OK ? S_OK : S_FALSE;
}

}  // namespace qv::host
