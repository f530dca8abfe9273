// PluginLibrary: the host's record of one plug-in library that it knows by
// file name ("NODEWAY.DLL"), loads on first need from a sub-folder of its own
// folder and keeps loaded until Unload. Every use of the plug-in goes through
// Create or Query and releases what it got before returning; the library
// itself is loaded once.
//
// A library known as "NODEWAY.DLL" is the file in the sub-folder whose name,
// compared without regard to case, is "NODEWAY" + ".so".
//
//   PluginLibrary nodeway("NODEWAY.DLL", "Exts", contract::kNodewayCode);
//   ComPtr<contract::IQVGatewayExt> gw;
//   if (nodeway.Query(contract::IID_IQVGatewayExt, (void**)gw.put()) == S_OK) ...
//
// Used on the client's user-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "contract/extension.h"
#include "platform/com.h"

namespace qv::host {

// The file names of the plug-in libraries the host knows, and the sub-folder
// they lie in.
inline constexpr char kNodewayLibrary[] = "NODEWAY.DLL";
inline constexpr char kStorewrightLibrary[] = "STOREWRIGHT.DLL";
inline constexpr char kMailwatchLibrary[] = "MAILWATCH.DLL";
inline constexpr char kHopperLibrary[] = "HOPPER.DLL";
inline constexpr char kPluginFolder[] = "Exts";

// The file of the module (program or shared library) that holds the host's
// code, and its directory.
std::string HostModulePath();
std::string HostModuleDir();

class PluginLibrary {
 public:
  // `hostDir` is the folder the sub-folder lies in; empty: HostModuleDir().
  PluginLibrary(std::string fileName, std::string subFolder, int32_t code,
                std::string hostDir = {});
  // Unloads the library.
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // The native path of the library file: the host folder, the sub-folder,
  // and the file named as the record's base name + ".so" without regard to
  // case (the lower-case name when no such file exists).
  std::string libraryPath() const;

  // Loads the library and finds its export; true when both succeeded (at
  // once when loaded already).
  bool Load();
  // Loads the library, calls its export and checks the plug-in code. The
  // object with one reference owned by the caller, or null when the library
  // or its export is missing, or the export or CheckCode answered a failure
  // (S_FALSE from CheckCode is accepted).
  contract::IQVExtention* Create();
  // Create, then QueryInterface(iid, out) on the object and its release.
  // E_POINTER for a null out, E_FAIL when Create gave null, else the query's
  // status. *out is null unless S_OK.
  HRESULT Query(const GUID& iid, void** out);
  // Frees the library when this record loaded it; the next use loads it
  // again (a library built to stay in the process, as the gateway's is, is
  // found again with its state). Every object obtained from it must be
  // released first.
  void Unload();

  bool loaded() const { return loaded_; }
  const std::string& fileName() const { return fileName_; }
  int32_t code() const { return code_; }
  // How many times the library was actually opened (tests, diagnostics).
  int loadCount() const { return loadCount_; }

 private:
  std::string fileName_;
  std::string subFolder_;
  std::string hostDir_;
  int32_t code_;
  void* module_ = nullptr;
  bool freeOnUnload_ = false;
  bool loaded_ = false;
  int loadCount_ = 0;
  contract::CoCreateFLExtentionFn create_ = nullptr;
};

}  // namespace qv::host
