// The busy flag of a link in a Binkley-style outbound: "139c04d2.bsy" (the
// link's net and node in hexadecimal, lower case) beside its flow files.
// Whoever holds it owns the link's outbound files: a mailer in a session
// with the link, or we while we put a packet and its flow line there.
//
// Our flag holds our process id and "qv", one per line (a mailer's holds
// its process id). A flag that a process of ours left when it was killed
// would block the link for good; it is told by its process: one that no
// longer runs, or one that started after the flag was made (its id was
// given to a later process). Such a flag is removed and taken anew. Any
// other flag (a mailer's, an empty one) is respected.
//
//   BusyFlag busy;
//   if (busy.take(outbound, boss) == S_OK) { ... write the flow file ... }
//   // released when `busy` goes
#pragma once

#include <string>

#include "ftn/core/ftn_address.h"
#include "platform/status.h"

namespace qv::ftn {

class BusyFlag {
 public:
  BusyFlag() = default;
  ~BusyFlag() { release(); }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

  // Makes the flag of `boss` in the native directory `outbound` (created
  // exclusively, holding this process's id), first removing a stale flag of
  // ours (see above). S_OK; E_ACCESSDENIED when a live or foreign flag is
  // there (found without regard to case); E_FAIL when the boss has no net
  // and node; the errno status when the flag cannot be made.
  HRESULT take(const std::string& outbound, const FtnAddress& boss);

  // Removes the flag when held.
  void release();

  bool held() const { return !path_.empty(); }

 private:
  std::string path_;
};

// True when the flag file at `path` was left by a process of ours that is
// gone (see above). False for a flag of a live process, a foreign or empty
// flag, and a file that cannot be read.
bool IsStaleBusyFlag(const std::string& path);

}  // namespace qv::ftn
