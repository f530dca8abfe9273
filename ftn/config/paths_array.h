// PathsArray: the directories a shema receives into and sends from, and what
// is kept of received files. Paths are settings ("c:\$Nodeway\Inbound"),
// converted to native paths only where files are touched.
#pragma once

#include <memory>
#include <string>

#include "ftn/config/config_item.h"

namespace qv::ftn {

struct PathsArray : ConfigItem {
  std::string incoming = "c:\\$Nodeway\\Inbound";                // DIR_INCOMING
  std::string temp = "c:\\$Nodeway\\Temp";                       // DIR_TEMP
  std::string saveReceived = "c:\\$Nodeway\\Inbound\\GoodPacks";  // DIR_SAVE_RECEIVED
  std::string bad = "c:\\$Nodeway\\Inbound\\BadPacks";           // DIR_BAD
  std::string outgoing = "c:\\$Nodeway\\Outbound";               // DIR_OUTGOING
  bool notCleanInbound = false;     // NOT_CLEAN_INBOUND
  bool notCleanTemp = false;        // NOT_CLEAN_TEMP
  bool saveReceivedFiles = false;   // SAVE_RECEIVED
  bool saveDecompressed = false;    // SAVE_RECEIVED_DECOMP

  PathsArray() { name = "New paths array"; }
  Collection collection() const override { return Collection::kDirs; }
  void visitValues(ValueVisitor& v) override;

  // The five directories in the order the paths page lists them, with their
  // value names.
  struct Dir {
    const char* valueName;
    std::string* path;
  };
  static constexpr int kDirCount = 5;
  void dirs(Dir out[kDirCount]);
};

// The built-in "Default" paths array, with a fresh ID.
std::unique_ptr<PathsArray> MakeDefaultPathsArray();

}  // namespace qv::ftn
