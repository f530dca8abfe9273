/*
 * Turns the purger options of a configuration into purge jobs and runs them on a store.
 * MakePurgeJobs makes one job per root folder, computing the age cutoff once. RunPurgeJob finds
 * that root among the top-level local folders and hands each direct subfolder to PurgeFolder.
 * PurgeFolder picks doomed messages with PurgesMessage, deletes or moves them, then may compact
 * the folder and delete it once empty. The stop event is checked between these stages and passed
 * into deletion and compaction.
 */
#include "ftn/engine/purge_job.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "platform/filetime.h"
#include "platform/paths.h"

namespace qv::ftn {
namespace {

using client::Folder;
using client::FolderInfo;
using client::MessageInfo;
using client::RecordSet;

void Say(ProgressSink* sink, std::string_view line) {
  if (sink) sink->report(line);
}

// FILETIME ticks in one day.
constexpr int64_t kTicksPerDay = 86400 * kFileTimeTicksPerSecond;

// Store deletion flags: to "Deleted Items", or at once without a question.
constexpr uint32_t kMoveToDeletedItems = 0;
constexpr uint32_t kDeleteAtOnce = client::kDeleteNoTrashCan | client::kDeleteNoPrompt;

}  // namespace

// days * kTicksPerDay can exceed int64: 4294967295 days is about 3.7e21 ticks. The 128-bit result
// is clamped to INT64_MIN, and no sent time is below that, so no message counts as old. Only the
// lower end can overflow, since days is never negative.
int64_t PurgeCutoff(int64_t now, uint32_t days) {
  // DAYS_OLD is any DWORD: a wide reckoning, then clamped.
  const __int128 cutoff =
      static_cast<__int128>(FileTimeFromUnix(now)) - static_cast<__int128>(days) * kTicksPerDay;
  return cutoff < INT64_MIN ? INT64_MIN : static_cast<int64_t>(cutoff);
}

std::vector<PurgeJob> MakePurgeJobs(const GatewayConfig& config, int64_t now) {
  std::vector<PurgeJob> jobs;
  // Roots compare case-insensitively; the first schema naming a root supplies its rules, later
  // ones are skipped.
  for (size_t i = 0; i < config.shemas.size(); ++i) {
    ShemaTask task = config.shemaTask(i);
    if (!task.purger || !task.store) continue;
    bool known = false;
    for (const PurgeJob& j : jobs) known = known || NameEqualsNoCase(j.rootFolder, task.store->rootFolder);
    if (known) continue;
    PurgeJob job;
    job.rootFolder = task.store->rootFolder;
    job.rules = *task.purger;
    // A job whose rules delete nothing is dropped; only jobs deleting by age get a cutoff.
    if (!job.deletesAnything()) continue;
    if (job.deletesOld()) job.cutoff = PurgeCutoff(now, job.rules.daysOld);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// A message is doomed by age or by the ignored flag; a save rule then vetoes it, e.g. an unread
// ignored message stays when saveUnread is on.
bool PurgesMessage(const PurgeJob& job, uint32_t flags, int64_t sent) {
  bool doomed = job.deletesOld() && sent < job.cutoff;
  if (job.rules.deleteIgnored && (flags & client::kMsgIgnored)) doomed = true;
  if (!doomed) return false;
  if (job.rules.saveWatched && (flags & client::kMsgWatched)) return false;
  if (job.rules.saveFlagged && (flags & client::kMsgFlagged)) return false;
  if (job.rules.saveUnread && !(flags & client::kMsgRead)) return false;
  return true;
}

HRESULT PurgeFolder(client::Store* store, const FolderInfo& info, const PurgeJob& job,
                    const StopEvent& stop, ProgressSink* sink) {
  std::unique_ptr<Folder> folder;
  HRESULT hr = store->openFolder(info.id, &folder);
  RecordSet<MessageInfo> rows;
  if (Succeeded(hr)) hr = folder->openRowset(&rows);
  if (Failed(hr)) {
    Say(sink, "    Failed.");
    return hr;
  }
  std::vector<uint32_t> doomed;
  // A stop ends the scan early; the ids gathered so far still go to deleteMessages, which gets the
  // same stop check.
  for (MessageInfo m; !stop.isSet() && rows.next(&m) == S_OK;)
    if (PurgesMessage(job, m.flags, m.sent)) doomed.push_back(m.id);

  const auto stopped = [&stop] { return stop.isSet(); };
  if (!doomed.empty()) {
    char line[64];
    std::snprintf(line, sizeof line, "    Deleting: %d msg(s)...", static_cast<int>(doomed.size()));
    Say(sink, line);
    hr = folder->deleteMessages(doomed, job.rules.moveToDeleted ? kMoveToDeletedItems : kDeleteAtOnce,
                                stopped);
    if (Failed(hr)) {
      Say(sink, "    Failed.");
      return hr;
    }
  } else {
    Say(sink, "    No msgs to delete.");
  }

  // Compaction follows only when something was doomed; after a stop its line is still reported but
  // compaction is skipped.
  if (job.rules.compact && !doomed.empty()) {
    Say(sink, "    Compacting...");
    if (!stop.isSet()) {
      hr = folder->compact(stopped);
      if (hr == S_OK) Say(sink, "    Done.");
      else if (Failed(hr)) Say(sink, "    Failed.");
      // S_FALSE: stopped midway, the folder is as it was.
    }
  }

  if (job.rules.deleteFolder && !stop.isSet()) {
    uint32_t left = 0;
    std::vector<FolderInfo> children;
    // The folder goes only when it holds no messages and no subfolders.
    if (folder->count(&left) == S_OK && left == 0 && store->subfolders(info.id, &children) == S_OK &&
        children.empty()) {
      // Closes this folder before the store deletes it.
      folder.reset();
      Say(sink, Succeeded(store->deleteFolder(info.id)) ? "    Folder was deleted."
                                                        : "    Failed to delete folder.");
    }
  }
  // Compaction and folder deletion failures are only reported, not returned.
  return S_OK;
}

HRESULT RunPurgeJob(client::Store* store, const PurgeJob& job, const StopEvent& stop,
                    ProgressSink* sink) {
  RecordSet<FolderInfo> tops;
  HRESULT hr = store->enumSubfolders(client::kLocalFoldersId, &tops);
  if (Failed(hr)) return hr;
  FolderInfo root;
  bool found = false;
  for (FolderInfo f; !found && tops.next(&f) == S_OK;)
    if (NameEqualsNoCase(f.name, job.rootFolder)) root = f, found = true;
  // S_FALSE: the store has no such root, so there is nothing to purge.
  if (!found) return S_FALSE;

  RecordSet<FolderInfo> areas;
  hr = store->enumSubfolders(root.id, &areas);
  if (Failed(hr)) return hr;
  for (FolderInfo area; !stop.isSet() && areas.next(&area) == S_OK;) {
    Say(sink, "Purge:");
    Say(sink, area.name);
    // Each area's result is ignored, so one failing area does not halt the rest.
    PurgeFolder(store, area, job, stop, sink);
  }
  return S_OK;
}

}  // namespace qv::ftn
