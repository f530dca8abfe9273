/*
 * Checks the purge rule case by case against a job built from a one-shema configuration. It also
 * checks how MakePurgeJobs merges root folders and passes over missing options, and how
 * PurgeCutoff handles age limits too large for the calendar. The PurgeRun fixture builds a scratch
 * store with a $$FTN$$ root holding an area of four messages and an empty area. It runs
 * RunPurgeJob through a recording sink and compares the progress lines and what is left in each
 * folder and in Deleted Items. StopOnLine sets the stop event when a chosen line is reported, so
 * each stop point can be reached exactly.
 */
#include "ftn/engine/purge_job.h"

#include <gtest/gtest.h>

#include <climits>

#include "ftn/engine/purge_test_support.h"
#include "platform/fileio.h"

namespace qv::ftn {
namespace {

using namespace qv::ftn::testing;
using client::kMsgFlagged;
using client::kMsgIgnored;
using client::kMsgWatched;
using Lines = std::vector<std::string>;

// Rules with every switch off but those named.
PurgerOptions Rules(bool deleteOld, uint32_t days, bool ignored) {
  PurgerOptions r;
  r.deleteOld = deleteOld;
  r.daysOld = days;
  r.deleteIgnored = ignored;
  r.saveWatched = r.saveFlagged = r.saveUnread = false;
  r.moveToDeleted = r.compact = r.deleteFolder = false;
  return r;
}

// Builds the job the way the engine does, from a configuration with one $$FTN$$ root; rules that
// yield no job record a failure and give a default PurgeJob so the caller can go on.
PurgeJob JobOf(const PurgerOptions& rules) {
  auto cfg = ConfigWith(&rules, {"$$FTN$$"});
  std::vector<PurgeJob> jobs = MakePurgeJobs(*cfg, kNow);
  EXPECT_EQ(jobs.size(), 1u);
  return jobs.empty() ? PurgeJob{} : jobs[0];
}

TEST(PurgeRule, AgeIgnoredAndTheSaveSwitches) {
  PurgerOptions old10 = Rules(true, 10, false);
  PurgerOptions ignoredKeepUnread = Rules(false, 10, true);
  ignoredKeepUnread.saveUnread = true;
  PurgerOptions keepAll = Rules(true, 10, true);
  keepAll.saveWatched = keepAll.saveFlagged = keepAll.saveUnread = true;
  // DAYS_OLD 0 turns the age rule off, and DELETED_IGNORED is off too, so no job is built; the
  // loop handles this case apart.
  PurgerOptions zeroDays = Rules(true, 0, false);

  // Example: with old10 the cutoff is kNow minus 10 days, so a message 11 days old was sent before
  // it and goes, while one exactly 10 days old is not before the cutoff and stays.
  struct Case {
    const char* what;
    const PurgerOptions* rules;
    int64_t age;
    uint32_t flags;
    bool purged;
  } cases[] = {
      {"11 days old, read", &old10, 11 * kDay, kRead, true},
      {"9 days old, read", &old10, 9 * kDay, kRead, false},
      {"exactly at the cutoff", &old10, 10 * kDay, kRead, false},
      {"ignored but age rule only", &old10, 1 * kDay, kRead | kMsgIgnored, false},
      {"unread ignored kept by SAVE_UNREAD", &ignoredKeepUnread, 1 * kDay, kMsgIgnored, false},
      {"read ignored, new", &ignoredKeepUnread, 0, kRead | kMsgIgnored, true},
      {"read ignored, very old", &ignoredKeepUnread, 5000 * kDay, kRead | kMsgIgnored, true},
      {"old, not ignored, DELETE_OLD off", &ignoredKeepUnread, 50 * kDay, kRead, false},
      {"watched kept", &keepAll, 50 * kDay, kRead | kMsgWatched, false},
      {"flagged kept", &keepAll, 50 * kDay, kRead | kMsgFlagged, false},
      {"unread kept", &keepAll, 50 * kDay, 0, false},
      {"ignored but watched kept", &keepAll, 0, kRead | kMsgIgnored | kMsgWatched, false},
      {"old read plain goes with every SAVE_ on", &keepAll, 50 * kDay, kRead, true},
      {"unread goes with SAVE_UNREAD off", &old10, 50 * kDay, 0, true},
      {"DAYS_OLD 0 is no age rule", &zeroDays, 5000 * kDay, kRead, false},
  };
  for (const Case& c : cases) {
    PurgerOptions rules = *c.rules;
    // Compared by address, so only the zeroDays case takes this branch.
    if (c.rules == &zeroDays) {
      // No criterion is active: no job at all.
      auto cfg = ConfigWith(&rules, {"$$FTN$$"});
      EXPECT_TRUE(MakePurgeJobs(*cfg, kNow).empty()) << c.what;
      continue;
    }
    PurgeJob job = JobOf(rules);
    // The age is turned into a sent time as a file time, the form PurgesMessage expects.
    EXPECT_EQ(PurgesMessage(job, c.flags, FileTimeFromUnix(kNow - c.age)), c.purged) << c.what;
  }
}

TEST(PurgeJobs, OnePerRootFolderWithoutRegardToCase) {
  PurgerOptions rules = Rules(true, 10, false);
  // The first two roots differ only in case and merge into one job under the first spelling, so
  // three roots give two jobs.
  auto cfg = ConfigWith(&rules, {"$$FTN$$", "$$ftn$$", "Other"});
  // A shema whose store options do not exist is passed over.
  Shema& orphan = cfg->shemas.addNew();
  orphan.storeId = 0xFFFFFF;
  std::vector<PurgeJob> jobs = MakePurgeJobs(*cfg, kNow);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].rootFolder, "$$FTN$$");
  EXPECT_EQ(jobs[1].rootFolder, "Other");
  // The expected value converts kNow minus ten days to a file time by hand: seconds shifted to the
  // 1601 epoch, then scaled to 100-nanosecond units.
  EXPECT_EQ(jobs[0].cutoff, (kNow - 10 * kDay + 11644473600LL) * 10000000LL);

  // Without purger options, or with neither criterion, there are no jobs.
  EXPECT_TRUE(MakePurgeJobs(*ConfigWith(nullptr, {"$$FTN$$"}), kNow).empty());
  PurgerOptions none = Rules(false, 10, false);
  EXPECT_TRUE(MakePurgeJobs(*ConfigWith(&none, {"$$FTN$$"}), kNow).empty());
  // Ignored messages alone make a job.
  PurgerOptions ignoredOnly = Rules(false, 10, true);
  EXPECT_EQ(MakePurgeJobs(*ConfigWith(&ignoredOnly, {"$$FTN$$"}), kNow).size(), 1u);
}

TEST(PurgeJobs, AgeLimitsBeyondTheCalendarMakeNothingOld) {
  // Four billion days reach before the first file time, so the cutoff is INT64_MIN.
  EXPECT_EQ(PurgeCutoff(kNow, 0xFFFFFFFFu), INT64_MIN);
  EXPECT_EQ(PurgeCutoff(kNow, 1000), FileTimeFromUnix(kNow - 1000LL * kDay));
  PurgerOptions huge = Rules(true, 0xFFFFFFFFu, false);
  PurgeJob job = JobOf(huge);
  // Even the earliest sent time above INT64_MIN is not before that cutoff, so with the age rule
  // active nothing is old.
  EXPECT_FALSE(PurgesMessage(job, kRead, INT64_MIN + 1));
}

// ---------------------------------------------------------------------------
// Purging folders of a store.

class PurgeRun : public ::testing::Test {
 protected:
  // With rules_ (10 days, ignored, SAVE_UNREAD), "old read" and "old read 2" go while "new read"
  // and "old unread" stay, so each run reports 2 msg(s) for SU.GENERAL.
  void SetUp() override {
    root_ = s_.folder(client::kLocalFoldersId, "$$FTN$$");
    area_ = s_.folder(root_, "SU.GENERAL");
    s_.add(area_, "old read", 20 * kDay, kRead);
    s_.add(area_, "new read", 1 * kDay, kRead);
    s_.add(area_, "old unread", 20 * kDay, 0);
    // The 5000-byte body makes the space given back by compaction measurable.
    s_.add(area_, "old read 2", 30 * kDay, kRead, 5000);
    empty_ = s_.folder(root_, "EMPTY.AREA");
    rules_ = Rules(true, 10, true);
    rules_.saveUnread = true;
  }

  // RunPurgeJob's result is dropped here; cases that need it call RunPurgeJob themselves.
  Lines Run(const PurgeJob& job) {
    RecordingPort port;
    RunPurgeJob(s_.store(), job, stop_, &port);
    return port.lines;
  }
  // at(0) throws when the rules make no job.
  PurgeJob Job(const std::string& root = "$$FTN$$") {
    auto cfg = ConfigWith(&rules_, {root});
    return MakePurgeJobs(*cfg, kNow).at(0);
  }

  PurgeStore s_;
  StopEvent stop_;
  PurgerOptions rules_;
  uint32_t root_ = 0, area_ = 0, empty_ = 0;
};

TEST_F(PurgeRun, DeletesAtOnceCompactsAndRemovesEmptyFolders) {
  rules_.compact = rules_.deleteFolder = true;
  // The root's own messages and deeper folders are not visited.
  s_.add(root_, "old in root", 40 * kDay, kRead);
  uint32_t deeper = s_.folder(area_, "DEEPER");
  s_.add(deeper, "old deeper", 40 * kDay, kRead);
  // An area without messages but with a subfolder is kept.
  uint32_t parentOnly = s_.folder(root_, "PARENT.ONLY");
  s_.folder(parentOnly, "CHILD");
  // The size before purging, to check that compaction shrinks the file by more than the 5000-byte
  // body deleted.
  uint64_t before = FileText(s_.fileOf(area_)).size();

  Lines lines = Run(Job("$$ftn$$"));  // the root is found without regard to case
  // "Compacting..." follows only the area that had deletions; EMPTY.AREA is deleted because it had
  // no messages and DELETE_FOLDER is on, and PARENT.ONLY gets no folder line because of its
  // subfolder.
  Lines want = {"Purge:", "SU.GENERAL", "    Deleting: 2 msg(s)...", "    Compacting...",
                "    Done.", "Purge:", "EMPTY.AREA", "    No msgs to delete.",
                "    Folder was deleted.", "Purge:", "PARENT.ONLY", "    No msgs to delete."};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(s_.subjects(area_), (Lines{"new read", "old unread"}));
  EXPECT_LT(FileText(s_.fileOf(area_)).size() + 5000, before) << "compaction gave no space back";
  EXPECT_FALSE(s_.exists(empty_));
  EXPECT_TRUE(s_.exists(parentOnly));
  EXPECT_EQ(s_.subjects(root_), (Lines{"old in root"}));
  EXPECT_EQ(s_.subjects(deeper), (Lines{"old deeper"}));
  EXPECT_EQ(s_.subjects(s_.trash()), Lines{}) << "deleted at once, nothing moved";
}

TEST_F(PurgeRun, MovesToDeletedItemsWithoutCompactingOrRemovingFolders) {
  rules_.moveToDeleted = true;
  // Without COMPACT and DELETE_FOLDER no compacting or folder lines are written, and the empty
  // area survives.
  Lines lines = Run(Job());
  Lines want = {"Purge:", "SU.GENERAL", "    Deleting: 2 msg(s)...",
                "Purge:", "EMPTY.AREA", "    No msgs to delete."};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(s_.subjects(s_.trash()), (Lines{"old read", "old read 2"}));
  EXPECT_TRUE(s_.exists(empty_));
}

TEST_F(PurgeRun, MissingRootGivesNoLinesAndDamagedFolderFailsAlone) {
  // An unknown root makes RunPurgeJob answer S_FALSE without writing any line.
  EXPECT_EQ(Run(Job("NO SUCH ROOT")), Lines{});

  // A folder file whose header is destroyed cannot be opened: that folder
  // fails and the next one is purged.
  uint32_t broken = s_.folder(root_, "BROKEN");
  uint32_t after = s_.folder(root_, "AFTER");
  s_.add(after, "old in after", 20 * kDay, kRead);
  ASSERT_EQ(WriteFileAtomic(s_.fileOf(broken), std::string(64, 'Z')), S_OK);
  Lines lines = Run(Job());
  // BROKEN gets only "    Failed.", and AFTER, which comes after it, is still purged.
  Lines want = {"Purge:", "SU.GENERAL", "    Deleting: 2 msg(s)...",
                "Purge:", "EMPTY.AREA", "    No msgs to delete.",
                "Purge:", "BROKEN",     "    Failed.",
                "Purge:", "AFTER",      "    Deleting: 1 msg(s)..."};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(s_.subjects(after), Lines{});
}

// A sink that sets the stop event when a given line is appended.
class StopOnLine : public RecordingPort {
 public:
  StopOnLine(StopEvent* stop, std::string line) : stop_(stop), line_(std::move(line)) {}
  void report(std::string_view line) override {
    // The line is recorded before the stop is set, so the line that triggers the stop appears
    // among the expected lines.
    RecordingPort::report(line);
    if (line == line_) stop_->set();
  }

 private:
  StopEvent* stop_;
  std::string line_;
};

TEST_F(PurgeRun, StopTakesEffectAtEachStepAndLeavesFoldersWhole) {
  // Every switch on, so a stop shows as skipped compaction, an undeleted EMPTY.AREA and an empty
  // Deleted Items.
  rules_.compact = rules_.deleteFolder = rules_.moveToDeleted = true;
  struct Case {
    const char* stopAt;
    Lines want;
    size_t left;  // messages left in SU.GENERAL
  } cases[] = {
      // Stopped before the messages are walked: nothing is chosen.
      {"SU.GENERAL", {"Purge:", "SU.GENERAL", "    No msgs to delete."}, 4},
      // Stopped as the deletion begins: nothing is moved, nothing compacted.
      {"    Deleting: 2 msg(s)...",
       {"Purge:", "SU.GENERAL", "    Deleting: 2 msg(s)...", "    Compacting..."},
       4},
  };
  for (const Case& c : cases) {
    // Clears the previous case's stop; the store is reused, which works because neither case
    // removes a message.
    stop_.reset();
    StopOnLine port(&stop_, c.stopAt);
    // S_OK despite the stop: a folder stopped midway still counts as purged.
    EXPECT_EQ(RunPurgeJob(s_.store(), Job(), stop_, &port), S_OK);
    EXPECT_EQ(port.lines, c.want) << c.stopAt;
    EXPECT_EQ(s_.subjects(area_).size(), c.left) << c.stopAt;
    // The stop comes before EMPTY.AREA is visited or deleted.
    EXPECT_TRUE(s_.exists(empty_)) << c.stopAt;
  }
  EXPECT_EQ(s_.subjects(s_.trash()), Lines{});
}

}  // namespace
}  // namespace qv::ftn
