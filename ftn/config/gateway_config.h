// GatewayConfig: the gateway's whole configuration — six collections of
// numbered elements and the show-console flag — as kept in the registry below
// the current identity, in "Software\Corvix\Nodeway".
//
// It is never cached: every operation that needs settings makes one, loads
// it, uses it and drops it. The setup sheet edits one loaded copy and saves
// it by rewriting the whole tree.
//
//   GatewayConfig cfg;
//   cfg.load();
//   ShemaTask task = cfg.shemaTask(0);
#pragma once

#include <cstdint>
#include <string>

#include "ftn/config/codec.h"
#include "ftn/config/item_list.h"
#include "ftn/config/paths_array.h"
#include "ftn/config/purger_options.h"
#include "ftn/config/shema.h"
#include "ftn/config/store_options.h"
#include "ftn/config/transport.h"
#include "platform/registry.h"
#include "platform/status.h"

namespace qv::ftn {

constexpr char kNodewayKey[] = "Nodeway";
constexpr uint32_t kRegVersion = 2;

// What Parts of the gateway work with for one shema. Each member is null
// when the shema's ID for it is 0 or names no element.
struct ShemaTask {
  Shema* shema = nullptr;
  PathsArray* paths = nullptr;
  Transport* transport = nullptr;
  Codec* codec = nullptr;
  StoreOptions* store = nullptr;
  PurgerOptions* purger = nullptr;  // the first purger options element
  const ItemList<Codec>* codecs = nullptr;
  const ItemList<Shema>* shemas = nullptr;
};

class GatewayConfig {
 public:
  ItemList<Codec> codecs;
  ItemList<Transport> transports;
  ItemList<Shema> shemas;
  ItemList<PathsArray> paths;
  ItemList<StoreOptions> stores;
  ItemList<PurgerOptions> purgers;
  bool showConsole = false;  // SHOW_CONSOLE on "Dirs"; shown, never acted on

  // Loads from the "Nodeway" key below the current identity's vendor root.
  // Never fails: without an identity, key or readable values the built-in
  // defaults are taken. Answers S_OK when stored elements were read (the
  // current layout), S_FALSE when only defaults and older values were.
  HRESULT load();
  // The same below a given vendor root key ("Software\Corvix" of an
  // identity); a closed key stands for "no identity".
  HRESULT load(const RegKey& vendorRoot);

  // Rewrites the whole "Nodeway" tree from memory, in one atomic change of
  // the hive: a process that loads meanwhile sees the old tree or the new
  // one. S_FALSE (nothing written) without an identity; E_FAIL when the
  // registry could not be written.
  HRESULT save() const;
  HRESULT save(const RegKey& vendorRoot) const;

  // Empties every collection and clears the flag.
  void clear();

  // The first shema whose DEFAULT is set, else the first shema; null for an
  // empty list.
  Shema* defaultShemaCandidate() const;
  // Makes `s` the only default shema.
  void setDefaultShema(const Shema* s);
  // The first shema whose point matches the mailbox text (a GatewayName read
  // with setFromText; see GatewayName::matches), or null.
  Shema* findShemaForPoint(const std::string& text) const;
  // defaultShemaCandidate(); with ensureAccount, only when that shema
  // passes its check and its account binding through the client's account
  // manager succeeds (account_binding.h), else null. *accountCreated (may be
  // null) tells that the binding made an account, so that the caller saves
  // the configuration (ACCOUNTID changed).
  Shema* defaultShema(bool ensureAccount, bool* accountCreated = nullptr);
  // The shema that wrote a message: findShemaForPoint, answered only when
  // its account binding succeeds.
  Shema* shemaForPoint(const std::string& text, bool* accountCreated = nullptr);
  // The bundle of the index-th shema; all members null but the lists when
  // the index is out of range.
  ShemaTask shemaTask(size_t index) const;
};

}  // namespace qv::ftn
