// Figures of the registry: building a large hive in one transaction, single
// changes (each one an atomic, fsynced rewrite), reads of an unchanged hive,
// reading a hive again after another writer changed it, and exporting it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main() {
  using namespace qv;
  char tmpl[] = "/tmp/qv-registry-bench-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  auto reg = Registry::InDirectory(dir);
  RegKey root = reg->root(RegHive::kCurrentUser), k;
  constexpr int kKeys = 2000, kValues = 10;

  auto t = Clock::now();
  {
    RegTransaction tx(root);
    for (int i = 0; i < kKeys; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Identities\\{ID}\\Software\\Corvix\\List\\%08X", i);
      root.create(name, &k);
      for (int v = 0; v < kValues; ++v) k.setString("VALUE_" + std::to_string(v), "some text value");
    }
    tx.commit();
  }
  std::printf("build %d keys x %d values in one transaction: %.3f s, hive file %ju bytes\n", kKeys,
              kValues, Seconds(t),
              static_cast<uintmax_t>(std::filesystem::file_size(reg->hivePath(RegHive::kCurrentUser))));

  root.open("Identities\\{ID}\\Software\\Corvix\\List\\00000010", KEY_ALL_ACCESS, &k);
  constexpr int kWrites = 20;
  t = Clock::now();
  for (int i = 0; i < kWrites; ++i) k.setDword("counter", static_cast<uint32_t>(i));
  std::printf("single change (whole hive rewritten and fsynced): %.2f ms each\n",
              Seconds(t) * 1000 / kWrites);

  constexpr int kReads = 200000;
  std::string s;
  t = Clock::now();
  for (int i = 0; i < kReads; ++i) k.queryString("VALUE_5", &s);
  std::printf("read of an unchanged hive: %.2f us each\n", Seconds(t) * 1e6 / kReads);

  // Another writer: a fresh registry object would share ours, so the file is
  // touched from outside by rewriting it with the same bytes.
  constexpr int kReloads = 5;
  double reload = 0;
  for (int i = 0; i < kReloads; ++i) {
    std::filesystem::copy_file(reg->hivePath(RegHive::kCurrentUser), dir + "/copy",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(dir + "/copy", reg->hivePath(RegHive::kCurrentUser));
    t = Clock::now();
    k.queryString("VALUE_5", &s);
    reload += Seconds(t);
  }
  std::printf("first read after another process wrote (reads the hive again): %.1f ms\n",
              reload * 1000 / kReloads);

  std::u16string text;
  t = Clock::now();
  reg->exportText(root, &text);
  std::printf("export of the whole hive: %.1f ms (%zu characters)\n", Seconds(t) * 1000,
              text.size());
  std::filesystem::remove_all(dir);
  return 0;
}
