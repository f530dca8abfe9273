/*
 * Files the messages of received packets into store folders. storePacket parses and converts each
 * message, finds its folder through targets_ and findOrCreate, checks its dupe key against keys
 * read once per folder, and saves it through save(), which marks the folder touched. use() opens
 * folders, keeping at most openLimit_ open by syncing and closing the one used least recently, and
 * renewDamaged gives a damaged folder a new file. At the end of a packet each touched folder still
 * open is synced and the SyncGroup finishes; any failure makes clear() drop every cached folder,
 * name and key.
 */
#include "ftn/engine/packet_toss.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ftn/config/mapping_options.h"
#include "ftn/engine/dupe_key_set.h"
#include "ftn/core/ftn_message.h"
#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/text_trim.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace qv::ftn {
namespace {

// Folders the tosser creates are local and may hold subfolders.
constexpr uint32_t kGatewayFolderFlags = client::kFolderLocal | client::kFolderAllowSubfolders;
// Received messages: body present, not read.
constexpr uint32_t kReceivedFlags = client::kMsgDownloaded;

// Only A-Z are lowered, so bytes of code page text are kept; the result keys folder names for
// matching without regard to case.
std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string Route(const PackedMessage& p) {
  char buf[64];
  // For example origNet 5020, origNode 1234, destNet 5020, destNode 42 gives "5020/1234 >>
  // 5020/42"; four 10-digit numbers and the separators fit in 64 bytes.
  std::snprintf(buf, sizeof buf, "%u/%u >> %u/%u", p.origNet, p.origNode, p.destNet, p.destNode);
  return buf;
}

// The progress line of a stored message, with what the reading of its text
// had to say (an unknown character set) after a colon.
std::string MessageLine(const std::string& area, const PackedMessage& p, const FtnMessage& m) {
  std::string line = "-- '" + (area.empty() ? std::string("NETMAIL") : area) + "'  " + Route(p);
  if (!m.warning.empty()) line.append(": ").append(m.warning);
  return line;
}

}  // namespace

// Per-folder state for the pass: lastUse orders eviction, and the keys outlive closing so a
// reopened folder does not reread its index.
struct Tosser::OpenFolder {
  uint32_t id = 0;
  std::unique_ptr<client::Folder> folder;  // null while closed
  uint64_t lastUse = 0;
  // Tells an empty key set apart from one never read.
  bool keysLoaded = false;
  DupeKeySet keys;
};

namespace {

// How many folders a Tosser keeps open: an open folder holds its file and,
// while its group is open, the lock file; the rest of the descriptors are
// left to the store, the packets, the archivers and the host.
size_t OpenFolderLimit() {
  struct rlimit r;
  // When getrlimit fails, 1024 descriptors are assumed.
  rlim_t n = ::getrlimit(RLIMIT_NOFILE, &r) == 0 ? r.rlim_cur : 1024;
  if (n == RLIM_INFINITY || n > 4096) n = 4096;
  // 64 descriptors are kept back and a quarter of the rest goes to folders, at least 4: a limit of
  // 1024 gives (1024-64)/4 = 240, 4096 or unlimited gives 1008, 100 gives 9, 50 gives 4.
  return std::max<size_t>(4, (static_cast<size_t>(n) - std::min<size_t>(n, 64)) / 4);
}

}  // namespace

TossSettings TossSettings::ForTask(const ShemaTask& task) {
  TossSettings s;
  // Without store options the mapping uses defaults; the folder names then stay empty and the
  // flags false.
  const StoreOptions defaults;
  if (const StoreOptions* o = task.store) {
    s.rootFolder = o->rootFolder;
    s.netmailFolder = o->netmailFolder;
    s.allowDups = o->allowDups;
    s.dupsFolder = o->dupsFolder;
    s.makeCc = o->makeCc;
    s.ccFolder = o->ccFolder;
  }
  s.mapping = MappingOptionsFor(task.store ? *task.store : defaults, task.shema, task.shemas);
  return s;
}

std::string AreaFolderName(std::string_view area, const TossSettings& settings) {
  std::string name;
  // When the conversion fails or yields nothing, the area's bytes are used as they are.
  if (Failed(ConvertCodePage(kCodePage866, AnsiCodePage(), area, &name)) || name.empty())
    name.assign(area);
  auto own = [&settings](const std::string& n) {
    std::string key = LowerAscii(n);
    for (const std::string* f : {&settings.rootFolder, &settings.netmailFolder,
                                 &settings.dupsFolder, &settings.ccFolder})
      if (key == LowerAscii(*f)) return true;
    return false;
  };
  while (own(name)) name += " (area)";
  return name;
}

Tosser::Tosser(client::Store* store, ProgressSink* progress)
    : store_(store), progress_(progress), mime_(client::MimeMessage::Create()),
      openLimit_(OpenFolderLimit()) {}

Tosser::~Tosser() = default;

void Tosser::clear() {
  targets_.clear();
  folders_.clear();  // a group still open is synced as the folder closes
  names_.clear();
  // Every OpenFolder was destroyed, so the open count starts again from zero.
  open_ = 0;
}

HRESULT Tosser::findOrCreate(uint32_t parent, const std::string& name, uint32_t* id) {
  auto known = names_.find(parent);
  // A parent's subfolders are read from the store once; later look-ups and folders created here
  // are answered from the cache.
  if (known == names_.end()) {
    std::vector<client::FolderInfo> subs;
    HRESULT hr = store_->subfolders(parent, &subs);
    if (Failed(hr)) return hr;
    known = names_.emplace(parent, std::map<std::string, uint32_t>()).first;
    // emplace keeps the first of two subfolders whose names differ only in case.
    for (const client::FolderInfo& f : subs) known->second.emplace(LowerAscii(f.name), f.id);
  }
  std::string key = LowerAscii(name);
  auto it = known->second.find(key);
  if (it != known->second.end()) {
    *id = it->second;
    return S_OK;
  }
  // The folder is created under the name as given; only the cache key is lowered.
  HRESULT hr = store_->createFolder(parent, name, kGatewayFolderFlags, id);
  if (Failed(hr)) return hr;
  known->second.emplace(key, *id);
  return S_OK;
}

HRESULT Tosser::bindRoot(const std::string& name, uint32_t* id) {
  if (!id) return E_POINTER;
  return findOrCreate(client::kLocalFoldersId, name, id);
}

HRESULT Tosser::folder(uint32_t id, OpenFolder** out) {
  auto it = folders_.find(id);
  if (it == folders_.end()) {
    auto f = std::make_unique<OpenFolder>();
    f->id = id;
    it = folders_.emplace(id, std::move(f)).first;
  }
  HRESULT hr = use(it->second.get());
  if (Failed(hr)) return hr;
  *out = it->second.get();
  return S_OK;
}

HRESULT Tosser::use(OpenFolder* f) {
  // The stamp is taken before the open check, so a folder already open also counts as just used.
  f->lastUse = ++clock_;
  if (f->folder) return S_OK;
  if (open_ >= openLimit_) {
    // Close the folder used least recently; its group is synced first.
    OpenFolder* lru = nullptr;
    for (auto& [id, o] : folders_)
      if (o->folder && (!lru || o->lastUse < lru->lastUse)) lru = o.get();
    if (lru) {
      HRESULT synced = lru->folder->sync();
      // When the sync fails the victim stays open and f is not opened, so the caller's packet
      // fails.
      if (Failed(synced)) return synced;
      lru->folder.reset();
      --open_;
    }
  }
  HRESULT hr = store_->openFolder(f->id, &f->folder);
  if (hr == client::E_NOT_STORE_FILE) hr = renewDamaged(f);
  if (Failed(hr)) return hr;
  ++open_;
  return S_OK;
}

HRESULT Tosser::renewDamaged(OpenFolder* f) {
  // The damaged file stays for 'qv store check'; the folder's messages go
  // to a new file.
  client::FolderInfo info;
  HRESULT hr = store_->folderInfo(f->id, &info);
  std::string fresh;
  // The file is renewed only when the folder's info was read; either failure is returned without
  // an error line.
  if (Succeeded(hr)) hr = store_->renewFolderFile(f->id, info.fileName, &fresh);
  if (Failed(hr)) return hr;
  if (progress_)
    progress_->reportError("Folder '" + info.name + "': its file '" + store_->pathOf(info.fileName) +
                           "' is damaged and is left as it is (see 'qv store check'); its messages go to '" +
                           store_->pathOf(fresh) + "'.");
  return store_->openFolder(f->id, &f->folder);
}

HRESULT Tosser::child(uint32_t parent, const std::string& name, OpenFolder** out) {
  uint32_t id = 0;
  HRESULT hr = findOrCreate(parent, name, &id);
  return Failed(hr) ? hr : folder(id, out);
}

HRESULT Tosser::save(OpenFolder* f, std::unordered_set<OpenFolder*>* touched) {
  uint32_t id = 0;
  HRESULT hr = use(f);
  if (Failed(hr)) return hr;
  touched->insert(f);
  // source_ holds the converted text of the current message, so the same text goes to the target,
  // duplicates or carbon-copy folder.
  return f->folder->saveMessage(std::string_view(source_), kReceivedFlags, &id);
}

HRESULT Tosser::storePacket(const PacketFile& packet, const TossSettings& settings,
                            TossCounts* counts) {
  if (!counts) return E_POINTER;
  *counts = TossCounts();
  // The folder list and every folder file the packet touches are made
  // durable together, in one step at its end.
  SyncGroup durable;
  // A set, so a folder used by many messages is synced once.
  std::unordered_set<OpenFolder*> touched;
  OpenFolder* target = nullptr;
  OpenFolder* dups = nullptr;
  OpenFolder* cc = nullptr;
  const Target* known = nullptr;
  std::string key;
  HRESULT hr = S_OK;

  for (const PackedMessage& packed : packet.messages()) {
    FtnMessage m = FtnMessage::fromPacked(packed);
    m.packetOrigin = packet.origin();
    parseFtnText(&m);
    // A message whose text begins with "AREA:" yet is not echomail had no area name to file it
    // under.
    if (!m.isEchomail() && StartsWithNoCase(m.text, "AREA:")) {
      ++counts->skipped;
      if (progress_) progress_->reportError("Blank area name: message " + Route(packed) + " not stored.");
      continue;
    }
    // With rootId 7, area R50.SYSOP gives "7ER50.SYSOP" and netmail folder "Netmail" gives
    // "7NNetmail".
    key.assign(std::to_string(settings.rootId));
    key.push_back(m.isEchomail() ? 'E' : 'N');  // an area never stands for the netmail folder
    key.append(m.isEchomail() ? m.area : settings.netmailFolder);
    auto it = targets_.find(key);
    if (it == targets_.end()) {
      Target t;
      // The code page conversion and the folder look-up run only for the first message of each
      // key.
      t.areaName = m.isEchomail() ? AreaFolderName(m.area, settings) : std::string();
      hr = child(settings.rootId, m.isEchomail() ? t.areaName : settings.netmailFolder, &t.folder);
      if (Failed(hr)) break;
      it = targets_.emplace(key, std::move(t)).first;
    }
    known = &it->second;
    target = known->folder;
    // Any result but S_OK, a failure included, only skips this message; the packet goes on.
    if (toInternetSource(&m, settings.mapping, mime_.get(), &source_) != S_OK) {
      ++counts->skipped;
      continue;
    }
    // A zero key is never checked, so such messages are always stored in the target.
    if ((!settings.allowDups || settings.keepOnce) && m.dupeKey != 0) {
      if (!target->keysLoaded) {
        std::vector<uint32_t> keys;
        // Reading the index needs the folder open; it happens once per folder per pass.
        hr = use(target);
        if (Succeeded(hr)) hr = target->folder->dupeKeys(&keys);
        if (Failed(hr)) break;
        target->keys.insertAll(keys);
        target->keysLoaded = true;
      }
      // With keepOnce a known key is counted as present and the duplicates folder is not used.
      if (target->keys.contains(m.dupeKey) && settings.keepOnce) {
        ++counts->present;
        continue;
      }
      if (target->keys.contains(m.dupeKey)) {
        if (!dups) hr = child(settings.rootId, settings.dupsFolder, &dups);
        if (Succeeded(hr)) hr = save(dups, &touched);
        // The duplicate's key is already in the set, so nothing is added.
        if (Failed(hr)) break;
        ++counts->duplicates;
        if (progress_) progress_->report(MessageLine(known->areaName, packed, m));
        continue;
      }
    }
    hr = save(target, &touched);
    if (Failed(hr)) break;
    // While the keys are not loaded nothing is added, since the index is read in full when they
    // are first needed.
    if (target->keysLoaded && m.dupeKey != 0) target->keys.insert(m.dupeKey);
    ++counts->stored;
    // A carbon copy is also counted in stored, as its original went to the target.
    if (settings.makeCc && m.isEchomail() && m.toMe) {
      if (!cc) hr = child(settings.rootId, settings.ccFolder, &cc);
      if (Succeeded(hr)) hr = save(cc, &touched);
      if (Failed(hr)) break;
      ++counts->copies;
    }
    if (progress_) progress_->report(MessageLine(known->areaName, packed, m));
  }

  for (OpenFolder* f : touched) {
    if (!f->folder) continue;  // synced as it was closed
    HRESULT synced = f->folder->sync();
    // The first failure is kept, but the remaining folders are still synced.
    if (Failed(synced) && Succeeded(hr)) hr = synced;
  }
  // finish runs even after a failure, so the folders already synced are made durable together.
  if (HRESULT synced = durable.finish(); Failed(synced) && Succeeded(hr)) hr = synced;
  if (Failed(hr)) {
    // targets_ holds raw pointers into folders_, so both are dropped together.
    clear();
    return hr;
  }
  // Three messages all skipped give S_FALSE; an empty packet has all counts zero and gives S_OK.
  if (counts->stored + counts->duplicates + counts->present == 0 && counts->skipped > 0)
    return S_FALSE;
  return S_OK;
}

}  // namespace qv::ftn
