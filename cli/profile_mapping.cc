/*
 * Builds the ProfileMapping that console tools take from the profile's gateway configuration.
 * TakeShemaOption pulls a shema name out of the arguments, LoadProfileMapping picks that shema (or
 * the default) and its store options, and DescribeProfileMapping turns the result into one line.
 */
#include "cli/profile_mapping.h"

#include "ftn/config/gateway_config.h"
#include "ftn/config/mapping_options.h"

namespace qv::cli {

bool LoadProfileMapping(const std::string& shemaName, ProfileMapping* out, std::string* error) {
  *out = ProfileMapping();
  ftn::GatewayConfig cfg;
  cfg.load();

  const ftn::Shema* shema = nullptr;
  if (shemaName.empty()) {
    shema = cfg.defaultShemaCandidate();
  } else {
    // There is no break, so when several shemas share the name the last one wins.
    for (const ftn::Shema& s : cfg.shemas)
      if (s.name == shemaName) shema = &s;
    if (!shema) {
      *error = "the profile has no shema '" + shemaName + "'";
      return false;
    }
  }

  const ftn::StoreOptions defaults;
  // The store falls back from the shema's own store to the first configured one, then to built-in
  // defaults, so it is never null below.
  const ftn::StoreOptions* store = shema ? cfg.stores.find(shema->storeId) : nullptr;
  if (!store && !cfg.stores.empty()) store = &cfg.stores.front();
  if (!store) store = &defaults;

  out->options = ftn::MappingOptionsFor(*store, shema, &cfg.shemas);
  out->storeName = store->name;
  if (shema) {
    out->packet.origin = shema->point.address;
    out->packet.destination = shema->boss.address;
    out->packet.password = shema->password;
    out->shemaName = shema->name;
  }
  return true;
}

bool TakeShemaOption(std::vector<std::string>* args, std::string* name, std::string* error) {
  for (size_t i = 0; i < args->size(); ++i) {
    if ((*args)[i] != "--shema") continue;
    if (i + 1 == args->size()) {
      *error = "--shema needs a name";
      return false;
    }
    *name = (*args)[i + 1];
    args->erase(args->begin() + static_cast<long>(i), args->begin() + static_cast<long>(i) + 2);
    // --i revisits index i, which now holds the element after the removed pair; at i 0 the
    // unsigned value wraps and ++i brings it back to 0. Every occurrence is removed, and the last
    // NAME stays in *name.
    --i;
  }
  return true;
}

std::string DescribeProfileMapping(const ProfileMapping& m) {
  if (m.shemaName.empty()) return "no shema in the profile: store options '" + m.storeName + "'";
  return "shema '" + m.shemaName + "' (store options '" + m.storeName + "')";
}

}  // namespace qv::cli
