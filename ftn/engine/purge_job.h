// The purger's work: one PurgeJob per store root folder, the rule that
// decides which messages of an area folder go, and the purge of a folder
// and of a whole job with their progress lines.
//
// A job visits the direct subfolders of its root folder (the area folders;
// the root itself and deeper levels are left alone). For each it writes
// "Purge:" and the folder's name, then one of "    Deleting: %d msg(s)..."
// or "    No msgs to delete.", and, as the rules ask, "    Compacting..."
// with "    Done." or "    Failed.", and "    Folder was deleted." or
// "    Failed to delete folder.". A folder that cannot be opened or whose
// messages cannot be deleted gets "    Failed." and the job goes on.
//
// The stop event is tested before each job, folder and message, before
// compacting and before deleting a folder; moving messages to "Deleted
// Items" and compaction also stop midway (store.h), so that a stop takes
// effect at once without leaving anything half done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ftn/config/gateway_config.h"
#include "host/client/store.h"
#include "platform/status.h"
#include "platform/stop_event.h"
#include "platform/ui_port.h"

namespace qv::ftn {

struct PurgeJob {
  std::string rootFolder;  // a ROOT_FOLDER of the store options
  PurgerOptions rules;     // a copy of the first purger options
  // File time: with the old-message criterion, messages sent before it are
  // old (the time of building minus DAYS_OLD days).
  int64_t cutoff = 0;

  // DELETE_OLD set and DAYS_OLD at least 1.
  bool deletesOld() const { return rules.deleteOld && rules.daysOld >= 1; }
  // At least one deletion criterion is active.
  bool deletesAnything() const { return deletesOld() || rules.deleteIgnored; }
};

// The cutoff for an age limit: `now` (Unix seconds) minus `days` days, as a
// file time. An age limit that reaches before the first file time gives
// INT64_MIN (nothing is that old).
int64_t PurgeCutoff(int64_t now, uint32_t days);

// The jobs of a configuration, one per distinct root folder name (compared
// without regard to case), in the order of the shemas that name them.
// Shemas without purger options or whose STORE_ID names no store options
// are passed over; with no deletion criterion active there is no job.
// `now` is the current time in Unix seconds.
std::vector<PurgeJob> MakePurgeJobs(const GatewayConfig& config, int64_t now);

// Whether the job deletes a message with these flags and sent date (file
// time): it is old or (with DELETED_IGNORED) ignored, and none of the
// SAVE_ switches keeps it (watched, flagged, unread).
bool PurgesMessage(const PurgeJob& job, uint32_t flags, int64_t sent);

// Purges one area folder by the job's rules (lines as above, after the
// caller's "Purge:" and name). S_OK when the folder was purged (a stop
// midway included), a failure when a store call failed. The folder may be
// deleted when DELETE_FOLDER is set and it is left without messages (a
// folder with subfolders is never deleted).
HRESULT PurgeFolder(client::Store* store, const client::FolderInfo& folder, const PurgeJob& job,
                    const StopEvent& stop, ProgressSink* sink);

// Runs one job: finds its root folder among the direct subfolders of Local
// Folders (without regard to case) and purges each direct subfolder of it,
// writing "Purge:" and the folder's name before each. S_FALSE (no lines)
// when there is no such root folder; a failure when the root's subfolders
// cannot be listed; S_OK otherwise (failed folders included).
HRESULT RunPurgeJob(client::Store* store, const PurgeJob& job, const StopEvent& stop,
                    ProgressSink* sink);

}  // namespace qv::ftn
