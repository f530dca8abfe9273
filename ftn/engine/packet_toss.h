// Storing the messages of received packets in the mail store: echomail
// into a folder per area under the shema's root folder, netmail into the
// netmail folder, duplicates into the duplicates folder and, on request,
// echomail addressed to the user also into the carbon-copy folder.
//
// A Tosser lives for one pass of the receive thread. It keeps the folders
// it used, and for each of them the duplicate keys of its messages (taken
// from the folder's index when the folder is first used, extended with
// every message stored there). The messages of one packet are saved into
// the folders' groups and every folder touched is synced once, at the end
// of the packet: a packet counts as stored only when all its messages are
// on the disk. Only a bounded number of folders stay open (a share of the
// process's descriptor limit); the one used least recently is synced and
// closed to make room, so a packet for thousands of areas is stored under
// an ordinary `ulimit -n`. A folder whose file is damaged blocks only
// itself: it gets a new file and the packet goes on.
//
//   Tosser tosser(store, progress);
//   uint32_t root;
//   tosser.bindRoot("$$FTN$$", &root);
//   tosser.storePacket(packet, settings, &counts);
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ftn/config/gateway_config.h"
#include "ftn/core/packet_file.h"
#include "ftn/core/to_internet.h"
#include "host/client/mime_message.h"
#include "host/client/store.h"
#include "platform/com.h"
#include "platform/status.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// How the messages of one task are stored.
struct TossSettings {
  uint32_t rootId = 0;          // the root folder (bindRoot)
  std::string rootFolder;       // ROOT_FOLDER
  std::string netmailFolder;    // INCOMING_FOLDER
  bool allowDups = false;       // ALLOW_DUPS
  std::string dupsFolder;       // DUPS_FOLDER
  bool makeCc = false;          // MAKE_CC
  std::string ccFolder;         // CC_FOLDER
  MappingOptions mapping;       // the conversion of each message
  // Finishing a send that was cut short: a message whose dupe key its
  // target holds already was filed before and is not stored again (counted
  // as present), whatever ALLOW_DUPS says.
  bool keepOnce = false;

  // The settings of a task: its store options, its shema's account, and
  // the point names of every shema of the configuration (the to-me test).
  static TossSettings ForTask(const ShemaTask& task);
};

// What happened to the messages of one packet.
struct TossCounts {
  size_t stored = 0;      // saved into their area or netmail folder
  size_t duplicates = 0;  // saved into the duplicates folder
  size_t copies = 0;      // also saved into the carbon-copy folder
  size_t skipped = 0;     // not stored: a blank area name, or not converted
  size_t present = 0;     // already in their target (keepOnce), not stored again
};

// The folder name of an echo area under the root: the area (code page 866)
// in the ANSI code page. An area whose name is that of one of the
// gateway's own folders (the root, netmail, duplicates or carbon-copy
// folder; letter case ignored, as folders are found) gets " (area)" added,
// so that no area is ever filed into one of them.
std::string AreaFolderName(std::string_view area, const TossSettings& settings);

class Tosser {
 public:
  // Lines "-- 'AREA'  1/2 >> 3/4" go to `progress` (may be null).
  Tosser(client::Store* store, ProgressSink* progress);
  ~Tosser();
  Tosser(const Tosser&) = delete;
  Tosser& operator=(const Tosser&) = delete;

  // Finds the subfolder of Local Folders named `name` (without regard to
  // case) or creates it. S_OK with its id; the store's failure otherwise.
  HRESULT bindRoot(const std::string& name, uint32_t* id);

  // Stores every message of a loaded packet, in packet order. For each:
  // a message whose AREA line names no area is skipped with the error line
  // "Blank area name: message n/f >> n/f not stored."; the target folder
  // (AreaFolderName or the netmail folder under the root, found without
  // regard to case or created) is opened when its name differs from the
  // previous message's; the message is converted (a conversion
  // failure skips it); unless duplicates are allowed, a non-zero dupe key
  // already in the target's keys sends it to the duplicates folder (with
  // keepOnce it is counted as present and stored nowhere);
  // otherwise it is saved into the target (its key added) and, with MAKE_CC,
  // echomail to the user also into the carbon-copy folder; then the line
  // "-- '<area>'  n/f >> n/f" ("'NETMAIL'" for netmail), followed by ": "
  // and the reader's warning when the message had one (a CHRS that names
  // no known character set: the text is read as CP866). At the end the
  // folder list and every folder file touched, new ones included, are made
  // durable together in one sync step (a SyncGroup).
  // S_OK when every message was stored or skipped and at least one was
  // stored or present (or the packet is empty); S_FALSE when there were
  // messages and none was stored; the failure of opening a folder (which
  // ends the packet; a damaged file is no failure, see use()), of a save or
  // of a sync. After a failure the Tosser forgets its open
  // folders and keys, so that nothing it did not sync is taken for stored.
  HRESULT storePacket(const PacketFile& packet, const TossSettings& settings, TossCounts* counts);

  // Forgets the open folders and the duplicate keys (for a new pass).
  void clear();

 private:
  struct OpenFolder;
  HRESULT findOrCreate(uint32_t parent, const std::string& name, uint32_t* id);
  HRESULT folder(uint32_t id, OpenFolder** out);
  // Opens f when it is closed, first closing the folder used least recently
  // (its group synced) when openLimit_ folders are open. A folder whose file
  // is damaged gets a new file (renewDamaged), with an error line naming
  // the folder and both files.
  HRESULT use(OpenFolder* f);
  HRESULT renewDamaged(OpenFolder* f);
  HRESULT child(uint32_t parent, const std::string& name, OpenFolder** out);
  HRESULT save(OpenFolder* f, std::unordered_set<OpenFolder*>* touched);

  client::Store* store_;
  ProgressSink* progress_;
  ComPtr<client::MimeMessage> mime_;
  std::string source_;  // the text of the message being saved
  // Subfolders by parent, names in lower case → id.
  std::map<uint32_t, std::map<std::string, uint32_t>> names_;
  // Every folder used in the pass with its duplicate keys; at most
  // openLimit_ of them open at a time (the others closed, their keys kept).
  std::map<uint32_t, std::unique_ptr<OpenFolder>> folders_;
  size_t open_ = 0, openLimit_;
  uint64_t clock_ = 0;
  // The target folder of each area met, with the area's folder name ("" for
  // netmail), keyed by the root's id, "E" and the area as packed, or "N" and
  // the netmail folder's name: spares the code page conversion and the name
  // look-up for every message.
  struct Target {
    OpenFolder* folder = nullptr;
    std::string areaName;
  };
  std::unordered_map<std::string, Target> targets_;
};

}  // namespace qv::ftn
