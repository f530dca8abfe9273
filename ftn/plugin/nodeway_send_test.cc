#include <gtest/gtest.h>

#include "ftn/config/test_profile.h"
#include "ftn/plugin/nodeway_extension.h"
#include "host/client/mime_message.h"
#include "platform/profile.h"

namespace qv::ftn {
namespace {

TEST(NodewaySend, MessagesThatAreNoFtnMessagesAreLeftToTheClient) {
  TempProfile profile;
  ProfileInfo info;
  ASSERT_TRUE(Succeeded(InitProfile({}, &info)));
  RecordingPort ui;
  Environment().ui = &ui;
  ComPtr<NodewayExtension> ext(new NodewayExtension);
  uint32_t out = 3;
  EXPECT_EQ(ext->DoCommand(1, 14, nullptr, nullptr, &out, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(out, 0u);
  ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
  m->Load("From: joe@example.com\r\nTo: ann@example.com\r\nSubject: hi\r\n\r\nbody\r\n");
  EXPECT_EQ(ext->DoCommand(1, 14, nullptr, m.get(), &out, nullptr, nullptr), E_NOINTERFACE);
  EXPECT_TRUE(ui.boxes.empty());
  Environment() = NodewayEnvironment{};
}

}  // namespace
}  // namespace qv::ftn
