// The host's records against the built gateway library Exts/nodeway.so.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <gmime/gmime.h>

#include <gtest/gtest.h>

#include "contract/gateway_ext.h"
#include "ftn/config/test_profile.h"
#include "host/client/mime_message.h"
#include "host/client/store.h"
#include "host/plugin_library.h"
#include "host/send_handover.h"
#include "platform/fileio.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace qv::host {
namespace {

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(NodewayLibrary, ExportRefusesANullOutAndGivesTheBaseInterface) {
  PluginLibrary rec(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
  ASSERT_TRUE(rec.Load()) << rec.libraryPath() << ": " << dlerror();
  void* module = dlopen(rec.libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto create = reinterpret_cast<contract::CoCreateFLExtentionFn>(
      dlsym(module, "CoCreateFLExtention"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create(nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(1);
  ASSERT_EQ(create(&out), S_OK);
  auto* ext = static_cast<contract::IQVExtention*>(out);
  EXPECT_EQ(ext->CheckCode(23), S_OK);
  EXPECT_EQ(ext->CheckCode(20), S_FALSE);
  EXPECT_EQ(ext->Release(), 0u);
  dlclose(module);
}

TEST(NodewayLibrary, TwoCommandsMakeTwoObjectsFromALibraryLoadedOnce) {
  PluginLibrary rec(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
  ComPtr<contract::IQVGatewayExt> a, b;
  ASSERT_EQ(rec.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(a.put())), S_OK);
  ASSERT_EQ(rec.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(b.put())), S_OK);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(rec.loadCount(), 1);
  uint32_t out = 7;
  EXPECT_EQ(a->DoCommand(0, 12345, nullptr, nullptr, &out, nullptr, nullptr), E_NOINTERFACE);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(a->Notify(1), S_OK);
}

// A browser whose window exists while the object lives.
class TestBrowser final : public contract::IQVBrowser {
 public:
  HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetWindow(contract::WindowHandle* w) override {
    *w = 1;
    return S_OK;
  }
};

// The gateway library stays in the process once loaded (as the host keeps
// it for the process's life): unloading the record and loading it again
// finds the same engines, so running their commands again adds no thread.
TEST(NodewayLibrary, UnloadAndLoadAgainLeavesNoThreadBehind) {
  g_mime_init();
  ftn::TempProfile profile;
  ProfileInfo info;
  ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
  TestBrowser browser;
  int before = ThreadCount();
  for (int round = 0; round < 3; ++round) {
    PluginLibrary rec(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
    ComPtr<contract::IQVGatewayExt> gw;
    ASSERT_EQ(rec.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(gw.put())), S_OK);
    uint32_t out = 0;
    // The receive and purger threads with their watchdogs.
    EXPECT_EQ(gw->DoCommand(1, 17, &browser, nullptr, &out, nullptr, nullptr), S_OK);
    EXPECT_EQ(gw->DoCommand(1, 18, &browser, nullptr, &out, nullptr, nullptr), S_OK);
    EXPECT_GT(ThreadCount(), before);
    gw.reset();
    rec.Unload();  // the automatic receive goes on
  }
  // A reloaded record reaches the threads started before: stopping them
  // leaves none behind.
  PluginLibrary rec(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
  ComPtr<contract::IQVGatewayExt> gw;
  ASSERT_EQ(rec.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(gw.put())), S_OK);
  uint32_t out = 0;
  EXPECT_EQ(gw->DoCommand(1, 15, &browser, nullptr, &out, nullptr, nullptr), S_OK);
  EXPECT_EQ(gw->DoCommand(1, 19, &browser, nullptr, &out, nullptr, nullptr), S_OK);
  EXPECT_EQ(ThreadCount(), before);
}

TEST(SendHandOver, WithoutTheGatewayLibraryTheClientsOwnStepRuns) {
  g_mime_init();
  ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
  PluginLibrary missing(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, "/nonexistent");
  EXPECT_EQ(HandOverOutgoingMessage(missing, 1, m.get()), S_FALSE);
  PluginLibrary present(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
  EXPECT_EQ(HandOverOutgoingMessage(present, 1, nullptr), S_FALSE);
}

TEST(SendHandOver, TheGatewayTakesAMessageOfItsPoint) {
  g_mime_init();
  ftn::TempProfile profile;
  std::string reg;
  ASSERT_EQ(ReadWholeFile(std::string(QV_SOURCE_DIR) + "/docs/point-setup.reg", &reg), S_OK);
  RegImportResult imported;
  ASSERT_EQ(Registry::Default()->importText(reg, &imported), S_OK);
  ProfileInfo info;
  ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
  setenv("QV_ANSWERS", "OK", 1);  // any box of the gateway is answered
  ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
  ASSERT_EQ(m->Load("From: \"Ivan Petrov\" <Ivan_Petrov@p102.f1196.n5020.z2.fidonet.org>\r\n"
                    "To: \"Boss Node\" <Boss_Node@f1196.n5020.z2.fidonet.org>\r\n"
                    "Subject: hello\r\n\r\nHi boss.\r\n"),
            S_OK);
  PluginLibrary rec(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
  EXPECT_EQ(HandOverOutgoingMessage(rec, 1, m.get()), S_OK);
  // The packet waits for the boss in the outbound.
  std::string outbound = profile.dir() + "/drive_c/$Nodeway/Outbound";
  int packets = 0;
  if (DIR* d = opendir(outbound.c_str())) {
    while (dirent* e = readdir(d)) packets += std::string(e->d_name).ends_with(".PKT");
    closedir(d);
  }
  EXPECT_EQ(packets, 1);
  unsetenv("QV_ANSWERS");
}

// The loaded objects of the process whose file name ends with `name`.
int LoadedCopies(const char* name) {
  struct Search {
    const char* name;
    int found;
  } search{name, 0};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (path.ends_with(std::string("/") + s->name)) ++s->found;
        return 0;
      },
      &search);
  return search.found;
}

// The host has the store open when the gateway, loaded into the same
// process, files what it sends: both work on the one mail client library,
// and the folder that the host opened before sees the gateway's message
// without being opened again.
TEST(NodewayLibrary, SharesTheClientLibraryAndTheStoreWithTheHost) {
  g_mime_init();
  ftn::TempProfile profile;
  std::string reg;
  ASSERT_EQ(ReadWholeFile(std::string(QV_SOURCE_DIR) + "/docs/point-setup.reg", &reg), S_OK);
  RegImportResult imported;
  ASSERT_EQ(Registry::Default()->importText(reg, &imported), S_OK);
  ProfileInfo info;
  ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
  setenv("QV_ANSWERS", "OK", 1);
  std::unique_ptr<client::Store> store;
  ASSERT_EQ(client::Store::Open(ProfileStoreDir(), nullptr, &store), S_OK);  // files nothing itself
  ASSERT_EQ(LoadedCopies("libqvmail.so"), 1);

  PluginLibrary rec(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
  auto send = [&](const char* subject) {
    ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
    m->Load(std::string("From: \"Ivan Petrov\" <Ivan_Petrov@p102.f1196.n5020.z2.fidonet.org>\r\n"
                        "To: \"Boss Node\" <Boss_Node@f1196.n5020.z2.fidonet.org>\r\n"
                        "Subject: ") + subject + "\r\n\r\nHi boss.\r\n");
    return HandOverOutgoingMessage(rec, 1, m.get());
  };
  ASSERT_EQ(send("first"), S_OK);
  EXPECT_EQ(LoadedCopies("libqvmail.so"), 1) << "the plug-in brought no copy of its own";
  EXPECT_EQ(LoadedCopies("nodeway.so"), 1);

  // The folder that the gateway filed the first message into, opened here.
  std::vector<client::FolderInfo> all;
  ASSERT_EQ(store->allFolders(&all), S_OK);
  std::unique_ptr<client::Folder> filed;
  for (const client::FolderInfo& f : all) {
    std::unique_ptr<client::Folder> folder;
    uint32_t n = 0;
    if (f.special == client::kSpecialNone && store->openFolder(f.id, &folder) == S_OK &&
        folder->count(&n) == S_OK && n == 1)
      filed = std::move(folder);
  }
  ASSERT_NE(filed, nullptr) << "the sent message was not filed";
  ASSERT_EQ(send("second"), S_OK);
  uint32_t n = 0;
  ASSERT_EQ(filed->count(&n), S_OK);
  EXPECT_EQ(n, 2u);
  std::vector<client::MessageInfo> rows;
  ASSERT_EQ(filed->rows(&rows), S_OK);
  std::string text;
  ASSERT_EQ(filed->readMessage(rows.back().id, &text), S_OK);
  EXPECT_NE(text.find("Subject: second"), std::string::npos);
  unsetenv("QV_ANSWERS");
}

}  // namespace
}  // namespace qv::host
