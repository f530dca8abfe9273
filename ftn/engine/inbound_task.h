// One task of a receive pass: everything that waits in a shema's inbound
// directories is unpacked, read and stored, and each file then goes to the
// kept, bad or nowhere, as the shema's paths array says.
//
// The inbound directories of a task are DIR_INCOMING and its subdirectory
// named by the boss's dotted address ("2.5020.1234.0"), found without
// regard to case. Files are taken in name order (as the Windows file system
// lists them), skipping directories, links and other non-regular entries;
// an empty file goes to DIR_BAD. A packet that is not stored, or of whose
// messages some were not ("<n> message(s) not stored; the packet is
// kept:\r\n'<name>'."), is kept in DIR_BAD once: as the received file
// itself, or inside it, when that goes there; on its own when the received
// file (a bundle) goes elsewhere.
// Whatever else a bundle held leaves the working directory with it.
// A packet whose password is not its link's (packet_password.h) is refused
// with the error line "Wrong packet password from <origin>:\r\n'<name>'.".
//
// Two receivers, or a receiver and a sender, never share a working
// directory: a task holds the lock on DIR_TEMP (work_dir_lock.h) while it
// runs; a task that finds it held for a second says "There is sharing
// violation - try late." and leaves everything for a later pass.
#pragma once

#include <string>
#include <vector>

#include "ftn/config/gateway_config.h"
#include "ftn/engine/packet_toss.h"
#include "ftn/engine/purge_hook.h"
#include "host/client/store.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/stop_event.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// Counts of a run of the receive thread.
struct ReceiveCounts {
  size_t packetsReceived = 0;
  size_t packetsSkipped = 0;
  size_t packetsFailed = 0;
  size_t messagesStored = 0;      // into area and netmail folders, of packets stored whole
  size_t messagesDuplicate = 0;   // into the duplicates folder
  // Received files left in the inbound for a later pass because another
  // program held them (or the working directory), a disk was full, or they
  // could not be kept in DIR_BAD or DIR_SAVE_RECEIVED.
  size_t deferred = 0;
};

// What the tasks of one pass share.
struct InboundPass {
  client::Store* store = nullptr;
  Tosser* tosser = nullptr;         // over the same store
  ProgressSink* progress = nullptr;  // may be null
  const StopEvent* stop = nullptr;  // may be null
  DriveMap drives;                  // for path and program settings
  std::string logDir;               // the archivers' output; "" discards it
  PurgeHook* purger = nullptr;      // stopped before each packet is stored; may be null
  ReceiveCounts counts;             // added to by every task
};

// The native inbound directories of a task that exist now: DIR_INCOMING,
// then its boss subdirectory. Empty without a paths array.
std::vector<std::string> InboundDirectories(const ShemaTask& task, const DriveMap& drives);

// The names of the regular files in the directories, each as "dir/name",
// sorted: the set the re-run check compares.
std::vector<std::string> InboundFileSet(const std::vector<std::string>& dirs);

// Runs one task:
//  1. stopped already: S_FALSE;
//  2. DIR_TEMP created, locked and emptied, else "Enable prepare Temporary
//     directory!" and E_FAIL (held by another receiver: the sharing line,
//     one deferred and S_FALSE);
//  3. DIR_BAD created, else "Enable prepare Bad directory!" and S_FALSE;
//  4. DIR_SAVE_RECEIVED created when NOT_CLEAN_INBOUND is off or
//     SAVE_RECEIVED is on, else "Enable prepare Good directory!" and S_FALSE;
//  5. ROOT_FOLDER found or created under Local Folders, else "Enable bind to
//     Root folder!" and E_FAIL;
//  6. the inbound directory, then (unless stopped) the boss subdirectory.
// A missing paths array fails as step 2, missing store options as step 5.
// A full disk (DIR_TEMP while unpacking, the store while storing) gives
// the line "No space left on device: '<directory>'."; the received file
// stays in the inbound (never in DIR_BAD), counts as deferred, and the
// rest of its directory waits for a later pass, as after a sharing
// violation.
// S_OK when the task ran (file-level failures do not fail it).
HRESULT RunInboundTask(const ShemaTask& task, InboundPass* pass);

}  // namespace qv::ftn
