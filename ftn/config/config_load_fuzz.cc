// Fuzzes loading the configuration from registry contents a user may import:
// any subkey names, value names, types and bytes below "Nodeway". Loading
// must never fail or read out of bounds, and what a save writes must load
// back the same (after one save has put the elements in ID order).
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ftn/config/config_print.h"
#include "ftn/config/gateway_config.h"

namespace {

using qv::RegKey;

// The empty name puts values straight on "Nodeway"; the others are the six collection keys.
const char* const kKeys[] = {"", "Codecs", "Transports", "Shemas", "Dirs", "Store", "Purger"};
// The empty entry means no subkey; the others mix names ParseElementKeyName accepts with ones it
// rejects, such as "00000000" and "Backup".
const char* const kSubkeys[] = {"", "00000001", "0000000A", "0x0b", "Backup", "00000000", "FFFFFFFF",
                                "0000000c"};
const char* const kValues[] = {
    "REG_VERSION", "LASTID", "ID", "NAME", "SHOW_CONSOLE", "TYPE", "PATHNAMECO", "ARGSCO",
    "PATHNAMEDE", "ARGSDE", "NOTCHANGED", "FIRSTBYTES", "PATHNAME", "IP", "DEFAULT", "PASS",
    "CODEC_ID", "TRANS_ID", "PATHS_ID", "STORE_ID", "ADDR_BOSS", "ADDR_POINT", "BSO", "SCAN_FLAG",
    "SCAN_FLAG_NAME", "ACCOUNTID", "DIR_INCOMING", "DIR_TEMP", "NOT_CLEAN_INBOUND", "ROOT_FOLDER",
    "ALLOW_DUPS", "DAYS_OLD", "DELETE_OLD"};
// Six types, matching the r[3] % 6 used when a value is set.
const uint32_t kTypes[] = {qv::REG_SZ, qv::REG_EXPAND_SZ, qv::REG_BINARY, qv::REG_DWORD,
                           qv::REG_MULTI_SZ, qv::REG_NONE};

template <size_t N>
const char* Pick(const char* const (&table)[N], uint8_t b) {
  // The modulo lets any byte pick an entry.
  return table[b % N];
}

RegKey& VendorRoot() {
  // One registry is made per process and reused for every input.
  static std::shared_ptr<qv::Registry> reg = [] {
    // Memory-backed when there is /dev/shm: every save is synced to disk.
    char shm[] = "/dev/shm/qv_cfgfuzz_XXXXXX";
    char tmp[] = "/tmp/qv_cfgfuzz_XXXXXX";
    // If both mkdtemp calls fail, dir is empty, the registry lives in "/tmp" and no removal is
    // registered.
    static std::string dir = mkdtemp(shm) ? shm : mkdtemp(tmp) ? tmp : "";
    // The lambda captures nothing; it can still use dir because dir is static.
    if (!dir.empty()) std::atexit([] { std::filesystem::remove_all(dir); });
    return qv::Registry::InDirectory(dir.empty() ? "/tmp" : dir);
  }();
  static RegKey vendor = [] {
    RegKey k;
    reg->root(qv::RegHive::kCurrentUser).create("Vendor", &k);
    return k;
  }();
  return vendor;
}

}  // namespace

// The input is a sequence of records: five header bytes (key, subkey, value name, type, and data
// length mod 40) followed by up to that many data bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegKey& vendor = VendorRoot();
  {
    // The tree is deleted and rebuilt inside one transaction, so the loads below see it complete.
    qv::RegTransaction tx(vendor);
    vendor.deleteTree("Nodeway");
    RegKey nodeway;
    vendor.create("Nodeway", &nodeway);
    size_t i = 0;
    // The loop stops once fewer than five bytes remain; a shorter tail is ignored.
    while (i + 5 <= size) {
      const uint8_t* r = data + i;
      size_t len = r[4] % 40;
      i += 5;
      // Clamps the data length to what is left: with size 10 and r[4] = 39, i is 5 after the
      // header, so len becomes 5.
      if (len > size - i) len = size - i;
      std::string path = Pick(kKeys, r[0]);
      const char* sub = Pick(kSubkeys, r[1]);
      // A subkey is used only below a collection key; for the empty key it is dropped.
      if (*sub && !path.empty()) path += std::string("\\") + sub;
      RegKey key;
      // When the key cannot be created, the record's value is skipped, but its data bytes are
      // still consumed.
      if (nodeway.create(path, &key) == qv::S_OK)
        key.setValue(Pick(kValues, r[2]), kTypes[r[3] % 6],
                     std::string(reinterpret_cast<const char*>(data + i), len));
      i += len;
    }
    tx.commit();
  }
  qv::DriveMap drives = qv::DriveMap::Default("/nonexistent");
  qv::ftn::GatewayConfig first;
  first.load(vendor);
  // The listing is discarded; printing a raw load is exercised only for crashes.
  qv::ftn::FormatConfig(first, drives, true);
  // This first save puts the elements in ID order, so the second and third loads are expected to
  // print the same.
  first.save(vendor);
  qv::ftn::GatewayConfig second;
  second.load(vendor);
  const std::string text = qv::ftn::FormatConfig(second, drives, true);
  second.save(vendor);
  qv::ftn::GatewayConfig third;
  third.load(vendor);
  // Compares the listing after the second load with the one after the third load.
  if (qv::ftn::FormatConfig(third, drives, true) != text) {
    std::fprintf(stderr, "a saved configuration loads differently:\n%s\n---\n%s\n", text.c_str(),
                 qv::ftn::FormatConfig(third, drives, true).c_str());
    abort();
  }
  return 0;
}
