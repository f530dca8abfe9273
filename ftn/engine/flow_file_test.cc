#include "ftn/engine/flow_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/errno_status.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

const FtnAddress kBoss(2, 5020, 1234, 0);

TEST(FlowFileTest, LinesAreSeparatedByCrLfAndTheLastHasNoLineEnd) {
  ScratchDir out;
  std::string flow;
  ASSERT_EQ(AppendFlowLine(out.path(), kBoss, "/o/A.PKT", &flow), S_OK);
  EXPECT_EQ(flow, out / "139C04D2.dlo");
  EXPECT_EQ(FileText(flow), "^/o/A.PKT");
  ASSERT_EQ(AppendFlowLine(out.path(), kBoss, "/o/B.PKT", nullptr), S_OK);
  EXPECT_EQ(FileText(flow), "^/o/A.PKT\r\n^/o/B.PKT");
  EXPECT_FALSE(PathExists(out / "139c04d2.bsy")) << "the busy flag is removed again";
}

TEST(FlowFileTest, AnExistingFlowFileIsFoundWithoutRegardToCase) {
  ScratchDir out;
  out.write("139c04d2.dlo", "^/o/old.pkt");
  std::string flow;
  ASSERT_EQ(FlowFilePath(out.path(), kBoss, &flow), S_OK);
  EXPECT_EQ(flow, out / "139c04d2.dlo");
  ASSERT_EQ(AppendFlowLine(out.path(), kBoss, "/o/new.pkt", &flow), S_OK);
  EXPECT_EQ(FileText(out / "139c04d2.dlo"), "^/o/old.pkt\r\n^/o/new.pkt");
  EXPECT_FALSE(PathExists(out / "139C04D2.dlo"));
}

TEST(FlowFileTest, RefusesABusyLinkAReadOnlyFileAndLineBreaks) {
  ScratchDir out;
  // A mailer in a session with the link (binkd writes the flag in lower case).
  out.write("139c04d2.bsy", "");
  EXPECT_EQ(AppendFlowLine(out.path(), kBoss, "/o/A.PKT", nullptr), E_ACCESSDENIED);
  EXPECT_TRUE(PathExists(out / "139c04d2.bsy")) << "another's flag is left alone";
  EXPECT_FALSE(PathExists(out / "139C04D2.dlo"));
  ::unlink((out / "139c04d2.bsy").c_str());

  // Read-only for every user, root included, as the Windows attribute.
  std::string flow = out.write("139C04D2.dlo", "^/o/old.pkt");
  ::chmod(flow.c_str(), 0444);
  EXPECT_EQ(AppendFlowLine(out.path(), kBoss, "/o/A.PKT", nullptr), E_ACCESSDENIED);
  EXPECT_EQ(FileText(flow), "^/o/old.pkt");
  EXPECT_FALSE(PathExists(out / "139c04d2.bsy"));

  EXPECT_EQ(AppendFlowLine(out.path(), kBoss, "/o/a\r\n^/etc/passwd", nullptr), E_BAD_PATHNAME);
  EXPECT_EQ(AppendFlowLine(out.path(), kBoss, "", nullptr), E_BAD_PATHNAME);
  EXPECT_EQ(AppendFlowLine(out.path(), FtnAddress(2, 0, 0, 0), "/o/A.PKT", nullptr), E_FAIL);
  EXPECT_EQ(AppendFlowLine(out / "missing", kBoss, "/o/A.PKT", nullptr), E_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace qv::ftn
