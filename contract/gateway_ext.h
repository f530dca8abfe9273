// The gateway plug-in's own interface, as the host drives it: setup, the
// popup menu, the commands, and the hand-over of an outgoing message.
//
// Commands that the host itself sends through DoCommand:
//   2    the gateway's toolbar button: the setup sheet (result ignored)
//   14   a message that the user is sending; S_OK means the gateway took it
//        and the client's own sending step is skipped
//   100  a message window opens a message (the gateway may set headers)
// After ShowMenu or DoCommand, an out command of 7 or 8 tells the host to
// open a new message, 9 or 10 a reply.
#pragma once

#include <cstdint>

#include "contract/browser.h"
#include "contract/extension.h"

namespace qv::contract {

// {6D219F2A-3E43-4911-959D-4E90282DA58D}
extern const GUID IID_IQVGatewayExt;
// The host's header enumerator, {1E14709E-8AC9-4514-919F-FF473749099A}.
extern const GUID IID_IQVEnumHeaders;

// The commands of the gateway that the host sends or interprets.
inline constexpr uint32_t kCmdToolbarSetup = 2;
inline constexpr uint32_t kCmdSendMessage = 14;
inline constexpr uint32_t kCmdOpenMessage = 100;

// A point on the screen at which a popup menu opens.
struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Slots 3..6 in this order. `browser` is the client's browser object (may be
// null); `message` is the client's MIME message object of the selected or
// sent message (IMimeMessage, may be null); `enumerator` (may be null) and
// `outPointer` (may be null) are passed on to the compose commands.
class IQVGatewayExt : public IUnknown {
 public:
  // Slot 3: the setup sheet, owned by `owner`.
  virtual HRESULT Setup(WindowHandle owner, IQVBrowser* browser) = 0;
  // Slot 4: no effect.
  virtual HRESULT Notify(int32_t value) = 0;
  // Slot 5: builds and tracks the gateway's popup menu at `point`, then runs
  // the chosen command as DoCommand. Sets *outCommand to 0 first. A
  // cancelled menu answers E_NOINTERFACE.
  virtual HRESULT ShowMenu(WindowHandle owner, const ScreenPoint* point, IQVBrowser* browser,
                           IUnknown* message, uint32_t* outCommand, IUnknown* enumerator,
                           void** outPointer) = 0;
  // Slot 6: runs `command`. Sets *outCommand to 0 first. A command that the
  // gateway does not know answers E_NOINTERFACE.
  virtual HRESULT DoCommand(WindowHandle owner, uint32_t command, IQVBrowser* browser,
                            IUnknown* message, uint32_t* outCommand, IUnknown* enumerator,
                            void** outPointer) = 0;
};

}  // namespace qv::contract
