// What the hand-over tells its caller besides taking the message or not.
#include "host/send_handover.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include "contract/gateway_ext.h"
#include "ftn/config/test_profile.h"
#include "host/client/mime_message.h"
#include "platform/profile.h"

namespace qv::host {
namespace {

TEST(SendHandOver, TellsWhyTheClientsOwnStepMustRun) {
  g_mime_init();
  ftn::TempProfile profile;
  ProfileInfo info;
  ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
  ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
  ASSERT_EQ(m->Load("From: joe@example.com\r\nTo: ann@example.com\r\nSubject: hi\r\n\r\nhi\r\n"),
            S_OK);
  // Under /nonexistent the library cannot be found, so Query fails and that failure is what the
  // caller sees.
  PluginLibrary missing(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, "/nonexistent");
  PluginLibrary present(kNodewayLibrary, kPluginFolder, contract::kNodewayCode, QV_DIST_DIR);
  HRESULT gateway = S_OK;
  EXPECT_EQ(HandOverOutgoingMessage(missing, 1, m.get(), &gateway), S_FALSE);
  EXPECT_TRUE(Failed(gateway)) << "no library";
  // The null check comes before the library is touched, so the E_POINTER set first is what gets
  // reported.
  EXPECT_EQ(HandOverOutgoingMessage(present, 1, nullptr, &gateway), S_FALSE);
  EXPECT_EQ(gateway, E_POINTER) << "no message";
  // Here the gateway is reached and refuses the message. Its own status, E_NOINTERFACE, is passed
  // on, while the return value still asks for the client's own step.
  EXPECT_EQ(HandOverOutgoingMessage(present, 1, m.get(), &gateway), S_FALSE);
  EXPECT_EQ(gateway, E_NOINTERFACE) << "no shema has this sender: not an FTN message";
}

}  // namespace
}  // namespace qv::host
