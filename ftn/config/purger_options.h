// PurgerOptions: the rules by which old and ignored messages are removed from
// the gateway's folders. Only the first element of the collection is used.
#pragma once

#include <cstdint>
#include <memory>

#include "ftn/config/config_item.h"

namespace qv::ftn {

// The age limits the purger page accepts.
constexpr uint32_t kMinDaysOld = 1;
constexpr uint32_t kMaxDaysOld = 1000;

struct PurgerOptions : ConfigItem {
  bool autoRun = false;           // PURGER_AUTO
  bool deleteOld = true;          // DELETE_OLD
  bool deleteIgnored = true;      // DELETED_IGNORED
  bool deleteFolder = false;      // DELETE_FOLDER
  bool saveWatched = true;        // SAVE_WATCHED
  bool saveFlagged = true;        // SAVE_FLAGGED
  bool saveUnread = true;         // SAVE_UNREAD
  bool moveToDeleted = true;      // MOVE_TO_DELETED_ITEMS
  bool compact = false;           // COMPACT
  uint32_t daysOld = 10;          // DAYS_OLD (kept as stored)

  PurgerOptions() { name = "Default"; }
  Collection collection() const override { return Collection::kPurger; }
  void visitValues(ValueVisitor& v) override;
};

// The built-in "Default" purger options, with a fresh ID.
std::unique_ptr<PurgerOptions> MakeDefaultPurgerOptions();

}  // namespace qv::ftn
