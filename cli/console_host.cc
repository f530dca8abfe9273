#include "cli/console_host.h"

#include <cstdlib>
#include <memory>

#include "cli/command.h"
#include "host/client/query_interface.h"
#include "host/client/store.h"
#include "platform/profile.h"

namespace qv::cli {

HRESULT ConsoleBrowser::QueryInterface(const GUID& iid, void** out) {
  return client::AnswerInterface(this, iid, {&contract::IID_IQVBrowser}, out);
}

uint32_t ConsoleBrowser::Release() {
  uint32_t n = refs_.ReleaseImpl();
  if (n == 0) delete this;
  return n;
}

HRESULT ConsoleBrowser::GetWindow(contract::WindowHandle* window) {
  if (!window) return E_POINTER;
  *window = open_.load() ? reinterpret_cast<contract::WindowHandle>(this) : 0;
  return *window ? S_OK : E_FAIL;
}

ConsoleHost::ConsoleHost()
    : browser_(new ConsoleBrowser),
      nodeway_(host::kNodewayLibrary, host::kPluginFolder, contract::kNodewayCode) {}

ConsoleHost::~ConsoleHost() {
  browser_->close();
  nodeway_.Unload();
  browser_->Release();
}

HRESULT ConsoleHost::gateway(ComPtr<contract::IQVGatewayExt>* out) {
  return nodeway_.Query(contract::IID_IQVGatewayExt, reinterpret_cast<void**>(out->put()));
}

contract::WindowHandle ConsoleHost::window() const {
  contract::WindowHandle w = 0;
  browser_->GetWindow(&w);
  return w;
}

HRESULT LoadStoreMessage(const std::string& folder, const std::string& id,
                         ComPtr<client::MimeMessage>* out, std::string* error) {
  char* end = nullptr;
  unsigned long messageId = std::strtoul(id.c_str(), &end, 10);
  if (id.empty() || *end || messageId == 0 || messageId > 0xFFFFFFFFul) {
    *error = "'" + id + "' is no message id";
    return E_FAIL;
  }
  std::unique_ptr<client::Store> store;
  if (Failed(client::Store::Open(ProfileStoreDir(), &store))) {
    *error = "cannot open the store";
    return E_FAIL;
  }
  uint32_t folderId = 0;
  unsigned long number = std::strtoul(folder.c_str(), &end, 10);
  if (!folder.empty() && !*end && number > 0 && number <= 0xFFFFFFFFul) {
    folderId = static_cast<uint32_t>(number);
  } else {
    std::vector<client::FolderInfo> all;
    store->allFolders(&all);
    int found = 0;
    for (const auto& f : all) {
      if (f.name == folder) {
        folderId = f.id;
        ++found;
      }
    }
    if (found != 1) {
      *error = found ? "more than one folder is called '" + folder + "'; give its id"
                     : "no folder '" + folder + "'";
      return E_FAIL;
    }
  }
  std::unique_ptr<client::Folder> f;
  if (Failed(store->openFolder(folderId, &f))) {
    *error = "cannot open folder '" + folder + "'";
    return E_FAIL;
  }
  if (Failed(f->openMessage(static_cast<uint32_t>(messageId), out))) {
    *error = "no message " + id + " in folder '" + folder + "'";
    return E_FAIL;
  }
  return S_OK;
}

int ParsePluginArgs(const Command& c, const std::vector<std::string>& args, bool allowAnswer,
                    PluginArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--message") {
      if (i + 2 >= args.size()) return Usage(c, "--message needs a folder and a message id");
      std::string error;
      if (Failed(LoadStoreMessage(args[i + 1], args[i + 2], &out->message, &error)))
        return Fail(error);
      i += 2;
    } else if (allowAnswer && args[i] == "--answer") {
      if (i + 1 >= args.size()) return Usage(c, "--answer needs an answer");
      if (!out->answers.empty()) out->answers += ",";
      out->answers += args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      return Usage(c, "unknown option '" + args[i] + "'");
    } else {
      out->rest.push_back(args[i]);
    }
  }
  return 0;
}

void SetPluginAnswers(const std::string& answers) { setenv("QV_ANSWERS", answers.c_str(), 1); }

}  // namespace qv::cli
