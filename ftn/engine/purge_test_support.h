// For the purger's tests only: a store in a scratch directory holding the
// gateway's folders, messages of a given age and flags, and a configuration
// whose shemas name root folders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ftn/core/dupe_key.h"
#include "ftn/config/gateway_config.h"
#include "host/client/store.h"
#include "platform/filetime.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn::testing {

// The "current time" of the tests, in Unix seconds.
constexpr int64_t kNow = 1700000000;
constexpr int kHour = 3600;
constexpr int kDay = 86400;

// The read flag of a message the user has seen.
constexpr uint32_t kRead = client::kMsgRead;

class PurgeStore {
 public:
  PurgeStore() { EXPECT_EQ(client::Store::Open(dir(), ftn::StoredDupeKey, &store_), S_OK); }

  std::string dir() const { return scratch_.path() + "/Store"; }
  client::Store* store() { return store_.get(); }

  // Creates a folder (parent 1 is Local Folders).
  uint32_t folder(uint32_t parent, const std::string& name) {
    uint32_t id = 0;
    EXPECT_EQ(store_->createFolder(parent, name, client::kFolderLocal, &id), S_OK) << name;
    return id;
  }
  // Saves a message sent `ageSeconds` before kNow; its subject is `subject`.
  uint32_t add(uint32_t folderId, const std::string& subject, int64_t ageSeconds, uint32_t flags,
               size_t bodyBytes = 40) {
    std::unique_ptr<client::Folder> f;
    EXPECT_EQ(store_->openFolder(folderId, &f), S_OK);
    std::string text = "From: Someone <p1.f2.n5020.z2@fidonet.example>\r\nSubject: " + subject +
                       "\r\n\r\n" + std::string(bodyBytes, 'x') + "\r\n";
    uint32_t id = 0;
    int64_t sent = FileTimeFromUnix(kNow - ageSeconds);
    EXPECT_EQ(f->saveMessageAs(text, flags, sent, sent, &id), S_OK);
    EXPECT_EQ(f->sync(), S_OK);
    return id;
  }
  // The subjects of a folder's messages in store order; {"<no folder>"}
  // when it cannot be opened.
  std::vector<std::string> subjects(uint32_t folderId) {
    std::unique_ptr<client::Folder> f;
    if (Failed(store_->openFolder(folderId, &f))) return {"<no folder>"};
    std::vector<client::MessageInfo> rows;
    f->rows(&rows);
    std::vector<std::string> out;
    for (const auto& r : rows) {
      std::string text;
      f->readMessage(r.id, &text);
      size_t at = text.find("Subject: ");
      out.push_back(at == std::string::npos ? "?" : text.substr(at + 9, text.find('\r', at) - at - 9));
    }
    return out;
  }
  bool exists(uint32_t folderId) {
    client::FolderInfo info;
    return Succeeded(store_->folderInfo(folderId, &info));
  }
  uint32_t trash() {
    uint32_t id = 0;
    store_->specialFolder(client::kSpecialDeletedItems, &id);
    return id;
  }
  std::string fileOf(uint32_t folderId) {
    client::FolderInfo info;
    store_->folderInfo(folderId, &info);
    return store_->pathOf(info.fileName);
  }

 private:
  ScratchDir scratch_;
  std::unique_ptr<client::Store> store_;
};

// A configuration with one store options element per root folder, one shema
// using each, and the given purger options (none when rules is null).
inline std::unique_ptr<GatewayConfig> ConfigWith(const PurgerOptions* rules,
                                                 const std::vector<std::string>& roots) {
  auto cfg = std::make_unique<GatewayConfig>();
  if (rules) {
    PurgerOptions& p = cfg->purgers.addNew();
    uint32_t id = p.id;
    p = *rules;
    p.id = id;
  }
  for (const std::string& root : roots) {
    StoreOptions& s = cfg->stores.addNew();
    s.rootFolder = root;
    Shema& sh = cfg->shemas.addNew();
    sh.name = "Link to " + root;
    sh.storeId = s.id;
  }
  return cfg;
}

}  // namespace qv::ftn::testing
