/*
 * Reads and writes the purger switches and age limit through a value visitor, and builds the
 * default element.
 */
#include "ftn/config/purger_options.h"

namespace qv::ftn {

void PurgerOptions::visitValues(ValueVisitor& v) {
  v.text("NAME", name);
  v.flag("PURGER_AUTO", autoRun);
  v.flag("DELETE_OLD", deleteOld);
  v.flag("DELETED_IGNORED", deleteIgnored);
  v.flag("DELETE_FOLDER", deleteFolder);
  v.flag("SAVE_WATCHED", saveWatched);
  v.flag("SAVE_FLAGGED", saveFlagged);
  v.flag("SAVE_UNREAD", saveUnread);
  v.flag("MOVE_TO_DELETED_ITEMS", moveToDeleted);
  v.flag("COMPACT", compact);
  v.number("DAYS_OLD", daysOld);
}

std::unique_ptr<PurgerOptions> MakeDefaultPurgerOptions() {
  auto p = std::make_unique<PurgerOptions>();
  // The constructor already names it "Default"; only the ID is added here.
  p->assignNewId();
  return p;
}

}  // namespace qv::ftn
