// The gateway objects read MimeMessage objects, which need GMime set up
// once per process, as main() does in the programs.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

namespace {

class GMimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { g_mime_init(); }
};

const ::testing::Environment* const kGMime =
    ::testing::AddGlobalTestEnvironment(new GMimeEnvironment);

}  // namespace
