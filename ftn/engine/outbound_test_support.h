// For tests only: a throwaway profile with one shema saved in its registry
// (the point Ivan Petrov 2:5020/1234.5 under the boss 2:5020/1234, packet
// password "secret"), its directories and store below a short scratch
// directory, and the outbound context over a recording port.
#pragma once

#include <dirent.h>
#include <gmime/gmime.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ftn/core/dupe_key.h"
#include "ftn/config/gateway_config.h"
#include "ftn/config/test_profile.h"
#include "ftn/engine/outbound.h"
#include "host/client/account_manager.h"
#include "host/client/mime_message.h"
#include "host/client/store.h"
#include "platform/profile.h"
#include "platform/test_scratch_dir.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// One message as the user writes it in the mail client.
struct Draft {
  std::string from = "\"Ivan Petrov\" <Ivan_Petrov@p5.f1234.n5020.z2.fidonet.org>";
  std::string to = "\"Sergey Sidorov\" <Sergey_Sidorov@f42.n5020.z2.fidonet.org>";
  std::string area;  // echomail when set
  std::string subject = "Hello";
  std::string msgid = "<UNDER CONSTRUCTION>";
  std::string extra;  // further header lines, each ended by CR LF
  // The MIME header lines: what the gateway's compose writes.
  std::string mimeHeaders =
      "Content-Type: text/plain; charset=\"koi8-r\"\r\nContent-Transfer-Encoding: 8bit\r\n";
  std::string body = "Hello, Sergey!\r\n";

  std::string text() const {
    std::string t;
    if (!from.empty()) t += "From: " + from + "\r\n";
    t += "To: " + to + "\r\n";
    t += "Subject: " + subject + "\r\n";
    if (!area.empty()) t += "X-FTN-AREA: " + area + "\r\n";
    t += "X-FTN-MSGID: " + msgid + "\r\n" + extra;
    return t + mimeHeaders + "\r\n" + body;
  }
  ComPtr<client::MimeMessage> mime() const {
    ComPtr<client::MimeMessage> m = client::MimeMessage::Create();
    m->Load(text());
    return m;
  }
};

class OutboundFixture {
 public:
  OutboundFixture() {
    g_mime_init();  // once per process is enough; later calls only count
    ProfileInfo info;
    InitProfile({}, &info);
    client::AccountManager::Create(nullptr, &accounts);
    paths = &cfg.paths.add(MakeDefaultPathsArray());
    paths->incoming = root / "in";
    paths->temp = root / "temp";
    paths->saveReceived = root / "good";
    paths->bad = root / "bad";
    paths->outgoing = root / "out";
    storeOptions = &cfg.stores.add(MakeDefaultStoreOptions());
    shema = &cfg.shemas.addNew();
    shema->name = "Point 5";
    shema->isDefault = 1;
    shema->password = "secret";
    shema->point.setFromFtn("Ivan Petrov", "2:5020/1234.5", "fidonet.org");
    shema->boss.setFromFtn("Boss Node", "2:5020/1234", "fidonet.org");
    shema->pathsId = paths->id;
    shema->storeId = storeOptions->id;
    save();
    client::Store::Open(root / "store", ftn::StoredDupeKey, &store);
    ctx.ui = &ui;
    ctx.store = store.get();
    ctx.accounts = accounts.get();
    ctx.drives = DriveMap::Default(profile.dir());
    ctx.openSetup = [this] { ++setupOpened; };
    ctx.clock = [this] { return now; };
    ctx.workDirWaitMs = 0;
  }

  // Writes the configuration as it is now into the profile's registry.
  void save() { cfg.save(); }

  HRESULT send(const Draft& d, SendReport* report = nullptr) {
    return sendMessage(ctx, d.mime().get(), report);
  }

  // The messages of folder "$$FTN$$/<name>" (empty when there is none).
  std::vector<std::string> folderMessages(const std::string& name) {
    std::vector<std::string> out;
    uint32_t rootId = 0, id = 0;
    if (store->findFolder(client::kLocalFoldersId, "$$FTN$$", &rootId) != S_OK ||
        store->findFolder(rootId, name, &id) != S_OK)
      return out;
    std::unique_ptr<client::Folder> f;
    std::vector<client::MessageInfo> rows;
    if (Failed(store->openFolder(id, &f)) || Failed(f->rows(&rows))) return out;
    for (const auto& r : rows) {
      std::string text;
      f->readMessage(r.id, &text);
      out.push_back(text);
    }
    return out;
  }

  // The names in a directory below the scratch root, sorted.
  std::vector<std::string> files(const std::string& dir) const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir((root / dir).c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempProfile profile;
  ScratchDir root;
  ComPtr<client::AccountManager> accounts;
  GatewayConfig cfg;
  Shema* shema = nullptr;
  PathsArray* paths = nullptr;
  StoreOptions* storeOptions = nullptr;
  std::unique_ptr<client::Store> store;
  RecordingPort ui;
  OutboundContext ctx;
  int setupOpened = 0;
  std::time_t now = 1765560000;  // 2025-12-12 17:20:00 UTC
};

}  // namespace qv::ftn
