// The gateway's plug-in objects. NodewayFactory is what the library's export
// makes: the base interface; every query of it for the gateway interface
// makes a new NodewayExtension, which keeps no state between calls: each
// operation loads the configuration afresh and works on the process-wide
// engines (engines.h).
//
// What the objects need of their surroundings (message boxes, the setup
// sheet, polling, configuration storage) comes from NodewayEnvironment, so
// that the console, the desktop and tests each give their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "contract/gateway_ext.h"
#include "ftn/config/gateway_config.h"
#include "ftn/plugin/nodeway_menu.h"
#include "platform/paths.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// The name every gateway object carries.
inline constexpr char kNodewayObjectName[] = "CQVExtention::Nodeway";

struct NodewayEnvironment {
  // Message boxes and the wait cursor; null: the console, answering from
  // the environment variable QV_ANSWERS (answers separated by commas, as
  // numbers or "OK", "Cancel", "Yes", "No") and else by default.
  UiPort* ui = nullptr;
  // Shows the setup sheet "Setup Nodeway" over `cfg`; true when it was
  // finished (the configuration is then saved), false when cancelled.
  // Empty: each page is left in turn with its checks; finished when every
  // check lets the sheet go on.
  std::function<bool(GatewayConfig& cfg, UiPort& ui)> setupSheet;
  // Polls the shema at `index`. Empty: the transports of the profile.
  std::function<HRESULT(const GatewayConfig& cfg, size_t index, UiPort& ui)> poll;
  // Tracks a popup menu and answers the chosen command, 0 when cancelled.
  // Empty: the console prints the menu, one item a line, and takes the
  // command in the environment variable QV_MENU_CHOICE (else cancels).
  std::function<uint32_t(const std::vector<MenuItem>& menu)> trackMenu;
};

// The library's environment.
NodewayEnvironment& Environment();

// The factory object (IQVExtention).
class NodewayFactory final : public contract::IQVExtention {
 public:
  NodewayFactory();

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // E_NOTIMPL.
  HRESULT CreateView(void* folder, contract::WindowHandle owner, const GUID& iid,
                     void** out) override;
  // S_OK for 23, else S_FALSE.
  HRESULT CheckCode(int32_t code) override;
  // Setup of a new extension object without a browser.
  HRESULT Setup(contract::WindowHandle owner) override;
  // Notify of a new extension object; S_OK.
  HRESULT Notify(int32_t value) override;

  const std::string& name() const { return name_; }

 private:
  ~NodewayFactory() override;
  RefCounted refs_;
  std::string name_ = kNodewayObjectName;
};

// The gateway object (IQVGatewayExt).
class NodewayExtension final : public contract::IQVGatewayExt {
 public:
  NodewayExtension();

  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // Stops the receive and purger engines, shows the setup sheet (saving
  // the configuration when it is finished) and starts Auto Receive All
  // again when it was on, whether the sheet was finished or cancelled.
  HRESULT Setup(contract::WindowHandle owner, contract::IQVBrowser* browser) override;
  HRESULT Notify(int32_t value) override;
  HRESULT ShowMenu(contract::WindowHandle owner, const contract::ScreenPoint* point,
                   contract::IQVBrowser* browser, IUnknown* message, uint32_t* outCommand,
                   IUnknown* enumerator, void** outPointer) override;
  HRESULT DoCommand(contract::WindowHandle owner, uint32_t command, contract::IQVBrowser* browser,
                    IUnknown* message, uint32_t* outCommand, IUnknown* enumerator,
                    void** outPointer) override;

  // The menu as ShowMenu builds it (also for a console that prints it).
  HRESULT BuildMenu(contract::IQVBrowser* browser, IUnknown* message, std::vector<MenuItem>* menu);

 private:
  ~NodewayExtension() override;
  RefCounted refs_;
};

// How many factory and extension objects are alive (tests).
int LiveNodewayObjects();

}  // namespace qv::ftn
