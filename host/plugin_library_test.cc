/*
 * Tests PluginLibrary against FakePlug.so and against a library without the export, both in the
 * test host's Exts folder. It covers lookup by name regardless of case, one load per record, how
 * CheckCode answers decide Create, Query's pointer rules and reloading after Unload.
 */
#include "host/plugin_library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "contract/gateway_ext.h"

namespace qv::host {
namespace {

using contract::IQVExtention;

TEST(PluginLibrary, FindsTheFileByBaseNameWithoutCaseAndLoadsItOnce) {
  PluginLibrary rec("FAKEPLUG.DLL", kPluginFolder, 7, QV_TEST_PLUGIN_HOST);
  EXPECT_EQ(rec.libraryPath(), std::string(QV_TEST_PLUGIN_HOST) + "/Exts/FakePlug.so");
  EXPECT_FALSE(rec.loaded());
  IQVExtention* a = rec.Create();
  IQVExtention* b = rec.Create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);  // one object per use
  EXPECT_TRUE(rec.loaded());
  // The two Create calls shared one dlopen.
  EXPECT_EQ(rec.loadCount(), 1);
  a->Release();
  b->Release();
}

TEST(PluginLibrary, CheckCodeFalseIsAcceptedAndOnlyAFailureRejects) {
  struct Case {
    int32_t code;
    bool accepted;
  } cases[] = {{7, true}, {20, true}, {99, false}};
  for (const Case& c : cases) {
    PluginLibrary rec("FAKEPLUG.DLL", kPluginFolder, c.code, QV_TEST_PLUGIN_HOST);
    IQVExtention* p = rec.Create();
    EXPECT_EQ(p != nullptr, c.accepted) << c.code;
    if (p) p->Release();
    // The rejected object was released inside Create.
    auto live = reinterpret_cast<int (*)()>(dlsym(dlopen(rec.libraryPath().c_str(), RTLD_NOW),
                                                  "FakePluginLiveObjects"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live(), 0) << c.code;
  }
}

TEST(PluginLibrary, MissingLibraryOrExportGivesNoObject) {
  PluginLibrary missing(kNodewayLibrary, kPluginFolder, contract::kNodewayCode,
                        QV_TEST_PLUGIN_HOST);
  EXPECT_FALSE(missing.Load());
  EXPECT_EQ(missing.Create(), nullptr);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(missing.Query(contract::IID_IQVGatewayExt, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);

  PluginLibrary noExport("NOEXPORT.DLL", kPluginFolder, 7, QV_TEST_PLUGIN_HOST);
  // The file opens but dlsym finds no export, so Load fails and loaded stays false.
  EXPECT_FALSE(noExport.Load());
  EXPECT_FALSE(noExport.loaded());
  EXPECT_EQ(noExport.Create(), nullptr);
}

TEST(PluginLibrary, QueryAnswersThePluginsStatusAndReleasesTheBaseObject) {
  PluginLibrary rec("FAKEPLUG.DLL", kPluginFolder, 7, QV_TEST_PLUGIN_HOST);
  EXPECT_EQ(rec.Query(contract::IID_IQVExtention, nullptr), E_POINTER);
  void* out = reinterpret_cast<void*>(1);
  // The plug-in's E_NOINTERFACE passes through unchanged, and the out value, set to 1 before the
  // call, is cleared.
  EXPECT_EQ(rec.Query(contract::IID_IQVGatewayExt, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(rec.Query(contract::IID_IQVExtention, &out), S_OK);
  auto* ext = static_cast<IQVExtention*>(out);
  EXPECT_EQ(ext->CreateView(nullptr, 0, IID_IUnknown, &out), E_NOTIMPL);
  EXPECT_EQ(ext->Release(), 0u);  // the caller held the only reference
}

TEST(PluginLibrary, UnloadThenLoadAgainOpensTheLibraryAfresh) {
  PluginLibrary rec("FAKEPLUG.DLL", kPluginFolder, 7, QV_TEST_PLUGIN_HOST);
  ASSERT_TRUE(rec.Load());
  rec.Unload();
  EXPECT_FALSE(rec.loaded());
  ASSERT_TRUE(rec.Load());
  // A count of 2 shows that Unload closed the module this record had opened.
  EXPECT_EQ(rec.loadCount(), 2);
}

}  // namespace
}  // namespace qv::host
