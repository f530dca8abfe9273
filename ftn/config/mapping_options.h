// What the message mapping takes from the configuration: the switches of a
// store options element, the account of the shema that receives, and the
// point names of every shema (the to-me test).
#pragma once

#include "ftn/config/item_list.h"
#include "ftn/config/shema.h"
#include "ftn/config/store_options.h"
#include "ftn/core/to_internet.h"

namespace qv::ftn {

// The mapping options of `store` for messages that `shema` receives (null:
// no account), with the point names of `shemas` in list order (null: none).
MappingOptions MappingOptionsFor(const StoreOptions& store, const Shema* shema,
                                 const ItemList<Shema>* shemas);

}  // namespace qv::ftn
