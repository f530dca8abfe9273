/*
 * Copies the mapping switches of a store options element into MappingOptions, adds the receiving
 * shema's account when one is given, and collects every listed shema's point display name.
 */
#include "ftn/config/mapping_options.h"

namespace qv::ftn {

MappingOptions MappingOptionsFor(const StoreOptions& store, const Shema* shema,
                                 const ItemList<Shema>* shemas) {
  MappingOptions o;
  o.includeFtnSource = store.includeFtnSource;
  o.ftnTear = store.ftnTear;
  o.linkByMsgid = store.linkByMsgid;
  o.removeDupFtnRfc = store.removeDupFtnRfc;
  o.removeSeenBy = store.removeSeenBy;
  o.removeFtnPath = store.removeFtnPath;
  o.makeCc = store.makeCc;
  if (shema) {
    o.accountId = shema->accountId;
    o.accountName = shema->name;
  }
  if (shemas)
    for (const Shema& s : *shemas) o.pointNames.push_back(s.point.displayName);
  return o;
}

}  // namespace qv::ftn
