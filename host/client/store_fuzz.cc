// Opens arbitrary bytes as a folder's message file and as the folder list:
// reading, listing, reading every message, saving, compacting, checking and
// repairing must never crash, read outside a buffer or make a file outside the store
// directory; a compacted folder must check sound.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/client/store.h"
#include "host/client/store_test_support.h"
#include "platform/fileio.h"

namespace {

using namespace qv;
using namespace qv::client;
namespace fs = std::filesystem;

// A scratch directory, in memory where the system has a memory file system.
std::string TempRoot() {
  std::string tmpl = fs::is_directory("/dev/shm") ? "/dev/shm/qv-store-fuzz-XXXXXX"
                                                  : "/tmp/qv-store-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// The scratch root, removed at exit (kept alive until then on purpose).
const std::string& Root() {
  static const std::string* root = [] {
    auto* r = new std::string(TempRoot());
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Root(), ec);
    });
    return r;
  }();
  return *root;
}

void AsFolderFile(const std::string& dir, std::string_view bytes) {
  static std::unique_ptr<Store> store = [&] {
    std::unique_ptr<Store> s;
    if (Failed(Store::Open(dir, TestDupeKey, &s))) std::abort();
    return s;
  }();
  uint32_t inbox = 0;
  store->specialFolder(kSpecialInbox, &inbox);
  FolderInfo info;
  store->folderInfo(inbox, &info);
  if (Failed(WriteFileAtomic(store->pathOf(info.fileName), bytes))) return;
  std::unique_ptr<Folder> folder;
  if (Failed(store->openFolder(inbox, &folder))) return;
  std::vector<MessageInfo> rows;
  folder->rows(&rows);
  std::string text;
  for (const auto& r : rows) folder->readMessage(r.id, &text);
  std::vector<uint32_t> keys;
  folder->dupeKeys(&keys);
  std::vector<std::string> report;
  store->check(&report);
  uint32_t id;
  if (Failed(folder->saveMessage(std::string_view("Subject: x\r\n\r\nbody\r\n"), 0, &id)) ||
      Failed(folder->sync()) || Failed(folder->compact()))
    return;
  ::unlink(folder->damagedPath().c_str());  // what compaction kept of this input
  report.clear();
  if (store->check(&report) != S_OK) std::abort();  // compaction leaves a sound file
}

void AsFolderList(const std::string& dir, std::string_view bytes) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (Failed(WriteFileAtomic(dir + "/" + kFolderListFile, bytes))) return;
  std::unique_ptr<Store> store;
  if (Failed(Store::Open(dir, TestDupeKey, &store))) return;
  std::vector<FolderInfo> all;
  store->allFolders(&all);
  for (const auto& f : all) {
    std::unique_ptr<Folder> folder;
    if (Succeeded(store->openFolder(f.id, &folder))) {
      uint32_t n;
      folder->count(&n);
    }
  }
  std::vector<std::string> report;
  store->check(&report);
  report.clear();
  if (Succeeded(store->repair(&report))) {
    // What repair mended stays mended: no folder is left without a parent.
    report.clear();
    Store::Check(dir, &report);
    for (const auto& line : report)
      if (line.find("is orphaned") != std::string::npos) std::abort();
  }
  // Every file made lies directly in the store directory (or its lock
  // directory), nowhere else under the scratch root.
  const fs::path top = fs::path(dir).parent_path();
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    fs::path parent = e.path().parent_path();
    if (e.path() != dir && parent != dir && parent != fs::path(dir) / ".locks") std::abort();
  }
}

}  // namespace

// Durability is not under test here: the disk syncs are skipped so that the
// fuzzer runs thousands of inputs a second instead of dozens.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  AsFolderFile(Root() + "/folder", bytes);
  AsFolderList(Root() + "/list/Store", bytes);
  return 0;
}
