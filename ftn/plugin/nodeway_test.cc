/*
 * Tests NodewayExtension's menu, command dispatch, setup flow, compose commands, console interface
 * and factory, with the real engines replaced by fakes. NodewayTest::SetUp installs makers on the
 * GatewayEngines singleton that build a FakeReceive and a FakePurger and keep raw pointers to them
 * in receive_ and purger_. The tests can therefore steer an engine's state after a command has
 * made it, and then read the menu or the console again. The poll hook in Environment records shema
 * names instead of polling. Commands are passed by their numbers as listed in NodewayCommand, and
 * TearDown releases the extension before it clears the makers and the environment.
 */
#include <gtest/gtest.h>

#include "contract/gateway_ext.h"
#include "ftn/config/test_profile.h"
#include "ftn/plugin/engines.h"
#include "contract/gateway_console.h"
#include "ftn/plugin/nodeway_extension.h"
#include "host/client/mime_message.h"
#include "platform/profile.h"

namespace qv::ftn {
namespace {

using contract::IQVBrowser;

// Fake receive engine whose state, auto flag and summary are plain fields that tests set directly
// between calls.
struct FakeReceive : ReceiveControl {
  HRESULT start(contract::WindowHandle, contract::IQVBrowser* browser, ProgressSink*,
                bool autoMode) override {
    // Recorded before the browser check, so a refused start still appears in starts.
    starts.push_back(autoMode);
    if (!browser) return E_POINTER;
    // 2 is the state the console test reads back after Receive All.
    state = 2;
    autoOn = autoMode;
    return S_OK;
  }
  void stop() override {
    ++stops;
    state = 0;
    autoOn = false;
  }
  int getState() const override { return state; }
  bool getAuto() const override { return autoOn; }
  ReceiveSummary summary() const override { return counts; }
  int state = 0;
  ReceiveSummary counts;
  bool autoOn = false;
  int stops = 0;
  std::vector<bool> starts;
};

// Fake purger: start only sets running, and the done flag feeds completed().
struct FakePurger : PurgerControl {
  HRESULT start(contract::WindowHandle, contract::IQVBrowser*, ProgressSink*, client::Store*,
                int) override {
    running = true;
    return S_OK;
  }
  void stop() override {
    ++stops;
    running = false;
  }
  bool isRunning() const override { return running; }
  bool completed() const override { return done; }
  bool running = false;
  bool done = false;
  int stops = 0;
};

// Minimal browser that answers window handle 1 and no other interface; the receive, poll and
// compose commands need a non-null browser.
class TestBrowser final : public IQVBrowser {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return refs_.AddRefImpl(); }
  uint32_t Release() override { return refs_.ReleaseImpl(); }  // lives on the stack
  HRESULT GetWindow(contract::WindowHandle* w) override {
    *w = 1;
    return S_OK;
  }

 private:
  RefCounted refs_;
};

class NodewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProfileInfo info;
    ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
    // The receive maker is also given a PurgerControl*, which the fake ignores; each maker
    // replaces the pointer the fixture holds, so receive_ and purger_ always name the newest
    // engine.
    GatewayEngines::Instance().setMakers(
        [this](PurgerControl*, std::unique_ptr<ReceiveControl>* out) {
          auto r = std::make_unique<FakeReceive>();
          receive_ = r.get();
          *out = std::move(r);
          return S_OK;
        },
        [this](std::unique_ptr<PurgerControl>* out) {
          auto p = std::make_unique<FakePurger>();
          purger_ = p.get();
          *out = std::move(p);
          return S_OK;
        },
        [] { return std::make_unique<ProgressWindow>(nullptr); });
    // Reset before the port and poll hook are set, so no hook from an earlier test remains.
    Environment() = NodewayEnvironment{};
    Environment().ui = &ui_;
    // Records the polled shema's name and succeeds, so a test can check which index a Poll command
    // reached.
    Environment().poll = [this](const GatewayConfig& cfg, size_t index, UiPort&) {
      polled_.push_back(cfg.shemas[index].name);
      return S_OK;
    };
    ext_ = ComPtr<NodewayExtension>(new NodewayExtension);
  }
  void TearDown() override {
    // The extension goes first, while the makers it may still use are installed.
    ext_.reset();
    GatewayEngines::Instance().setMakers({}, {});
    Environment() = NodewayEnvironment{};
  }

  // Two links: the first without a transport, the second with one.
  void TwoShemas() {
    // Loads the profile's configuration, adds one transport and two shemas with the same point and
    // boss, and binds only the second to the transport. Saving lets the extension read this setup;
    // the bound shema sits at index 1, so its Poll command is 1000 + 1 = 1001.
    GatewayConfig cfg;
    cfg.load();
    Transport& t = cfg.transports.addNew();
    for (const char* name : {"Manual link", "Binkd link"}) {
      Shema& s = cfg.shemas.addNew();
      s.name = name;
      s.point.setFromFtn("Ivan Petrov", "2:5020/1196.102", "fidonet.org");
      s.boss.setFromFtn("Boss", "2:5020/1196", "fidonet.org");
    }
    cfg.shemas[1].transportId = t.id;
    ASSERT_TRUE(Succeeded(cfg.save()));
  }

  // A BuildMenu failure is reported but does not stop the test, which then works on whatever menu
  // was filled.
  std::vector<MenuItem> Menu(IQVBrowser* browser, IUnknown* message) {
    std::vector<MenuItem> menu;
    EXPECT_EQ(ext_->BuildMenu(browser, message, &menu), S_OK);
    return menu;
  }
  // Returns the first item with that command, or null when the menu lacks it.
  static const MenuItem* Find(const std::vector<MenuItem>& menu, uint32_t command) {
    for (const MenuItem& m : menu)
      if (m.command == command) return &m;
    return nullptr;
  }
  // The Load result is not checked here; tests that depend on the parse check the menu instead.
  static ComPtr<client::MimeMessage> Message(const char* text) {
    ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
    m->Load(text);
    return m;
  }

  TempProfile profile_;
  RecordingPort ui_;
  ComPtr<NodewayExtension> ext_;
  FakeReceive* receive_ = nullptr;
  FakePurger* purger_ = nullptr;
  std::vector<std::string> polled_;
  TestBrowser browser_;
};

// With no browser there are no compose items, and with no message no reply, forward or packet
// items. Only the shema with a transport gets a Poll item, numbered 1001.
TEST_F(NodewayTest, MenuWithoutMessageOrBrowserEndsAfterThePollItems) {
  TwoShemas();
  std::vector<MenuItem> menu = Menu(nullptr, nullptr);
  std::vector<std::pair<uint32_t, std::string>> got;
  for (const MenuItem& m : menu) got.emplace_back(m.command, m.label);
  std::vector<std::pair<uint32_t, std::string>> want = {
      {3, "&Setup Nodeway...\tCtrl+`"}, {0, ""},
      {4, "&Receive All"},              {17, "&Auto Receive All"},
      {18, "Run &Purger"},              {0, ""},
      {1001, "Poll 'Binkd link'"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(menu[0].isDefault);
  EXPECT_TRUE(Find(menu, 4)->greyed);  // nothing waits in the inbound
  EXPECT_FALSE(Find(menu, 17)->checked);
}

TEST_F(NodewayTest, PollItemPollsItsShemaAndNeedsABrowser) {
  TwoShemas();
  uint32_t out = 5;
  // Polling needs a browser: without one the command fails with E_FAIL and zeroes out, and the
  // poll hook is not called.
  EXPECT_EQ(ext_->DoCommand(0, 1001, nullptr, nullptr, &out, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(ext_->DoCommand(0, 1001, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
  EXPECT_EQ(polled_, (std::vector<std::string>{"Binkd link"}));
}

TEST_F(NodewayTest, WhileReceivingOnlyStopIsOfferedAndProgressAfterItWasOpened) {
  // No progress item before any progress window exists.
  EXPECT_EQ(Find(Menu(nullptr, nullptr), 16), nullptr);
  uint32_t out = 0;
  // Receive All with a browser makes the fake engine (state 2) and opens the progress window.
  ASSERT_EQ(ext_->DoCommand(9, 4, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
  std::vector<MenuItem> menu = Menu(nullptr, nullptr);
  EXPECT_NE(Find(menu, 15), nullptr);
  // While the receive runs, neither Receive All nor Auto Receive is offered.
  EXPECT_EQ(Find(menu, 4), nullptr);
  EXPECT_EQ(Find(menu, 17), nullptr);
  ASSERT_NE(Find(menu, 16), nullptr);  // the window was opened by the receive
  // Stop calls the engine's stop, which puts the fake's state back to 0.
  EXPECT_EQ(ext_->DoCommand(9, 15, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
  EXPECT_EQ(receive_->state, 0);
  // hide only clears visibility; the window still exists for isClosed.
  GatewayEngines::Instance().progress().hide();
  EXPECT_NE(Find(Menu(nullptr, nullptr), 16), nullptr);  // hidden still exists
}

TEST_F(NodewayTest, AutoReceiveHidesItsItemAndPurgerItemFollowsTheEngine) {
  uint32_t out = 0;
  // Command 17 starts the receive engine with autoMode true, so getAuto stays true afterwards.
  ASSERT_EQ(ext_->DoCommand(0, 17, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
  receive_->state = 0;  // between passes the thread may be starting again
  std::vector<MenuItem> menu = Menu(nullptr, nullptr);
  // With state 0 Receive All comes back, but Auto Receive stays hidden while the engine's auto
  // flag is on.
  EXPECT_NE(Find(menu, 4), nullptr);
  EXPECT_EQ(Find(menu, 17), nullptr);
  // Starting the purger swaps Run Purger (18) for Stop Purger (19).
  ASSERT_EQ(ext_->DoCommand(0, 18, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
  menu = Menu(nullptr, nullptr);
  EXPECT_NE(Find(menu, 19), nullptr);
  EXPECT_EQ(Find(menu, 18), nullptr);
}

// A console host learns from the console interface when the runs it
// started have ended and how they went.
TEST_F(NodewayTest, ConsoleInterfaceAnswersTheEnginesStatesAndLastRuns) {
  // The console interface is reached from the extension through QueryInterface.
  ComPtr<contract::IQVGatewayConsole> console;
  ASSERT_EQ(ext_->QueryInterface(contract::IID_IQVGatewayConsole, reinterpret_cast<void**>(console.put())),
            S_OK);
  // Every out value starts at 9, so the test sees each one written.
  int32_t state = 9, finished = 9, failed = 9, running = 9, completed = 9;
  int32_t packetsFailed = 9, deferred = 9;
  ASSERT_EQ(console->ReceiveStatus(&state, &finished, &failed), S_OK);
  ASSERT_EQ(console->PurgerStatus(&running, &completed), S_OK);
  ASSERT_EQ(console->ReceiveTrouble(&packetsFailed, &deferred), S_OK);
  // Before any command has made an engine, all seven values read 0.
  EXPECT_EQ(state + finished + failed + running + completed + packetsFailed + deferred, 0)
      << "no engine made yet";
  // Any null out pointer is refused with E_POINTER.
  EXPECT_EQ(console->ReceiveStatus(&state, nullptr, &failed), E_POINTER);
  EXPECT_EQ(console->ReceiveTrouble(nullptr, &deferred), E_POINTER);

  uint32_t out = 0;
  ASSERT_EQ(ext_->DoCommand(0, 4, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
  ASSERT_EQ(ext_->DoCommand(0, 18, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
  // The counts are changed after the start: the console reads the engines' current summary and is
  // not a snapshot taken at start.
  receive_->counts.tasksFinished = 2;
  receive_->counts.tasksFailed = 1;
  receive_->counts.counts.packetsFailed = 3;
  receive_->counts.counts.deferred = 4;
  console->ReceiveStatus(&state, &finished, &failed);
  console->PurgerStatus(&running, &completed);
  console->ReceiveTrouble(&packetsFailed, &deferred);
  // Expected values: state 2 from the fake's start, 2 finished, 1 failed, purger running 1, not
  // completed 0.
  EXPECT_EQ(std::vector<int32_t>({state, finished, failed, running, completed}),
            std::vector<int32_t>({2, 2, 1, 1, 0}));
  EXPECT_EQ(std::vector<int32_t>({packetsFailed, deferred}), std::vector<int32_t>({3, 4}));
  // The runs end: receive state 0 and the purger stopped and done. The receive counts of the last
  // run stay readable.
  receive_->state = 0;
  purger_->running = false;
  purger_->done = true;
  console->ReceiveStatus(&state, &finished, &failed);
  console->PurgerStatus(&running, &completed);
  EXPECT_EQ(std::vector<int32_t>({state, finished, failed, running, completed}),
            std::vector<int32_t>({0, 2, 1, 0, 1}));
}

// Each case gives a message, the expected Reply Group and Reply To labels with their greyed flags,
// and the New Post label.
TEST_F(NodewayTest, ReplyItemsGreyForUnsentMessagesAndMissingArea) {
  struct Case {
    const char* text;
    const char* group;
    bool groupGrey;
    const char* to;
    bool toGrey;
    const char* post;
  } cases[] = {
      {"From: Ivan Petrov <Ivan_Petrov@p102.f1196.n5020.z2.fidonet.org>\r\n"
       "X-FTN-AREA: SU.GENERAL\r\n\r\nbody\r\n",
       "Reply &Group 'SU.GENERAL'", false, "Reply &To 2:5020/1196.102 Ivan Petrov", false,
       "&New Post to 'SU.GENERAL'"},
      {"From: Ivan Petrov <Ivan_Petrov@p102.f1196.n5020.z2.fidonet.org>\r\n"
       "X-FTN-AREA: SU.GENERAL\r\nX-Unsent: 1\r\n\r\nbody\r\n",
       "Reply &Group 'SU.GENERAL'", true, "Reply &To 2:5020/1196.102 Ivan Petrov", true,
       "&New Post to 'SU.GENERAL'"},
      {"From: joe@example.com\r\nNewsgroups: fido7.ru.test\r\n\r\nbody\r\n",
       "Reply &Group 'RU.TEST'", false, "Reply &To joe@example.com throw UUCP", false,
       "&New Post to 'RU.TEST'"},
      {"From: joe@example.com\r\nSubject: no area\r\n\r\nbody\r\n", "Reply &Group", true,
       "Reply &To joe@example.com throw UUCP", false, "&New Post"},
  };
  // Traced cases: the area comes from X-FTN-AREA, or from Newsgroups "fido7.ru.test" as "RU.TEST".
  // X-Unsent greys both reply items, and with no area Reply Group is greyed and the labels lose
  // the area. In every case the forward items are greyed and Make Packet (20) is last.
  for (const Case& c : cases) {
    ComPtr<client::MimeMessage> m = Message(c.text);
    std::vector<MenuItem> menu = Menu(&browser_, m.get());
    ASSERT_NE(Find(menu, 10), nullptr);
    EXPECT_EQ(Find(menu, 10)->label, c.group);
    EXPECT_EQ(Find(menu, 10)->greyed, c.groupGrey) << c.text;
    EXPECT_EQ(Find(menu, 9)->label, c.to);
    EXPECT_EQ(Find(menu, 9)->greyed, c.toGrey) << c.text;
    EXPECT_EQ(Find(menu, 8)->label, c.post);
    for (uint32_t fwd : {11u, 12u, 13u}) EXPECT_TRUE(Find(menu, fwd)->greyed);
    EXPECT_EQ(menu.back().command, 20u);
  }
}

// Commands 5 and 6 fail with E_FAIL. Command 0, command 1, 21 (just past Make Packet), 99 (just
// below Open Message) and 1500 (just past kCmdPollLast 1499) are unknown and give E_NOINTERFACE.
TEST_F(NodewayTest, CommandTableFailuresAndUnknownCommands) {
  uint32_t out = 9;
  struct Case {
    uint32_t command;
    HRESULT want;
  } cases[] = {{5, E_FAIL}, {6, E_FAIL}, {0, E_NOINTERFACE}, {1, E_NOINTERFACE},
               {21, E_NOINTERFACE}, {99, E_NOINTERFACE}, {1500, E_NOINTERFACE}};
  for (const Case& c : cases) {
    EXPECT_EQ(ext_->DoCommand(0, c.command, &browser_, nullptr, &out, nullptr, nullptr), c.want)
        << c.command;
    // Every refused command still zeroes out.
    EXPECT_EQ(out, 0u);
  }
  // Receive All without a browser: the engine refuses.
  EXPECT_EQ(ext_->DoCommand(0, 4, nullptr, nullptr, &out, nullptr, nullptr), E_POINTER);
  // A cancelled menu.
  EXPECT_EQ(ext_->ShowMenu(0, nullptr, &browser_, nullptr, &out, nullptr, nullptr),
            E_NOINTERFACE);
  // A cancelled menu leaves out at 0 as well.
  EXPECT_EQ(out, 0u);
}

// With makers that fail, receive, stop, auto receive and both purger commands return the maker's
// E_OUTOFMEMORY, the stops included.
TEST_F(NodewayTest, EnginesThatCannotBeMadeFailTheirCommands) {
  GatewayEngines::Instance().setMakers(
      [](PurgerControl*, std::unique_ptr<ReceiveControl>*) { return E_OUTOFMEMORY; },
      [](std::unique_ptr<PurgerControl>*) { return E_OUTOFMEMORY; });
  uint32_t out = 0;
  for (uint32_t c : {4u, 15u, 17u, 18u, 19u})
    EXPECT_EQ(ext_->DoCommand(0, c, &browser_, nullptr, &out, nullptr, nullptr), E_OUTOFMEMORY);
  // The sheet would cancel, yet Setup fails first with the maker's error, since it makes the
  // engines to stop them before showing the sheet.
  Environment().setupSheet = [](GatewayConfig&, UiPort&) { return false; };
  EXPECT_EQ(ext_->Setup(0, &browser_), E_OUTOFMEMORY);
}

TEST_F(NodewayTest, SetupStopsTheEnginesAndRestartsAutoReceiveFinishedOrCancelled) {
  // The sheet outlives the loop (the Setup call below shows it again): it
  // holds nothing of an iteration by reference.
  bool sawStopped = false;
  // Auto receive and the purger are both running before each Setup; the sheet finishes in the
  // first pass and is cancelled in the second.
  for (bool finish : {true, false}) {
    uint32_t out = 0;
    ASSERT_EQ(ext_->DoCommand(0, 17, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
    ASSERT_EQ(ext_->DoCommand(0, 18, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
    sawStopped = false;
    Environment().setupSheet = [this, &sawStopped, finish](GatewayConfig&, UiPort&) {
      // Records whether both engines were already stopped when the sheet was shown.
      sawStopped = receive_->state == 0 && !purger_->running;
      return finish;
    };
    receive_->starts.clear();
    EXPECT_EQ(ext_->DoCommand(0, 3, &browser_, nullptr, &out, nullptr, nullptr), S_OK);
    EXPECT_TRUE(sawStopped);
    // Either way auto receive is started again, exactly once, in automatic mode.
    EXPECT_EQ(receive_->starts, std::vector<bool>{true}) << finish;
    EXPECT_TRUE(receive_->autoOn);
  }
  // Not in automatic mode before: nothing is started.
  ext_->DoCommand(0, 15, &browser_, nullptr, nullptr, nullptr, nullptr);
  // After Stop the auto flag is off, so the Setup below must start nothing.
  receive_->starts.clear();
  EXPECT_EQ(ext_->Setup(0, &browser_), S_OK);
  EXPECT_TRUE(receive_->starts.empty());
}

TEST_F(NodewayTest, ComposeWithoutALinkOpensSetupAndWithOneFillsTheDraft) {
  int sheets = 0;
  // Counts the sheets shown and cancels each one.
  Environment().setupSheet = [&](GatewayConfig&, UiPort&) { return ++sheets, false; };
  uint32_t out = 0;
  // A non-null preset shows the command clearing the draft when it makes none.
  void* draft = reinterpret_cast<void*>(1);
  // With no link configured, New Mail opens the setup sheet once and still succeeds, echoes its
  // command in out and returns no draft.
  EXPECT_EQ(ext_->DoCommand(0, 7, &browser_, nullptr, &out, nullptr, &draft), S_OK);
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(draft, nullptr);
  EXPECT_EQ(sheets, 1);

  // Once a link exists, New Post from a news message fills a draft whose X-FTN-AREA is the area
  // taken from Newsgroups.
  TwoShemas();
  ComPtr<client::MimeMessage> source =
      Message("From: joe@example.com\r\nNewsgroups: fido7.ru.test\r\n"
              "Message-ID: <1@example.com>\r\n\r\nbody\r\n");
  ASSERT_EQ(ext_->DoCommand(0, 8, &browser_, source.get(), &out, nullptr, &draft), S_OK);
  EXPECT_EQ(out, 8u);
  ASSERT_NE(draft, nullptr);
  // The draft comes back as an IUnknown* that is a MimeMessage.
  ComPtr<client::MimeMessage> post(static_cast<client::MimeMessage*>(static_cast<IUnknown*>(draft)));
  std::string area;
  EXPECT_EQ(post->GetHeader("X-FTN-AREA", &area), S_OK);
  EXPECT_EQ(area, "RU.TEST");
}

// Checks the factory: code 23 is accepted and 20 is not, no views are made, and the factory's name
// is fixed. Each query for IQVGatewayExt makes a new gateway object, and each Release lowers the
// live count by one.
TEST(NodewayFactory, CodesViewsAndOneGatewayObjectPerQuery) {
  ComPtr<NodewayFactory> f(new NodewayFactory);
  EXPECT_EQ(f->CheckCode(23), S_OK);
  EXPECT_EQ(f->CheckCode(20), S_FALSE);
  void* out = nullptr;
  EXPECT_EQ(f->CreateView(nullptr, 0, IID_IUnknown, &out), E_NOTIMPL);
  EXPECT_EQ(f->name(), "CQVExtention::Nodeway");
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(f->QueryInterface(contract::IID_IQVGatewayExt, &a), S_OK);
  ASSERT_EQ(f->QueryInterface(contract::IID_IQVGatewayExt, &b), S_OK);
  EXPECT_NE(a, b);
  int before = LiveNodewayObjects();
  static_cast<contract::IQVGatewayExt*>(a)->Release();
  static_cast<contract::IQVGatewayExt*>(b)->Release();
  EXPECT_EQ(LiveNodewayObjects(), before - 2);
  EXPECT_EQ(f->Notify(1), S_OK);
}

}  // namespace
}  // namespace qv::ftn
