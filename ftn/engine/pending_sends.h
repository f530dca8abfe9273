// Sends that have begun and not ended. A send does several things that no
// single file operation covers: it places its packet in the outbound with a
// flow line (or in the file box) and files the message into the store. So
// that a send killed at any moment is finished rather than left half done,
// its packet is first kept in the subdirectory "Pending" of the outbound
// directory, and the entry goes through two states:
//
//   Pending/5A0B3C2D.PKT          to be placed and filed
//   Pending/5A0B3C2D.PKT.placed   placed (outbound and flow line, or file
//                                 box); to be filed
//
// and is removed once the message is filed. Each step can be done again
// without harm, so whoever finds an entry later (the next send, a poll)
// finishes it. Whoever works with the entries holds the lock of the
// Pending directory, so a live send is never finished by another.
//
//   PendingSends pending;
//   pending.open(outbound, 30000);
//   std::vector<PendingEntry> left;
//   pending.list(&left);          // what killed sends left
//   PendingEntry entry;
//   pending.add(packetInTemp, &entry);
#pragma once

#include <string>
#include <vector>

#include "ftn/engine/work_dir_lock.h"
#include "platform/errno_status.h"

namespace qv::ftn {

// The subdirectory of DIR_OUTGOING that keeps the pending sends.
inline constexpr char kPendingSubdir[] = "Pending";
// What the name of a placed entry ends with.
inline constexpr char kPlacedSuffix[] = ".placed";

struct PendingEntry {
  std::string path;  // native path of the entry
  std::string name;  // the packet's name, "%08X.PKT"
  bool placed = false;
};

class PendingSends {
 public:
  // Creates the Pending directory of the native directory `outbound` and
  // takes its lock, waiting up to `waitMs` milliseconds; removes what a
  // copy cut short left there. S_OK; E_ACCESSDENIED when another holder
  // kept the lock; the failure of creating the directory.
  HRESULT open(const std::string& outbound, int waitMs);

  // The Pending directory (after open).
  const std::string& dir() const { return dir_; }

  // The entries, by name. A file that is no entry ("*.PKT" or
  // "*.PKT.placed") is not listed.
  HRESULT list(std::vector<PendingEntry>* entries) const;

  // Keeps a copy of `packet` as a new entry under the packet's own name
  // (written in full and synced before it appears). S_OK; E_FILE_EXISTS
  // when an entry of that name is there; the failure of the copy.
  HRESULT add(const std::string& packet, PendingEntry* entry);

  // Gives the entry a new packet name (its state kept).
  static HRESULT rename(PendingEntry* entry, const std::string& name);
  // Marks the entry placed.
  static HRESULT markPlaced(PendingEntry* entry);
  // Removes the entry: the send is complete.
  static HRESULT drop(const PendingEntry& entry);

 private:
  WorkDirLock lock_;
  std::string dir_;
};

}  // namespace qv::ftn
