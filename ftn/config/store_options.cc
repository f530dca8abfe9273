/*
 * Names each store option for a ValueVisitor and builds the default set; netmailFolder is stored
 * under INCOMING_FOLDER.
 */
#include "ftn/config/store_options.h"

namespace qv::ftn {

void StoreOptions::visitValues(ValueVisitor& v) {
  v.text("NAME", name);
  v.text("ROOT_FOLDER", rootFolder);
  v.flag("LOCAL", local);
  v.text("INCOMING_FOLDER", netmailFolder);
  v.flag("ALLOW_DUPS", allowDups);
  v.text("DUPS_FOLDER", dupsFolder);
  v.flag("MAKE_CC", makeCc);
  v.text("CC_FOLDER", ccFolder);
  v.flag("INCLUDE_FTN_SOURCE", includeFtnSource);
  v.flag("FTN_TEAR", ftnTear);
  v.flag("LINK_BY_MSGID", linkByMsgid);
  v.flag("REMOVE_DUP_FTN_RFC", removeDupFtnRfc);
  v.flag("REMOVE_SEENBY", removeSeenBy);
  v.flag("REMOVE_FTN_PATH", removeFtnPath);
}

std::unique_ptr<StoreOptions> MakeDefaultStoreOptions() {
  auto s = std::make_unique<StoreOptions>();
  // The constructor sets only the name "Default"; the ID comes from this call.
  s->assignNewId();
  return s;
}

}  // namespace qv::ftn
