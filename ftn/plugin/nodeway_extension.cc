/*
 * Implements the gateway's reference-counted plug-in objects and the commands they run. A
 * NodewayFactory makes a new NodewayExtension on each query for the gateway interface, and each
 * extension makes a new GatewayConsole on each query for the console interface. Every command
 * loads GatewayConfig afresh and reaches the process-wide engines through
 * GatewayEngines::Instance(). Each hook of Environment() that is left empty falls back to a
 * console version defined here. Commands leave their outcome with SetLastCommandReport and
 * SetLastCommandError, and GatewayConsole reads that text back for the console host.
 */
#include "ftn/plugin/nodeway_extension.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ftn/config/account_binding.h"
#include "ftn/config/setup_sheet.h"
#include "ftn/core/compose_hooks.h"
#include "ftn/core/dupe_key.h"
#include "ftn/core/mime_header_setter.h"
#include "ftn/engine/outbound.h"
#include "ftn/engine/transport_runner.h"
#include "ftn/engine/watchdog.h"
#include "ftn/plugin/command_report.h"
#include "ftn/plugin/engines.h"
#include "contract/gateway_console.h"
#include "host/client/query_interface.h"
#include "host/client/store.h"
#include "platform/profile.h"

namespace qv::ftn {

namespace {

// Each factory, extension and console object raises this count in its constructor and lowers it in
// its destructor; LiveNodewayObjects reads it.
std::atomic<int> g_liveObjects{0};

// The console's port: made on first use, its answers taken once from
// QV_ANSWERS (the console host runs one command per process).
UiPort& BaseUi() {
  // A port set in Environment().ui wins on every call, so the console port is used only while that
  // field is null.
  NodewayEnvironment& env = Environment();
  if (env.ui) return *env.ui;
  static ConsolePort port(stdout);  // lives as long as the library
  // This static initializer runs once, on the first call that falls back to the console.
  // QV_ANSWERS is therefore split and queued only once, and a later change to the variable is not
  // seen.
  static bool scripted = [] {
    ConsolePort* p = &port;
    if (const char* answers = std::getenv("QV_ANSWERS")) {
      std::string_view rest(answers);
      while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string word(rest.substr(0, comma));
        // A word goes through ParseAnswer first and through atoi only when that gives 0. A word
        // that comes out as 0 or less from both is dropped.
        int answer = ParseAnswer(word);
        if (answer == 0) answer = std::atoi(word.c_str());
        if (answer > 0) p->answers().push(answer);
        // Trace of "3,4": the first pass takes "3" and leaves "4". The second pass finds no comma,
        // so the whole rest is taken and the loop ends. A trailing comma leaves rest empty, so no
        // empty last word is read.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
    return true;
  }();
  (void)scripted;
  return port;
}

// The port of the commands: the host's (or the console's), keeping the text
// of every error and warning box as the command's error.
class BoxRecorder final : public UiPort {
 public:
  int messageBox(std::string_view text, std::string_view caption, unsigned buttons,
                 unsigned icon) override {
    // The recording happens before the box is shown, and a later error or warning box in the same
    // command overwrites an earlier one.
    if (icon == MB_ICONERROR || icon == MB_ICONWARNING) SetLastCommandError(std::string(text));
    // BaseUi() is asked on every box, so a host port installed after this recorder was made still
    // takes effect.
    return BaseUi().messageBox(text, caption, buttons, icon);
  }
  void beep() override { BaseUi().beep(); }
  void waitCursor(bool on) override { BaseUi().waitCursor(on); }
};

UiPort& CommandUi() {
  // A single recorder serves all commands. It keeps no port of its own and only forwards to
  // BaseUi().
  static BoxRecorder recorder;  // lives as long as the library
  return recorder;
}

// The map is rebuilt from the profile directory on each call.
DriveMap ProfileDrives() { return DriveMap::Default(ProfileDir()); }

// The context of the outbound commands over the profile's accounts and
// drives; `store` may be null (a packet of messages in hand).
OutboundContext CommandContext(client::Store* store, client::AccountManager* accounts,
                               std::function<void()> openSetup) {
  OutboundContext ctx;
  // The recorder is the default port, so boxes from the outbound code become the command's error.
  // FinishCutShortSends replaces it with its caller's port.
  ctx.ui = &CommandUi();
  ctx.store = store;
  ctx.accounts = accounts;
  ctx.drives = ProfileDrives();
  ctx.openSetup = std::move(openSetup);
  return ctx;
}

// Opens the profile's store; on failure the reason is the command's error.
HRESULT OpenProfileStore(std::unique_ptr<client::Store>* store) {
  std::string error;
  HRESULT hr = client::Store::Open(ProfileStoreDir(), ftn::StoredDupeKey, store, &error);
  // The reason text is used only when Open reports failure.
  if (Failed(hr)) SetLastCommandError(error);
  return hr;
}

// Every page left in turn, as a sheet whose user presses Next to the end.
bool WalkSetupSheet(GatewayConfig& cfg, UiPort& ui) {
  ComPtr<client::AccountManager> accounts;
  client::AccountManager::Create(nullptr, &accounts);
  DriveMap drives = ProfileDrives();
  SetupSheet sheet(cfg, ui, drives, accounts.get());
  // Pages are left in SetupPage order from 0 to kSetupPageCount-1. The first page that refuses to
  // be left ends the walk as a cancel, and the caller then saves nothing.
  for (int p = 0; p < kSetupPageCount; ++p) {
    if (!sheet.leavePage(static_cast<SetupPage>(p))) return false;
  }
  return true;
}

// Sends of the shema that were cut short (the process killed) are finished
// before the mailer runs, so that they go out with this poll. A send at work
// now (its Pending directory locked) finishes its own.
void FinishCutShortSends(size_t index, UiPort& ui) {
  std::unique_ptr<client::Store> store;
  client::Store::Open(ProfileStoreDir(), ftn::StoredDupeKey, &store);  // not filed without one
  ComPtr<client::AccountManager> accounts;
  client::AccountManager::Create(nullptr, &accounts);
  OutboundContext ctx = CommandContext(store.get(), accounts.get(), nullptr);
  // Boxes from finishing the sends go to the port the poll itself uses.
  ctx.ui = &ui;
  ctx.workDirWaitMs = 0;
  finishPendingSends(ctx, index, nullptr);
}

HRESULT PollWithProfileTransports(const GatewayConfig& cfg, size_t index, UiPort& ui) {
  TransportRunner runner(ui, TransportContext::ForProfile());
  PollReport report;
  HRESULT hr = runner.pollShema(cfg, index, &report);
  // The report is recorded whatever the poll returns, because FormatPollReport is given hr as
  // well.
  SetLastCommandReport(FormatPollReport(report, hr));
  return hr;
}

// The console's popup menu: one line per item ("  NNNN  label  [marks]", a
// separator as "  ----"), then the command of QV_MENU_CHOICE, or 0 (the
// menu cancelled) without it.
uint32_t ConsoleTrackMenu(const std::vector<MenuItem>& menu) {
  for (const MenuItem& m : menu) {
    if (m.separator()) {
      std::printf("  ----\n");
      continue;
    }
    std::string label = m.label;
    // Every tab becomes two spaces, so "&Setup Nodeway...\tCtrl+`" prints as "&Setup Nodeway...
    // Ctrl+`".
    for (size_t tab; (tab = label.find('\t')) != std::string::npos;) label.replace(tab, 1, "  ");
    std::string marks;
    if (m.isDefault) marks += " [default]";
    if (m.greyed) marks += " [greyed]";
    if (m.checked) marks += " [checked]";
    // The command number is right-aligned in four columns. Greyed items are still printed, and
    // only their mark tells them apart.
    std::printf("  %4u  %s%s\n", m.command, label.c_str(), marks.c_str());
  }
  std::fflush(stdout);
  const char* choice = std::getenv("QV_MENU_CHOICE");
  // The value is parsed in base 10 and is not matched against the printed items, so any number
  // passes on to DoCommand. Text that is not a number parses to 0, which counts as a cancel.
  return choice ? static_cast<uint32_t>(std::strtoul(choice, nullptr, 10)) : 0;
}

// The message argument as the client's message object (null when absent or
// not one).
ComPtr<client::MimeMessage> AsMime(IUnknown* message) {
  ComPtr<client::MimeMessage> mime;
  if (message) {
    // The result stays null when the message does not answer IID_IMimeMessage, and every caller
    // tests it before use.
    message->QueryInterface(client::IID_IMimeMessage, reinterpret_cast<void**>(mime.put()));
  }
  return mime;
}

HRESULT StartReceive(contract::WindowHandle owner, contract::IQVBrowser* browser, bool autoMode) {
  GatewayEngines& engines = GatewayEngines::Instance();
  ReceiveControl* receive = nullptr;
  // A failure to make the engine returns here, before any progress window is opened.
  HRESULT hr = engines.receive(&receive);
  if (Failed(hr)) return hr;
  ProgressWindow& progress = engines.progress();
  // The window is opened before start() so that the receive thread gets a live sink. The same path
  // serves Receive All and Auto Receive All, and only autoMode differs between them.
  progress.open(owner);
  return receive->start(owner, browser, &progress.sink(), autoMode);
}

// The console host's view of the engines (gateway_console.h).
class GatewayConsole final : public contract::IQVGatewayConsole {
 public:
  GatewayConsole() { ++g_liveObjects; }
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return client::AnswerInterface(this, iid, {&contract::IID_IQVGatewayConsole}, out);
  }
  uint32_t AddRef() override { return refs_.AddRefImpl(); }
  uint32_t Release() override {
    uint32_t n = refs_.ReleaseImpl();
    if (n == 0) delete this;
    return n;
  }
  // All three outputs are zeroed first. receiveIfMade() never creates the engine, so asking for
  // status before any receive reports 0 state and 0 counts.
  HRESULT ReceiveStatus(int32_t* state, int32_t* finished, int32_t* failed) override {
    if (!state || !finished || !failed) return E_POINTER;
    *state = *finished = *failed = 0;
    if (ReceiveControl* r = GatewayEngines::Instance().receiveIfMade()) {
      ReceiveSummary s = r->summary();
      *state = r->getState();
      *finished = static_cast<int32_t>(s.tasksFinished);
      *failed = static_cast<int32_t>(s.tasksFailed);
    }
    return S_OK;
  }
  HRESULT PurgerStatus(int32_t* running, int32_t* completed) override {
    if (!running || !completed) return E_POINTER;
    *running = *completed = 0;
    // Like ReceiveStatus, this only reads an engine that already exists and never makes one.
    if (PurgerControl* p = GatewayEngines::Instance().purgerIfMade()) {
      *running = p->isRunning() ? 1 : 0;
      *completed = p->completed() ? 1 : 0;
    }
    return S_OK;
  }
  const char* LastReport() override { return LastCommandReport(); }
  const char* LastError() override { return LastCommandError(); }
  HRESULT ReceiveTrouble(int32_t* packetsFailed, int32_t* deferred) override {
    if (!packetsFailed || !deferred) return E_POINTER;
    *packetsFailed = *deferred = 0;
    if (ReceiveControl* r = GatewayEngines::Instance().receiveIfMade()) {
      ReceiveSummary s = r->summary();
      *packetsFailed = static_cast<int32_t>(s.counts.packetsFailed);
      *deferred = static_cast<int32_t>(s.counts.deferred);
    }
    return S_OK;
  }
  HRESULT WindowGone() override {
    // The only effect is asking the watchdog to check at once; S_OK is always returned.
    Watchdog::LookNow();
    return S_OK;
  }
  HRESULT MakePacket(uint32_t folderId, const uint32_t* ids, uint32_t count) override {
    // ids may be null only when count is 0, and then the selection is empty.
    if (!ids && count != 0) return E_POINTER;
    // The report and the error are cleared first so that text left by an earlier command is not
    // read back as this one's.
    SetLastCommandReport("");
    ClearLastCommandError();
    std::unique_ptr<client::Store> store;
    HRESULT hr = OpenProfileStore(&store);
    if (Failed(hr)) return hr;
    ComPtr<client::AccountManager> accounts;
    client::AccountManager::Create(nullptr, &accounts);
    // Without a window the setup is walked as the menu's command does.
    OutboundContext ctx = CommandContext(store.get(), accounts.get(), [] {
      ComPtr<NodewayExtension> ext(new NodewayExtension);
      ext->Setup(0, nullptr);
    });
    MessageSelection selection{folderId, std::vector<uint32_t>(ids, ids + count)};
    PacketReport report;
    hr = makePacket(ctx, selection, &report);
    // The packet report is set only on S_OK. Any other result leaves the report empty, and the
    // error holds whatever box the command showed.
    if (hr == S_OK) SetLastCommandReport(FormatPacketReport(report));
    return hr;
  }
  HRESULT PrepareTransport(uint32_t index) override {
    SetLastCommandReport("");
    ClearLastCommandError();
    GatewayConfig cfg;
    cfg.load();
    // An index outside the loaded shemas is refused before any transport is touched.
    if (index >= cfg.shemas.size()) return E_INVALIDARG;
    TransportRunner runner(CommandUi(), TransportContext::ForProfile());
    PollReport report;
    HRESULT hr = runner.prepareShema(cfg, index, &report);
    // Only S_OK gets the configuration report. Any other code, S_FALSE included, returns with the
    // report still empty.
    if (hr != S_OK) return hr;
    SetLastCommandReport(FormatTransportConfig(cfg, index, report, runner.context().drives));
    return S_OK;
  }

 private:
  // The destructor is private, so only Release deletes the object, once its count reaches 0.
  ~GatewayConsole() { --g_liveObjects; }
  RefCounted refs_;
};

}  // namespace

NodewayEnvironment& Environment() {
  // The environment is built on the first call with every hook empty, which makes the console
  // versions the default.
  static NodewayEnvironment env;
  return env;
}

int LiveNodewayObjects() { return g_liveObjects.load(); }

// --- NodewayFactory ---

NodewayFactory::NodewayFactory() { ++g_liveObjects; }
NodewayFactory::~NodewayFactory() { --g_liveObjects; }

HRESULT NodewayFactory::QueryInterface(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == contract::IID_IQVGatewayExt) {
    // A new gateway object for every query.
    *out = static_cast<contract::IQVGatewayExt*>(new NodewayExtension);
    return S_OK;
  }
  // Any other interface is answered only for IID_IQVExtention.
  return client::AnswerInterface(this, iid, {&contract::IID_IQVExtention}, out);
}

uint32_t NodewayFactory::AddRef() { return refs_.AddRefImpl(); }

uint32_t NodewayFactory::Release() {
  uint32_t n = refs_.ReleaseImpl();
  if (n == 0) delete this;
  return n;
}

HRESULT NodewayFactory::CreateView(void*, contract::WindowHandle, const GUID&, void**) {
  return E_NOTIMPL;
}

HRESULT NodewayFactory::CheckCode(int32_t code) {
  // Only an exact match with kNodewayCode gives S_OK; every other code gives S_FALSE.
  return code == contract::kNodewayCode ? S_OK : S_FALSE;
}

HRESULT NodewayFactory::Setup(contract::WindowHandle owner) {
  // Setup runs on a temporary extension held by a ComPtr, which is released when this function
  // returns.
  ComPtr<NodewayExtension> ext(new NodewayExtension);
  return ext->Setup(owner, nullptr);
}

HRESULT NodewayFactory::Notify(int32_t value) {
  ComPtr<NodewayExtension> ext(new NodewayExtension);
  // The extension's answer is ignored, and the factory always reports S_OK.
  ext->Notify(value);
  return S_OK;
}

// --- NodewayExtension ---

NodewayExtension::NodewayExtension() { ++g_liveObjects; }
NodewayExtension::~NodewayExtension() { --g_liveObjects; }

HRESULT NodewayExtension::QueryInterface(const GUID& iid, void** out) {
  // Each console query makes a new GatewayConsole. A null out falls through to AnswerInterface.
  if (out && iid == contract::IID_IQVGatewayConsole) {
    *out = static_cast<contract::IQVGatewayConsole*>(new GatewayConsole);
    return S_OK;
  }
  return client::AnswerInterface(this, iid, {&contract::IID_IQVGatewayExt}, out);
}

uint32_t NodewayExtension::AddRef() { return refs_.AddRefImpl(); }

uint32_t NodewayExtension::Release() {
  uint32_t n = refs_.ReleaseImpl();
  if (n == 0) delete this;
  return n;
}

HRESULT NodewayExtension::Notify(int32_t) { return S_OK; }

// When the receive engine cannot be made, wasAuto stays false, so the sheet is still shown but no
// restart follows.
HRESULT NodewayExtension::Setup(contract::WindowHandle owner, contract::IQVBrowser* browser) {
  GatewayEngines& engines = GatewayEngines::Instance();
  bool wasAuto = false;
  ReceiveControl* receive = nullptr;
  if (Succeeded(engines.receive(&receive))) {
    // The auto flag is read before stop() so that the restart decision matches the state the user
    // had set.
    wasAuto = receive->getAuto();
    receive->stop();
  }
  PurgerControl* purger = nullptr;
  // A purger that fails to be made does not stop the sheet from being shown. Its code is returned
  // only at the end.
  HRESULT purgerHr = engines.purger(&purger);
  if (purger) purger->stop();

  UiPort& ui = CommandUi();
  GatewayConfig cfg;
  cfg.load();
  NodewayEnvironment& env = Environment();
  // The setupSheet hook wins when it is set. The configuration is saved only when the sheet
  // reports that it was finished.
  bool finished = env.setupSheet ? env.setupSheet(cfg, ui) : WalkSetupSheet(cfg, ui);
  if (finished) cfg.save();

  if (wasAuto) {
    uint32_t out = 0;
    // The restart goes through DoCommand, and so through StartReceive in auto mode. Its result is
    // dropped, so Setup's result depends only on purgerHr.
    DoCommand(owner, kCmdAutoReceive, browser, nullptr, &out, nullptr, nullptr);
  }
  return Failed(purgerHr) ? purgerHr : S_OK;
}

HRESULT NodewayExtension::BuildMenu(contract::IQVBrowser* browser, IUnknown* message,
                                    std::vector<MenuItem>* menu) {
  GatewayEngines& engines = GatewayEngines::Instance();
  MenuState state;
  ReceiveControl* receive = nullptr;
  // Asking for the receive and purger engines makes them when they are missing, while the progress
  // window is only looked at if it was already made. An engine that fails to be made leaves the
  // MenuState defaults in place.
  if (Succeeded(engines.receive(&receive))) {
    state.receiveState = receive->getState();
    state.autoReceive = receive->getAuto();
  }
  ProgressWindow* progress = engines.progressIfMade();
  // A progress item appears only when the window object exists and isClosed() answers 0.
  state.progressExists = progress && progress->isClosed() == 0;
  PurgerControl* purger = nullptr;
  if (Succeeded(engines.purger(&purger))) state.purgerRunning = purger->isRunning();

  GatewayConfig cfg;
  cfg.load();
  ComPtr<client::AccountManager> accounts;
  client::AccountManager::Create(nullptr, &accounts);
  ComPtr<client::MimeMessage> mime = AsMime(message);
  bool created = false;
  *menu = BuildNodewayMenu(cfg, accounts.get(), state, InboundHasFiles(cfg, ProfileDrives()),
                           browser != nullptr, mime.get(), &created);
  // Building the menu can bind new accounts to shemas, and the configuration is saved only when
  // that happened.
  if (created) cfg.save();
  return S_OK;
}

HRESULT NodewayExtension::ShowMenu(contract::WindowHandle owner, const contract::ScreenPoint*,
                                   contract::IQVBrowser* browser, IUnknown* message,
                                   uint32_t* outCommand, IUnknown* enumerator, void** outPointer) {
  if (outCommand) *outCommand = 0;
  std::vector<MenuItem> menu;
  HRESULT hr = BuildMenu(browser, message, &menu);
  // Any failure from BuildMenu is answered as E_FAIL.
  if (Failed(hr)) return E_FAIL;
  NodewayEnvironment& env = Environment();
  // When the menu is cancelled, 0 is still handed to DoCommand.
  uint32_t chosen = env.trackMenu ? env.trackMenu(menu) : ConsoleTrackMenu(menu);
  return DoCommand(owner, chosen, browser, message, outCommand, enumerator, outPointer);
}

HRESULT NodewayExtension::DoCommand(contract::WindowHandle owner, uint32_t command,
                                    contract::IQVBrowser* browser, IUnknown* message,
                                    uint32_t* outCommand, IUnknown*, void** outPointer) {
  if (outCommand) *outCommand = 0;
  GatewayEngines& engines = GatewayEngines::Instance();
  NodewayEnvironment& env = Environment();
  // The last error is cleared on every command. The last report is cleared only by the branches
  // that set one.
  ClearLastCommandError();

  if (command >= kCmdPollFirst && command <= kCmdPollLast) {
    // Polling needs a browser. Without one, E_FAIL comes back before the report is cleared.
    if (!browser) return E_FAIL;
    SetLastCommandReport("");
    GatewayConfig cfg;
    cfg.load();
    // The index counts from kCmdPollFirst, so kCmdPollFirst+2 polls the third shema. Cut-short
    // sends are finished only for an index inside the list, and the poll itself gets the index as
    // it is.
    size_t index = command - kCmdPollFirst;
    UiPort& ui = CommandUi();
    if (index < cfg.shemas.size()) FinishCutShortSends(index, ui);
    return env.poll ? env.poll(cfg, index, ui) : PollWithProfileTransports(cfg, index, ui);
  }

  switch (command) {
    case kCmdSetupButton:
    case kCmdSetup:
      return Setup(owner, browser);
    case kCmdReceiveAll:
      return StartReceive(owner, browser, false);
    case kCmdNoop5:
      // E_FAIL is answered without doing anything.
      return E_FAIL;
    case kCmdReceiveAllFails: {
      // This starts the receive exactly as kCmdReceiveAll does. A start failure returns its own
      // code; a successful start is still answered E_FAIL.
      HRESULT hr = StartReceive(owner, browser, false);
      return Failed(hr) ? hr : E_FAIL;
    }
    case kCmdNewMail:
    case kCmdNewPost:
    case kCmdReplyTo:
    case kCmdReplyGroup: {
      // The command is echoed in outCommand, and outPointer is cleared, before any step that can
      // fail.
      if (outCommand) *outCommand = command;
      if (outPointer) *outPointer = nullptr;
      GatewayConfig cfg;
      cfg.load();
      ComPtr<client::AccountManager> accounts;
      client::AccountManager::Create(nullptr, &accounts);
      bool created = false;
      Shema* shema = DefaultShema(cfg, accounts.get(), &created);
      // DefaultShema can create an account, and the configuration is saved only when it did.
      if (created) cfg.save();
      if (!shema) return Setup(owner, browser);  // no link yet: no FTN headers
      ComPtr<client::MimeMessage> source = AsMime(message);
      ComPtr<client::MimeMessage> draft = client::MimeMessage::Create();
      MimeHeaderSetter setter(draft.get());
      HRESULT hr = prepareCompose(static_cast<int>(command), source.get(), &setter);
      if (hr == S_FALSE)
        CommandUi().messageBox(kNoReplyAddressText, kNodewayCaption, MB_OK, MB_ICONERROR);
      // The draft is handed out only on S_OK. detach() passes its reference to the caller;
      // otherwise the ComPtr releases the draft when this block ends.
      if (hr == S_OK && outPointer) *outPointer = static_cast<IUnknown*>(draft.detach());
      return hr;
    }
    case kCmdSendMessage:
    case kCmdMakePacket: {
      ComPtr<client::MimeMessage> mime = AsMime(message);
      // Both commands need the message to be a MIME message and answer E_POINTER otherwise.
      if (!mime) return E_POINTER;
      SetLastCommandReport("");
      std::unique_ptr<client::Store> store;
      if (command == kCmdSendMessage)
        client::Store::Open(ProfileStoreDir(), ftn::StoredDupeKey, &store);  // not filed without one
      ComPtr<client::AccountManager> accounts;
      client::AccountManager::Create(nullptr, &accounts);
      OutboundContext ctx =
          CommandContext(store.get(), accounts.get(), [&] { Setup(owner, browser); });
      if (command == kCmdSendMessage) {
        SendReport report;
        HRESULT hr = sendMessage(ctx, mime.get(), &report);
        // The send report is set only on S_OK.
        if (hr == S_OK) SetLastCommandReport(FormatSendReport(report));
        return hr;
      }
      // The given message alone, into a packet that stays in DIR_TEMP.
      PacketReport report;
      HRESULT hr = makePacket(ctx, std::vector<client::MimeMessage*>{mime.get()}, &report);
      if (hr == S_OK) SetLastCommandReport(FormatPacketReport(report));
      return hr;
    }
    case kCmdStopReceive: {
      ReceiveControl* receive = nullptr;
      HRESULT hr = engines.receive(&receive);
      if (Failed(hr)) return hr;
      // WaitCursor shows the wait cursor for the whole of stop(), which waits for the receive
      // thread, and turns it off again when the block ends.
      WaitCursor wait(CommandUi());
      receive->stop();
      return S_OK;
    }
    case kCmdShowProgress:
      // progress() makes the window object if it does not exist yet, and show() reports the
      // result.
      return engines.progress().show();
    case kCmdAutoReceive:
      return StartReceive(owner, browser, true);
    case kCmdRunPurger: {
      PurgerControl* purger = nullptr;
      HRESULT hr = engines.purger(&purger);
      if (Failed(hr)) return hr;
      ProgressWindow& progress = engines.progress();
      // The window is opened before the purger starts so that its thread gets a live sink.
      progress.open(owner);
      // The purger opens the store again for its thread; ours goes at once.
      std::unique_ptr<client::Store> store;
      client::Store::Open(ProfileStoreDir(), ftn::StoredDupeKey, &store);
      // The last argument, 1, is the manual flag; this is the only start of the purger in this
      // file.
      return purger->start(owner, browser, &progress.sink(), store.get(), 1);
    }
    case kCmdStopPurger: {
      PurgerControl* purger = nullptr;
      HRESULT hr = engines.purger(&purger);
      if (Failed(hr)) return hr;
      purger->stop();
      return S_OK;
    }
    case kCmdOpenMessage: {
      if (outCommand) *outCommand = command;
      ComPtr<client::MimeMessage> mime = AsMime(message);
      if (!mime) return E_POINTER;
      MimeHeaderSetter setter(mime.get());
      // The headers are restored on the given message itself, not on a copy, and the command is
      // echoed in outCommand beforehand.
      return restoreCompose(mime.get(), &setter);
    }
    default:
      // Any command matched neither by the poll range nor by a case, a cancelled menu's 0 among
      // them unless some constant equals it, is answered E_NOINTERFACE.
      return E_NOINTERFACE;
  }
}

}  // namespace qv::ftn
