/*
 * Implements the GatewayConfig helpers that work on the loaded collections: clearing them,
 * choosing and setting the default shema, finding a shema by point mailbox, and bundling one shema
 * with the elements its IDs reference.
 */
#include "ftn/config/gateway_config.h"

namespace qv::ftn {

void GatewayConfig::clear() {
  codecs.clear();
  transports.clear();
  shemas.clear();
  paths.clear();
  stores.clear();
  purgers.clear();
  showConsole = false;
}

Shema* GatewayConfig::defaultShemaCandidate() const {
  if (shemas.empty()) return nullptr;
  // The const method hands out a mutable pointer through const_cast.
  for (const Shema& s : shemas)
    if (s.isDefault != 0) return const_cast<Shema*>(&s);
  return const_cast<Shema*>(&shemas.front());
}

void GatewayConfig::setDefaultShema(const Shema* chosen) {
  // A pointer to no listed shema, null for example, clears DEFAULT on every shema.
  for (Shema& s : shemas) s.isDefault = (&s == chosen) ? 1 : 0;
}

Shema* GatewayConfig::findShemaForPoint(const std::string& text) const {
  GatewayName wanted;
  wanted.setFromText(text.c_str());
  for (const Shema& s : shemas)
    if (s.point.matches(wanted)) return const_cast<Shema*>(&s);
  return nullptr;
}

ShemaTask GatewayConfig::shemaTask(size_t index) const {
  ShemaTask t;
  t.codecs = &codecs;
  t.shemas = &shemas;
  t.purger = purgers.empty() ? nullptr : const_cast<PurgerOptions*>(&purgers.front());
  // An out-of-range index still returns the two lists and the first purger options element.
  if (index >= shemas.size()) return t;
  Shema& s = const_cast<Shema&>(shemas[index]);
  t.shema = &s;
  // Each reference ID is resolved with find in its own collection.
  t.paths = paths.find(s.pathsId);
  t.transport = transports.find(s.transportId);
  t.codec = codecs.find(s.codecId);
  t.store = stores.find(s.storeId);
  return t;
}

}  // namespace qv::ftn
