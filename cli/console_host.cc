/*
 * Lets the console program host the gateway plug-in: a host::PluginLibrary record loads it, every
 * gateway or console call queries a new plug-in object from it, and commands get a ConsoleBrowser
 * whose window token exists until close(). engineStatus polls the console interface, and
 * waitForRuns loops on it every 100 ms with SIGINT and SIGTERM caught for the duration of the
 * wait. The destructor closes the browser, tells the plug-in the window is gone, waits for its
 * threads, then unloads it and releases the browser. LoadStoreMessage and ParsePluginArgs turn
 * --message and --answer into a loaded message and an answer list, which SetPluginAnswers passes
 * on through QV_ANSWERS.
 */
#include "cli/console_host.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "cli/command.h"
#include "cli/store_folder.h"
#include "ftn/core/dupe_key.h"
#include "ftn/plugin/nodeway_menu.h"
#include "host/client/query_interface.h"
#include "host/client/store.h"
#include "platform/profile.h"

namespace qv::cli {

HRESULT ConsoleBrowser::QueryInterface(const GUID& iid, void** out) {
  // Only IID_IQVBrowser is listed as an extra interface for AnswerInterface to answer.
  return client::AnswerInterface(this, iid, {&contract::IID_IQVBrowser}, out);
}

uint32_t ConsoleBrowser::Release() {
  uint32_t n = refs_.ReleaseImpl();
  // n is a local copy, so returning it after delete reads no member.
  if (n == 0) delete this;
  return n;
}

HRESULT ConsoleBrowser::GetWindow(contract::WindowHandle* window) {
  if (!window) return E_POINTER;
  *window = open_.load() ? reinterpret_cast<contract::WindowHandle>(this) : 0;
  return *window ? S_OK : E_FAIL;
}

ConsoleHost::ConsoleHost()
    : browser_(new ConsoleBrowser),
      nodeway_(host::kNodewayLibrary, host::kPluginFolder, contract::kNodewayCode) {}

ConsoleHost::~ConsoleHost() {
  // Closing first makes the window token read 0 before the plug-in is told and waited for.
  browser_->close();
  if (nodeway_.loaded()) {
    // As in the client: the window is gone, the watchdogs stop the runs.
    // They are told at once, so that no slice of theirs is waited out.
    if (ComPtr<contract::IQVGatewayConsole> c = console()) c->WindowGone();
    // No timeout: this blocks until the receive and purger threads end or a signal stops them.
    waitForRuns();
  }
  // The library is unloaded only after the wait, and the browser reference is released last.
  nodeway_.Unload();
  browser_->Release();
}

HRESULT ConsoleHost::gateway(ComPtr<contract::IQVGatewayExt>* out) {
  return nodeway_.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(out->put()));
}

HRESULT ConsoleHost::doCommand(uint32_t command, IUnknown* message, uint32_t* out,
                               void** outPointer, bool* loadFailed) {
  ComPtr<contract::IQVGatewayExt> gw;
  HRESULT hr = gateway(&gw);
  // Tells the caller whether the failure came from getting the plug-in rather than from the
  // command.
  if (loadFailed) *loadFailed = Failed(hr);
  if (Failed(hr)) return hr;
  // When the caller passes no out, the plug-in still gets a place to write its result.
  uint32_t ignored = 0;
  return gw->DoCommand(window(), command, browser_, message, out ? out : &ignored, nullptr,
                       outPointer);
}

HRESULT ConsoleHost::gatewayConsole(ComPtr<contract::IQVGatewayConsole>* out) {
  ComPtr<contract::IQVGatewayExt> gw;
  HRESULT hr = gateway(&gw);
  if (Failed(hr)) return hr;
  return gw->QueryInterface(contract::IID_IQVGatewayConsole, reinterpret_cast<void**>(out->put()));
}

ComPtr<contract::IQVGatewayConsole> ConsoleHost::console() {
  ComPtr<contract::IQVGatewayConsole> c;
  // On failure c stays empty; callers test it as a boolean, and engineStatus then keeps every
  // field zero.
  gatewayConsole(&c);
  return c;
}

ConsoleHost::EngineStatus ConsoleHost::engineStatus() {
  EngineStatus s;
  if (ComPtr<contract::IQVGatewayConsole> c = console()) {
    c->ReceiveStatus(&s.receiveState, &s.tasksFinished, &s.tasksFailed);
    c->ReceiveTrouble(&s.packetsFailed, &s.filesDeferred);
    c->PurgerStatus(&s.purgerRunning, &s.purgerCompleted);
  }
  return s;
}

std::string ConsoleHost::lastReport() {
  ComPtr<contract::IQVGatewayConsole> c = console();
  const char* text = c ? c->LastReport() : nullptr;
  // A null text from the plug-in, or no plug-in, becomes "".
  return text ? text : "";
}

std::string ConsoleHost::lastError() {
  ComPtr<contract::IQVGatewayConsole> c = console();
  const char* text = c ? c->LastError() : nullptr;
  return text ? text : "";
}

std::string ConsoleHost::loadError() {
  return "cannot load the gateway plug-in " + nodeway_.libraryPath();
}

namespace {
// volatile sig_atomic_t is the type a signal handler may set.
volatile sig_atomic_t g_stopSignal = 0;
extern "C" void OnStopSignal(int) { g_stopSignal = 1; }
}  // namespace

bool ConsoleHost::waitForRuns(long timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Cleared on each call, so a signal from an earlier wait does not stop this one.
  g_stopSignal = 0;
  struct sigaction sa = {}, oldInt = {}, oldTerm = {};
  sa.sa_handler = OnStopSignal;
  // SA_RESETHAND restores the default action after the first signal, so a second one ends the
  // program.
  sa.sa_flags = SA_RESETHAND;  // a second signal ends the program
  sigemptyset(&sa.sa_mask);
  // The previous handlers are kept and put back when the wait ends, whichever way it ends.
  sigaction(SIGINT, &sa, &oldInt);
  sigaction(SIGTERM, &sa, &oldTerm);
  bool interrupted = false;
  for (;;) {
    EngineStatus s = engineStatus();
    // Done when receiving is idle and no purger runs; without the plug-in every field is zero, so
    // the loop ends at once.
    if (s.receiveState == 0 && !s.purgerRunning) break;
    // A negative timeout never reaches this break; a timeout of 0 allows one status check.
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) break;
    if (g_stopSignal) {
      interrupted = true;
      // After both stop commands the loop ends without checking the status again.
      doCommand(ftn::kCmdStopReceive);  // waits for the thread
      doCommand(ftn::kCmdStopPurger);   // an automatic purge the pass started
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  return !interrupted;
}

contract::WindowHandle ConsoleHost::window() const {
  contract::WindowHandle w = 0;
  browser_->GetWindow(&w);
  return w;
}

HRESULT LoadStoreMessage(const std::string& folder, const std::string& id,
                         ComPtr<client::MimeMessage>* out, std::string* error) {
  uint32_t messageId = 0;
  if (!ParseMessageId(id, &messageId)) {
    *error = "'" + Printable(id) + "' is no message id";
    return E_FAIL;
  }
  std::unique_ptr<client::Store> store;
  if (Failed(client::Store::Open(ProfileStoreDir(), ftn::StoredDupeKey, &store, error))) return E_FAIL;
  uint32_t folderId = 0;  // a folder id, else a path or name
  // A folder argument that parses as a number is taken as a folder id; only otherwise is it looked
  // up as a path or name.
  if (!ParseMessageId(folder, &folderId) && Failed(FindStoreFolder(store.get(), folder, &folderId, error)))
    return E_FAIL;
  std::unique_ptr<client::Folder> f;
  if (Failed(store->openFolder(folderId, &f))) {
    *error = "cannot open folder '" + Printable(folder) + "'";
    return E_FAIL;
  }
  if (Failed(f->openMessage(messageId, out))) {
    *error = "no message " + id + " in folder '" + Printable(folder) + "'";
    return E_FAIL;
  }
  return S_OK;
}

int ParsePluginArgs(const Command& c, const std::vector<std::string>& args, bool allowAnswer,
                    PluginArgs* out) {
  // "--message F I" takes three arguments and "--answer A" two; answers are joined with commas, so
  // "--answer yes --answer 2" gives "yes,2". A lone "-" goes to rest, and without allowAnswer
  // "--answer" is an unknown option.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--message") {
      // Both the folder and the id must follow, so two more arguments are needed.
      if (i + 2 >= args.size()) return Usage(c, "--message needs a folder and a message id");
      std::string error;
      if (Failed(LoadStoreMessage(args[i + 1], args[i + 2], &out->message, &error)))
        return Fail(error);
      i += 2;
    } else if (allowAnswer && args[i] == "--answer") {
      if (i + 1 >= args.size()) return Usage(c, "--answer needs an answer");
      if (!out->answers.empty()) out->answers += ",";
      out->answers += args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return Usage(c, "unknown option '" + args[i] + "'");
    } else {
      out->rest.push_back(args[i]);
    }
  }
  return 0;
}

// The last argument 1 replaces a value already in the environment.
void SetPluginAnswers(const std::string& answers) { setenv("QV_ANSWERS", answers.c_str(), 1); }

}  // namespace qv::cli
