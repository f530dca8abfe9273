// The console program as a host of the gateway plug-in: it loads
// Exts/nodeway.so beside the program through the host's plug-in record and
// offers a browser object whose window exists while the program runs, so
// that polls, receiving and the compose items work from the console.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "contract/gateway_ext.h"
#include "contract/gateway_console.h"
#include "host/client/mime_message.h"
#include "host/plugin_library.h"
#include "platform/com.h"

namespace qv::cli {

// The console's browser: its window is a token that exists until close().
class ConsoleBrowser final : public contract::IQVBrowser {
 public:
  ConsoleBrowser() = default;
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  uint32_t AddRef() override { return refs_.AddRefImpl(); }
  uint32_t Release() override;
  HRESULT GetWindow(contract::WindowHandle* window) override;
  // The window goes away; worker threads that watch it end.
  void close() { open_.store(false); }

 private:
  ~ConsoleBrowser() override = default;
  RefCounted refs_;
  std::atomic<bool> open_{true};
};

class ConsoleHost {
 public:
  ConsoleHost();
  // Closes the browser window; when the gateway library was loaded, its
  // watchdogs are told that the window is gone and the receive and purger
  // threads are waited for (as waitForRuns does); then unloads the library.
  // The program never ends while a gateway thread runs.
  ~ConsoleHost();
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // The gateway interface of a new plug-in object. S_OK, or the record's
  // failure (E_FAIL when the library is missing).
  HRESULT gateway(ComPtr<contract::IQVGatewayExt>* out);
  // Runs `command` on a new plug-in object as the client's menu does, with
  // the console's window and browser: the command's status, or the
  // record's failure (then *loadFailed is set when given). `out` and
  // `outPointer` may be null.
  HRESULT doCommand(uint32_t command, IUnknown* message = nullptr, uint32_t* out = nullptr,
                    void** outPointer = nullptr, bool* loadFailed = nullptr);
  // What the gateway's engines do (all zero when the plug-in is missing).
  struct EngineStatus {
    int32_t receiveState = 0, tasksFinished = 0, tasksFailed = 0;
    int32_t packetsFailed = 0, filesDeferred = 0;  // of the receive run
    int32_t purgerRunning = 0, purgerCompleted = 0;
  };
  EngineStatus engineStatus();
  // The console interface of a new plug-in object (gateway_console.h).
  // S_OK, or the record's failure (E_FAIL when the library is missing).
  HRESULT gatewayConsole(ComPtr<contract::IQVGatewayConsole>* out);
  // The gateway's account of its last poll, send or make-packet ("" when
  // none).
  std::string lastReport();
  // The text of the last error or warning box of a gateway command (""
  // when none).
  std::string lastError();
  // Waits until the receive and purger threads have ended (at once when
  // none runs), or at most timeoutMs when it is not negative. SIGINT or
  // SIGTERM stops them through the gateway's commands "Stop R&eceive All"
  // and "Stop P&urger", as the user would; a second signal ends the
  // program at once. True when no signal came.
  bool waitForRuns(long timeoutMs = -1);
  contract::IQVBrowser* browser() const { return browser_; }
  contract::WindowHandle window() const;
  host::PluginLibrary& nodeway() { return nodeway_; }
  // The reason to print when the plug-in cannot be loaded.
  std::string loadError();

 private:
  ComPtr<contract::IQVGatewayConsole> console();

  ConsoleBrowser* browser_;
  host::PluginLibrary nodeway_;
};

// Loads message `id` of store folder `folder` (a folder id, else a folder
// path or name as store_folder.h takes it) of the profile's store. S_OK, or a failure with
// the reason in *error.
HRESULT LoadStoreMessage(const std::string& folder, const std::string& id,
                         ComPtr<client::MimeMessage>* out, std::string* error);

// The options of the plug-in commands: --message FOLDER ID (the message is
// loaded), --answer A (repeatable, also "A,B"); every other argument goes
// to `rest`.
struct PluginArgs {
  ComPtr<client::MimeMessage> message;
  std::string answers;
  std::vector<std::string> rest;
};

struct Command;

// Parses the arguments of command `c`. 0, or the exit status after the
// problem was printed.
int ParsePluginArgs(const Command& c, const std::vector<std::string>& args, bool allowAnswer,
                    PluginArgs* out);

// Sets the answers that the plug-in's message boxes take (QV_ANSWERS), from
// the words or numbers given with --answer.
void SetPluginAnswers(const std::string& answers);

}  // namespace qv::cli
