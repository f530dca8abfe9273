/*
 * Finds, opens and keeps one plug-in shared library, then makes objects through its
 * CoCreateFLExtention export. libraryPath builds the path from the host module's folder, and Load
 * opens the file and looks up the export once. Create calls the export and checks the plug-in
 * code, and Query narrows that object to the requested interface. Unload closes only a module that
 * this record opened.
 */
#include "host/plugin_library.h"

#include <dlfcn.h>

#include <cctype>

#include <utility>

#include "platform/paths.h"

namespace qv::host {

namespace {
// Its address lies in the host's own module, which dladdr then names.
void HostAnchor() {}
}  // namespace

std::string HostModulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&HostAnchor), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

std::string HostModuleDir() { return DirName(HostModulePath()); }

PluginLibrary::PluginLibrary(std::string fileName, std::string subFolder, int32_t code,
                             std::string hostDir)
    : fileName_(std::move(fileName)),
      subFolder_(std::move(subFolder)),
      hostDir_(std::move(hostDir)),
      code_(code) {}

PluginLibrary::~PluginLibrary() { Unload(); }

std::string PluginLibrary::libraryPath() const {
  std::string dir = hostDir_.empty() ? HostModuleDir() : hostDir_;
  if (!subFolder_.empty()) dir = JoinPath(dir, subFolder_);
  std::string name = WithoutExtension(fileName_) + ".so";
  std::string found;
  // For example, FAKEPLUG.DLL becomes FAKEPLUG.so and matches FakePlug.so on disk; with no match,
  // the lower-case fakeplug.so is returned.
  if (FindFileNoCase(dir, name, &found) == S_OK) return JoinPath(dir, found);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return JoinPath(dir, name);
}

bool PluginLibrary::Load() {
  if (loaded_) return true;
  // After a failed export lookup, module_ stays open, so a retry only repeats dlsym and does not
  // raise loadCount_ again.
  if (!module_) {
    module_ = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) return false;
    freeOnUnload_ = true;
    ++loadCount_;
  }
  create_ = reinterpret_cast<contract::CoCreateFLExtentionFn>(
      dlsym(module_, contract::kCoCreateFLExtention));
  if (!create_) return false;
  loaded_ = true;
  return true;
}

contract::IQVExtention* PluginLibrary::Create() {
  if (!Load()) return nullptr;
  void* raw = nullptr;
  if (Failed(create_(&raw)) || !raw) return nullptr;
  auto* ext = static_cast<contract::IQVExtention*>(raw);
  // Failed lets S_FALSE through; a rejected object loses its only reference here.
  if (Failed(ext->CheckCode(code_))) {
    ext->Release();
    return nullptr;
  }
  return ext;
}

HRESULT PluginLibrary::Query(const GUID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  contract::IQVExtention* ext = Create();
  if (!ext) return E_FAIL;
  HRESULT hr = ext->QueryInterface(iid, out);
  // The base reference is dropped here; on S_OK the queried interface holds a reference of its
  // own.
  ext->Release();
  if (hr != S_OK) *out = nullptr;
  return hr;
}

void PluginLibrary::Unload() {
  if (module_ && freeOnUnload_) dlclose(module_);
  module_ = nullptr;
  freeOnUnload_ = false;
  loaded_ = false;
  create_ = nullptr;
}

}  // namespace qv::host
