// Loading and saving the configuration in the registry.
#include <memory>
#include <string>

#include "ftn/config/config_registry.h"
#include "ftn/config/gateway_config.h"
#include "ftn/config/hex_id.h"
#include "platform/profile.h"

namespace qv::ftn {
namespace {

constexpr char kRegVersionValue[] = "REG_VERSION";
constexpr char kLastIdValue[] = "LASTID";
constexpr char kIdValue[] = "ID";
constexpr char kShowConsoleValue[] = "SHOW_CONSOLE";

// Reads the elements of one collection of the current layout: LASTID into
// the counter, then one element per subkey in enumeration order. A subkey
// whose name is no ID, whose ID value disagrees with its name, or whose ID
// repeats an earlier element's, is skipped. The counter is raised to the
// highest ID read, so that a new element never takes an ID in use.
template <class T>
void LoadCollection(const RegKey& nodeway, ItemList<T>& list) {
  const Collection c = T().collection();
  RegKey key;
  if (nodeway.open(CollectionKey(c), KEY_READ, &key) != S_OK) return;
  IdCounter& counter = Counter(c);
  uint32_t lastId;
  if (key.queryDword(kLastIdValue, &lastId) == S_OK) counter.set(lastId);
  std::string sub;
  for (uint32_t i = 0; key.enumKey(i, &sub) == S_OK; ++i) {
    uint32_t id = 0;
    if (!ParseElementKeyName(sub, &id)) continue;
    RegKey elementKey;
    if (key.open(sub, KEY_READ, &elementKey) != S_OK) continue;
    uint32_t storedId;
    if (elementKey.queryDword(kIdValue, &storedId) == S_OK && storedId != id) continue;
    if (list.find(id)) continue;
    auto item = std::make_unique<T>();
    item->id = id;
    ReadItemValues(elementKey, *item);
    list.add(std::move(item));
    counter.raiseTo(id);
  }
}

// Writes LASTID and every element with an ID into the collection's key.
template <class T>
HRESULT SaveCollection(RegKey& nodeway, const ItemList<T>& list, RegKey* keyOut = nullptr) {
  const Collection c = T().collection();
  RegKey key;
  HRESULT hr = nodeway.create(CollectionKey(c), &key);
  if (Failed(hr)) return hr;
  hr = key.setDword(kLastIdValue, Counter(c).value());
  for (const T& item : list) {
    if (item.id == 0) continue;
    const std::string sub = FormatId(item.id);
    key.deleteTree(sub);
    RegKey elementKey;
    HRESULT h = key.create(sub, &elementKey);
    if (Succeeded(h)) h = elementKey.setDword(kIdValue, item.id);
    if (Succeeded(h)) h = WriteItemValues(elementKey, item);
    if (Failed(h) && Succeeded(hr)) hr = h;
  }
  if (keyOut) *keyOut = key;
  return hr;
}

}  // namespace

HRESULT GatewayConfig::load(const RegKey& vendorRoot) {
  clear();
  // Reading under the hive's lock keeps a concurrent save out until every
  // value is read, so the load sees the whole old tree or the whole new one.
  std::unique_ptr<RegTransaction> snapshot;
  if (vendorRoot.isOpen()) snapshot = std::make_unique<RegTransaction>(vendorRoot);
  RegKey nodeway;
  if (vendorRoot.isOpen()) vendorRoot.open(kNodewayKey, KEY_READ, &nodeway);

  uint32_t version = 0;
  const bool current = nodeway.isOpen() &&
                       nodeway.queryDword(kRegVersionValue, &version) == S_OK &&
                       version == kRegVersion;
  if (current) {
    LoadCollection(nodeway, codecs);
    LoadCollection(nodeway, transports);
    LoadCollection(nodeway, paths);
    LoadCollection(nodeway, stores);
    LoadCollection(nodeway, purgers);
    LoadCollection(nodeway, shemas);
  }
  for (Transport& t : transports) t.normalize();

  // Defaults, and the values of the earlier single-set layout.
  if (codecs.empty())
    for (uint32_t type = 1; type <= kBuiltinCodecCount; ++type) codecs.add(MakeBuiltinCodec(type));
  if (transports.empty()) transports.add(MakeBuiltinTransport());
  RegKey dirs, store;
  if (nodeway.isOpen()) {
    nodeway.open(CollectionKey(Collection::kDirs), KEY_READ, &dirs);
    nodeway.open(CollectionKey(Collection::kStore), KEY_READ, &store);
  }
  if (paths.empty()) {
    PathsArray& p = paths.add(MakeDefaultPathsArray());
    if (dirs.isOpen())
      ReadItemValues(dirs, p,
                     {"DIR_INCOMING", "DIR_TEMP", "DIR_BAD", "DIR_OUTGOING", "DIR_SAVE_RECEIVED",
                      "NOT_CLEAN_INBOUND", "SAVE_RECEIVED", "NOT_CLEAN_TEMP"});
  }
  if (stores.empty()) {
    StoreOptions& s = stores.add(MakeDefaultStoreOptions());
    if (store.isOpen())
      ReadItemValues(store, s,
                     {"ROOT_FOLDER", "INCOMING_FOLDER", "DUPS_FOLDER", "ALLOW_DUPS",
                      "INCLUDE_FTN_SOURCE", "LOCAL"});
  }
  if (purgers.empty()) purgers.add(MakeDefaultPurgerOptions());

  uint32_t show = 0;
  showConsole = dirs.isOpen() && dirs.queryDword(kShowConsoleValue, &show) == S_OK && show != 0;
  // Ended with commit (nothing was changed, nothing is written): a dropped
  // transaction would make the commit of a caller's enclosing one fail.
  if (snapshot) snapshot->commit();
  return current ? S_OK : S_FALSE;
}

HRESULT GatewayConfig::load() {
  RegKey vendorRoot;
  OpenVendorRoot(KEY_READ, &vendorRoot);  // closed without an identity
  return load(vendorRoot);
}

HRESULT GatewayConfig::save() const {
  RegKey vendorRoot;
  HRESULT hr = OpenVendorRoot(KEY_ALL_ACCESS, &vendorRoot);
  if (hr == E_FILE_NOT_FOUND) return S_FALSE;  // no identity: nothing is saved
  if (Failed(hr)) return E_FAIL;
  return save(vendorRoot);
}

HRESULT GatewayConfig::save(const RegKey& vendorRoot) const {
  if (!vendorRoot.isOpen()) return S_FALSE;
  RegTransaction tx(vendorRoot);
  if (Failed(tx.status())) return E_FAIL;
  RegKey root = vendorRoot;
  root.deleteTree(kNodewayKey);
  RegKey nodeway;
  HRESULT hr = root.create(kNodewayKey, &nodeway);
  if (Failed(hr)) return hr;
  hr = nodeway.setDword(kRegVersionValue, kRegVersion);
  RegKey dirs;
  HRESULT parts[] = {
      SaveCollection(nodeway, codecs),  SaveCollection(nodeway, transports),
      SaveCollection(nodeway, shemas),  SaveCollection(nodeway, paths, &dirs),
      SaveCollection(nodeway, stores),  SaveCollection(nodeway, purgers),
  };
  for (HRESULT h : parts)
    if (Failed(h) && Succeeded(hr)) hr = h;
  if (dirs.isOpen()) {
    HRESULT h = dirs.setDword(kShowConsoleValue, showConsole ? 1 : 0);
    if (Failed(h) && Succeeded(hr)) hr = h;
  }
  if (Failed(hr)) return hr;  // the transaction drops every change
  return tx.commit();
}

}  // namespace qv::ftn
