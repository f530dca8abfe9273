// StoreOptions: where a shema's messages go in the mail store (the root
// folder and its netmail, duplicates and carbon-copy children) and how
// received messages are shaped.
#pragma once

#include <memory>
#include <string>

#include "ftn/config/config_item.h"

namespace qv::ftn {

struct StoreOptions : ConfigItem {
  std::string rootFolder = "$$FTN$$";            // ROOT_FOLDER
  bool local = true;                             // LOCAL: root is a child of Local Folders
  std::string netmailFolder = "$$Netmail$$";     // INCOMING_FOLDER
  bool allowDups = false;                        // ALLOW_DUPS
  std::string dupsFolder = "$$Duplicates$$";     // DUPS_FOLDER
  bool makeCc = false;                           // MAKE_CC
  std::string ccFolder = "$$Echomail to Me$$";   // CC_FOLDER
  bool includeFtnSource = false;                 // INCLUDE_FTN_SOURCE
  bool ftnTear = false;                          // FTN_TEAR
  bool linkByMsgid = false;                      // LINK_BY_MSGID
  bool removeDupFtnRfc = false;                  // REMOVE_DUP_FTN_RFC
  bool removeSeenBy = false;                     // REMOVE_SEENBY
  bool removeFtnPath = false;                    // REMOVE_FTN_PATH

  StoreOptions() { name = "Default"; }
  Collection collection() const override { return Collection::kStore; }
  void visitValues(ValueVisitor& v) override;
};

// The built-in "Default" store options, with a fresh ID.
std::unique_ptr<StoreOptions> MakeDefaultStoreOptions();

}  // namespace qv::ftn
