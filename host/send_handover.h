// The hand-over of an outgoing message to the gateway: when the user sends a
// message, the host offers it to the gateway plug-in first (command 14); the
// client's own sending step runs only when the gateway did not take it.
#pragma once

#include "contract/extension.h"
#include "host/plugin_library.h"
#include "platform/com.h"

namespace qv::host {

// Offers `message` (the client's message object, answering IMimeMessageW or
// IMimeMessage) to the gateway of record `nodeway`:
// DoCommand(browserWindow, 14, no browser, message, &out, no enumerator,
// no out pointer). S_OK when the gateway took the message (the client's own
// step is skipped); S_FALSE when the client's own step must run: the
// gateway answered anything but S_OK, its library or interface is missing,
// or the message answers neither message interface. *gatewayResult (when
// given) gets what the gateway answered, or the failure that kept the
// message from it.
HRESULT HandOverOutgoingMessage(PluginLibrary& nodeway, contract::WindowHandle browserWindow,
                                IUnknown* message, HRESULT* gatewayResult = nullptr);

}  // namespace qv::host
