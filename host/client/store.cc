/*
 * Keeps a mail store in a directory: one folder-list file plus one message file per folder, each a
 * file of appended records read through RecordFile. Folder::Index and Store::List are the
 * RecordFile sinks that rebuild the in-memory view (messages sorted by id, folders by id) whenever
 * records are read. Changes follow the same pattern: beginWrite, appendRecord, then commit, with
 * the in-memory view updated only after the append succeeds. Deleting a message or folder appends
 * a delete record; compact rewrites a message file without dead or damaged messages. Check only
 * reports damage, while repair restores the root folder, rehomes orphans and attaches message
 * files that no folder names.
 */
#include "host/client/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "host/client/header_scan.h"
#include "host/client/store_names.h"
#include "platform/crc32.h"
#include "platform/directories.h"
#include "platform/errno_status.h"
#include "platform/filetime.h"

namespace qv::client {

namespace sf = store_format;

namespace {

// One message as the index sees it: offset and length locate the body in the message file, bodyCrc
// is compared when the body is read back, and dead marks an entry for removal by Index::sweep.
struct Entry {
  uint32_t id = 0;
  uint32_t flags = 0;
  int64_t sent = 0;
  int64_t received = 0;
  uint32_t dupeKey = 0;
  uint32_t bodyCrc = 0;
  uint64_t offset = 0;  // of the body (the message text)
  uint32_t length = 0;
  bool dead = false;
};

// Field order here must match the reads in Index::apply for kMessage, which also rejects the
// record unless every field is present.
std::string MessageMeta(uint32_t id, uint32_t flags, int64_t sent, int64_t received,
                        uint32_t dupeKey) {
  std::string m;
  sf::PutU32(&m, id);
  sf::PutU32(&m, flags);
  sf::PutU64(&m, static_cast<uint64_t>(sent));
  sf::PutU64(&m, static_cast<uint64_t>(received));
  sf::PutU32(&m, dupeKey);
  return m;
}

// A count followed by that many ids, the layout read back for kDelete and kFolderDelete; readers
// stop at the count or when the meta runs out.
std::string IdListMeta(const std::vector<uint32_t>& ids) {
  std::string m;
  sf::PutU32(&m, static_cast<uint32_t>(ids.size()));
  for (uint32_t id : ids) sf::PutU32(&m, id);
  return m;
}

// Written first into rewritten files, because once deleted messages or folders are gone their ids
// no longer raise nextId; apply takes the max, so a used id is not handed out again.
std::string NextIdMeta(uint32_t next) {
  std::string m;
  sf::PutU32(&m, next);
  return m;
}

// Reads a whole store file through, bodies included, feeds its records to
// `sink` (may be null) and reports its damage. A file whose header is
// damaged is read all the same (its records from where they would start);
// *headerGood (may be null) tells whether the header was right.
int CheckFile(const std::string& path, const std::string& label, const GUID& cls,
              RecordFile::Sink* sink, std::vector<std::string>* report, bool* headerGood = nullptr) {
  // Cleared first so that every early return reports the header as not good.
  if (headerGood) *headerGood = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report->push_back(label + ": cannot be opened");
    return 1;
  }
  struct stat st;
  ::fstat(fd, &st);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // Only as many bytes as the file has are read, so a file shorter than a header compares just its
  // existing prefix below.
  std::string head(static_cast<size_t>(std::min<uint64_t>(size, sf::kFileHeaderSize)), '\0');
  int problems = 0;
  if (!S_ISREG(st.st_mode)) {
    report->push_back(label + ": not a regular file");
    problems = 1;
  } else if (Failed(ReadAllAt(fd, head.data(), head.size(), 0))) {
    report->push_back(label + ": cannot be read");
    problems = 1;
  } else if (size < sf::kFileHeaderSize) {
    // A short file whose bytes all match the start of a correct header was cut while its header
    // was being written; any other short file is of a different kind.
    if (sf::EncodeFileHeader(cls).compare(0, head.size(), head) == 0)
      report->push_back(label + ": cut inside its header (" + std::to_string(size) +
                        " bytes); read as empty");
    else
      report->push_back(label + ": not a store file of its kind");
    problems = 1;
  } else {
    bool good = sf::CheckFileHeader(head, cls);
    if (headerGood) *headerGood = good;
    if (!good) {
      report->push_back(label + ": not a store file of its kind (bad header)");
      problems = 1;
    }
    // The sink is reset so that a scan starting over does not add to state from an earlier read.
    if (sink) sink->reset();
    RecordScanner scanner(fd, sf::kFileHeaderSize, size, true);
    RecordInfo r;
    while (scanner.next(&r))
      if (sink) sink->apply(r);
    // Each damaged stretch counts as one problem; the return value is the total, so 0 means the
    // file read clean.
    for (const Damage& d : scanner.damage()) {
      report->push_back(label + (d.tail ? ": torn tail dropped: " : ": damaged record skipped: ") +
                        std::to_string(d.length) + " bytes at offset " +
                        std::to_string(d.offset) + " (" + d.what + ")");
      ++problems;
    }
  }
  ::close(fd);
  return problems;
}

// The regular files of a directory whose names a store file may have, in
// name order.
std::vector<std::string> StoreFilesIn(const std::string& dir) {
  // An unreadable directory yields an empty list; symbolic links are not followed and are skipped,
  // and the sort keeps check and repair reports in the same order.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* ent = ::readdir(d)) {
      struct stat st;
      if (!IsStoreFileName(ent->d_name) ||
          ::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
      names.push_back(ent->d_name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Linear scan; whether two names count as the same is left to SameFileName.
bool NamedBy(const std::map<uint32_t, FolderInfo>& folders, const std::string& file) {
  for (const auto& [id, f] : folders)
    if (SameFileName(f.fileName, file)) return true;
  return false;
}

// Field order must match the reads in List::apply for kFolder.
std::string FolderMeta(const FolderInfo& f) {
  std::string meta;
  sf::PutU32(&meta, f.id);
  sf::PutU32(&meta, f.parent);
  sf::PutU32(&meta, f.flags);
  sf::PutU32(&meta, f.special);
  sf::PutBytes(&meta, f.name);
  sf::PutBytes(&meta, f.fileName);
  return meta;
}

}  // namespace

// ---------------------------------------------------------------------------
// Folder

class Folder::Index : public RecordFile::Sink {
 public:
  // Kept sorted by ascending id; add keeps that order and find relies on it.
  std::vector<Entry> entries;
  // One past the highest id seen, or a larger value from a kNextId record; only reset lowers it.
  uint32_t nextId = 1;

  void reset() override {
    entries.clear();
    nextId = 1;
  }

  // Malformed records and those with id 0 are ignored rather than failing the read, so one bad
  // record does not hide the rest of the file.
  void apply(const RecordInfo& r) override {
    sf::MetaReader m(r.meta);
    switch (r.type) {
      case sf::kMessage: {
        Entry e;
        uint64_t sent = 0, received = 0;
        if (!m.u32(&e.id) || !m.u32(&e.flags) || !m.u64(&sent) || !m.u64(&received) ||
            !m.u32(&e.dupeKey) || e.id == 0)
          return;
        e.sent = static_cast<int64_t>(sent);
        e.received = static_cast<int64_t>(received);
        e.bodyCrc = r.bodyCrc;
        e.offset = r.bodyOffset;
        e.length = r.bodyLength;
        add(e);
        break;
      }
      case sf::kDelete: {
        uint32_t n = 0, id = 0;
        if (!m.u32(&n)) return;
        bool any = false;
        // The loop stops at the count or when the meta runs short, so a truncated list still
        // applies the ids it holds.
        for (uint32_t i = 0; i < n && m.u32(&id); ++i) {
          if (Entry* e = find(id)) e->dead = any = true;
        }
        // Marking first and sweeping once removes every listed id in one pass over entries; a
        // delete naming no known id costs no sweep.
        if (any) sweep();
        break;
      }
      case sf::kSetFlags: {
        uint32_t n = 0, id = 0, flags = 0;
        if (!m.u32(&n)) return;
        for (uint32_t i = 0; i < n && m.u32(&id) && m.u32(&flags); ++i)
          if (Entry* e = find(id)) e->flags = flags;
        break;
      }
      case sf::kNextId: {
        uint32_t next = 0;
        // max lets a kNextId record raise nextId but never lower it below ids already seen.
        if (m.u32(&next)) nextId = std::max(nextId, next);
        break;
      }
      default:
        break;  // records of later versions are passed over
    }
  }

  // Ids handed out from nextId arrive in increasing order, so the common case is a push_back;
  // otherwise a binary search either replaces an entry with the same id or inserts in order, e.g.
  // ids 1,3,5 plus 4 give 1,3,4,5, while adding 3 again replaces the old 3.
  void add(const Entry& e) {
    nextId = std::max(nextId, e.id + 1);
    if (entries.empty() || e.id > entries.back().id) {
      entries.push_back(e);
      return;
    }
    auto it = std::lower_bound(entries.begin(), entries.end(), e.id,
                               [](const Entry& a, uint32_t id) { return a.id < id; });
    if (it != entries.end() && it->id == e.id) *it = e;
    else entries.insert(it, e);
  }

  // The pointer returned points into the entries vector and is invalidated by any later add or
  // sweep.
  Entry* find(uint32_t id) {
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const Entry& a, uint32_t v) { return a.id < v; });
    return it != entries.end() && it->id == id ? &*it : nullptr;
  }

  // remove_if keeps the survivors in order, so entries stay sorted.
  void sweep() {
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.dead; }),
                  entries.end());
  }
};

// file_ is handed index_.get() as its sink, so index_ must already be built when file_ is.
Folder::Folder(Store* store, uint32_t id, const std::string& path, const std::string& lockPath)
    : store_(store), id_(id), index_(std::make_unique<Index>()),
      file_(std::make_unique<RecordFile>(path, lockPath, sf::MessageFileClass(), index_.get())) {}

// Commits whatever writes are still open; the result is dropped because a destructor cannot return
// it.
Folder::~Folder() { sync(); }

HRESULT Folder::openFile() { return file_->open(); }

// sent defaults to the receive time and is replaced by the Date header only when one is found and
// ParseMailDate sets it.
HRESULT Folder::saveMessage(std::string_view source, uint32_t flags, uint32_t* id) {
  int64_t received = FileTimeNow();
  int64_t sent = received;
  std::string date;
  if (FindRawHeader(source, "Date", &date)) ParseMailDate(date, &sent);
  return saveMessageAs(source, flags, sent, received, id);
}

// Appends one message record under the write begun here without committing it; a batch of saves
// ends with sync, as deleteMessages does for the trash folder.
HRESULT Folder::saveMessageAs(std::string_view source, uint32_t flags, int64_t sent,
                              int64_t received, uint32_t* id) {
  if (!id) return E_POINTER;
  // Bodies over the limit are refused before the write is begun.
  if (source.size() > sf::kMaxBodyLength) return E_OUTOFMEMORY;
  HRESULT hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  Entry e;
  e.id = index_->nextId;
  e.flags = flags;
  e.sent = sent;
  e.received = received;
  // With no dupe-key function on the store every message gets key 0.
  e.dupeKey = store_->dupeKey_ ? store_->dupeKey_(source) : 0;
  e.length = static_cast<uint32_t>(source.size());
  std::string meta = MessageMeta(e.id, flags, sent, received, e.dupeKey);
  hr = file_->appendRecord(sf::kMessage, meta, source, &e.offset, &e.bodyCrc);
  if (Failed(hr)) return hr;  // the view was read again from the file
  // The index learns of the message only after its record is appended, so a failed write leaves
  // the index as it was.
  index_->add(e);
  *id = e.id;
  return S_OK;
}

HRESULT Folder::sync() { return file_->commit(); }

// refresh picks up records appended since the last read; if it fails, the count from the current
// index is still stored and the error returned.
HRESULT Folder::count(uint32_t* n) {
  if (!n) return E_POINTER;
  HRESULT hr = file_->refresh();
  *n = static_cast<uint32_t>(index_->entries.size());
  return Failed(hr) ? hr : S_OK;
}

static MessageInfo InfoOf(const Entry& e) {
  MessageInfo m;
  m.id = e.id;
  m.flags = e.flags;
  m.sent = e.sent;
  m.received = e.received;
  m.dupeKey = e.dupeKey;
  m.size = e.length;
  return m;
}

HRESULT Folder::rows(std::vector<MessageInfo>* out) {
  if (!out) return E_POINTER;
  HRESULT hr = file_->refresh();
  out->clear();
  out->reserve(index_->entries.size());
  for (const Entry& e : index_->entries) out->push_back(InfoOf(e));
  return Failed(hr) ? hr : S_OK;
}

// The rowset is a snapshot taken by rows; later changes to the folder do not reach it.
HRESULT Folder::openRowset(RecordSet<MessageInfo>* out) {
  if (!out) return E_POINTER;
  std::vector<MessageInfo> all;
  HRESULT hr = rows(&all);
  *out = RecordSet<MessageInfo>(std::move(all));
  return hr;
}

// Looks the id up before refreshing and refreshes only on a miss, so a known id costs no file read
// but its flags may predate changes appended since.
HRESULT Folder::row(uint32_t id, MessageInfo* out) {
  if (!out) return E_POINTER;
  const Entry* e = index_->find(id);
  if (!e) {
    file_->refresh();
    e = index_->find(id);
  }
  if (!e) return E_FAIL;
  *out = InfoOf(*e);
  return S_OK;
}

HRESULT Folder::dupeKeys(std::vector<uint32_t>* out) {
  if (!out) return E_POINTER;
  HRESULT hr = file_->refresh();
  out->clear();
  out->reserve(index_->entries.size());
  for (const Entry& e : index_->entries) out->push_back(e.dupeKey);
  return Failed(hr) ? hr : S_OK;
}

HRESULT Folder::readMessage(uint32_t id, std::string* source) {
  if (!source) return E_POINTER;
  source->clear();
  const Entry* e = index_->find(id);
  if (!e) {
    file_->refresh();
    e = index_->find(id);
  }
  if (!e) return E_FAIL;
  // Working on a copy means nothing after this depends on the pointer into entries staying valid.
  Entry copy = *e;
  if (Failed(file_->read(copy.offset, copy.length, source))) return E_FAIL;
  // An empty body is taken to have CRC 0 without hashing; on a mismatch the text is cleared so a
  // caller never receives damaged bytes.
  if ((copy.length ? Crc32(*source) : 0) != copy.bodyCrc) {
    source->clear();
    return E_FAIL;  // damaged on the disk
  }
  return S_OK;
}

// With the trash in use, each message is first saved into "Deleted Items" and that folder synced;
// only then are the originals marked and one kDelete record written here. A message whose text
// cannot be read is deleted without a copy.
HRESULT Folder::deleteMessages(const std::vector<uint32_t>& ids, uint32_t flags,
                               const CancelCheck& cancelled) {
  HRESULT hr = sync();  // never hold this folder's lock while taking another's
  if (Failed(hr)) return hr;
  file_->refresh();
  bool toTrash = !(flags & kDeleteNoTrashCan);
  FolderInfo self;
  if (toTrash && Succeeded(store_->folderInfo(id_, &self)) && self.special == kSpecialDeletedItems)
    toTrash = false;  // from "Deleted Items" itself messages go at once
  // Without the trash every requested id is a candidate; with it, only the ids handled in the copy
  // loop below.
  const std::vector<uint32_t>* doomed = &ids;
  std::vector<uint32_t> moved;  // what went to "Deleted Items" (or had nothing to keep)
  bool stopped = false;
  if (toTrash) {
    uint32_t trashId = 0;
    hr = store_->trashFolder(&trashId);
    if (Failed(hr)) return hr;
    std::unique_ptr<Folder> trash;
    hr = store_->openFolder(trashId, &trash);
    if (Failed(hr)) return hr;
    for (uint32_t id : ids) {
      if (cancelled && cancelled()) {
        stopped = true;
        break;
      }
      const Entry* e = index_->find(id);
      // Ids not in this folder are skipped and so are missing from moved, which makes the result
      // S_FALSE.
      if (!e) continue;
      Entry copy = *e;
      std::string source;
      if (Succeeded(readMessage(id, &source))) {  // unreadable: nothing to keep
        uint32_t newId = 0;
        hr = trash->saveMessageAs(source, copy.flags, copy.sent, copy.received, &newId);
        if (Failed(hr)) return hr;
      }
      moved.push_back(id);
    }
    // The copies are committed before any original is marked, so the trash has them on disk before
    // this folder drops them.
    hr = trash->sync();
    if (Failed(hr)) return hr;
    doomed = &moved;
  }
  hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  std::vector<uint32_t> found;
  // Only live entries count, so a repeated id is found once: ids {4,4,7} with 4 and 7 present give
  // found {4,7}, size 2 against 3, and S_FALSE.
  for (uint32_t id : *doomed) {
    if (Entry* e = index_->find(id); e && !e->dead) {
      e->dead = true;
      found.push_back(id);
    }
  }
  if (!found.empty()) {
    hr = file_->appendRecord(sf::kDelete, IdListMeta(found), {}, nullptr);
    if (Succeeded(hr)) index_->sweep();
  }
  // Commit runs even after a failed append so the write begun above is always ended; the append's
  // error takes precedence over the commit's.
  HRESULT c = file_->commit();
  if (Failed(hr)) return hr;
  if (Failed(c)) return c;
  // S_FALSE when any requested id was not deleted or cancellation stopped the copy loop.
  return found.size() == ids.size() && !stopped ? S_OK : S_FALSE;
}

// Writes a one-element kSetFlags list only when the flags differ; an unknown id still commits to
// end the write before failing.
HRESULT Folder::setFlags(uint32_t id, uint32_t flags) {
  HRESULT hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  Entry* e = index_->find(id);
  if (!e) {
    file_->commit();
    return E_FAIL;
  }
  if (e->flags != flags) {
    std::string meta;
    sf::PutU32(&meta, 1);
    sf::PutU32(&meta, id);
    sf::PutU32(&meta, flags);
    hr = file_->appendRecord(sf::kSetFlags, meta, {}, nullptr);
    if (Succeeded(hr)) e->flags = flags;
  }
  HRESULT c = file_->commit();
  return Failed(hr) ? hr : c;
}

// Writes a new file next to the folder's file holding a header, a kNextId record and one record
// per readable live message. Damaged stretches are saved by keepDamaged before replaceWith swaps
// the new file in. Body offsets in the index are then moved to their new places.
HRESULT Folder::compact(const CancelCheck& cancelled) {
  HRESULT hr = sync();
  if (Succeeded(hr)) hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  const std::string tmp = file_->path() + ".tmp";
  int out = OpenFd(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    file_->commit();
    return E_FAIL;
  }
  constexpr size_t kChunk = 1u << 20;
  // The kNextId record keeps ids of messages dropped here from being handed out again.
  std::string buf = sf::EncodeFileHeader(sf::MessageFileClass());
  sf::AppendRecord(&buf, sf::kNextId, NextIdMeta(index_->nextId), {});
  uint64_t written = 0;
  bool ok = true;
  // Writes the buffer once it reaches kChunk, or whenever all is true; after a failed write ok
  // stays false and later drains do nothing.
  auto drain = [&](bool all) {
    if (!ok || (!all && buf.size() < kChunk)) return;
    ok = Succeeded(WriteAllAt(out, buf, written));
    written += buf.size();
    buf.clear();
  };
  // New body offsets by position in entries, applied only once the new file has replaced the old
  // one.
  std::vector<uint64_t> newOffsets(index_->entries.size());
  std::string chunk;
  // Streams a body into the output; with verifyOnly it only computes the CRC.
  auto copyBody = [&](const Entry& e, bool verifyOnly, uint32_t* crc) {
    *crc = 0;
    for (uint64_t done = 0; done < e.length;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, e.length - done));
      chunk.resize(n);
      if (Failed(ReadAllAt(file_->fd(), chunk.data(), n, e.offset + done))) return false;
      *crc = Crc32Update(*crc, chunk.data(), n);
      if (!verifyOnly) {
        buf.append(chunk);
        // Only bodies larger than a chunk are drained mid-copy; a smaller body stays whole in buf
        // until its CRC is checked, which lets the resize below take it back out.
        if (e.length > kChunk) drain(false);
      }
      done += n;
    }
    return true;
  };
  bool stopped = false;
  for (size_t i = 0; i < index_->entries.size() && ok; ++i) {
    if (cancelled && cancelled()) {
      stopped = true;
      ok = false;
      break;
    }
    Entry& e = index_->entries[i];
    uint32_t crc = 0;
    // A damaged message is left out. Small bodies are checked in the buffer
    // before anything of them is written; big ones are read twice.
    if (e.length > kChunk) {
      // The first pass only checks the CRC; a read error here ends the whole compaction rather
      // than just this message.
      if (!copyBody(e, true, &crc)) ok = false;
      if (!ok || crc != e.bodyCrc) {
        e.dead = true;
        continue;
      }
    }
    // Where this record starts in buf, so a small damaged body can be cut back out together with
    // its header.
    size_t headerAt = buf.size();
    sf::AppendRecordHeader(&buf, sf::kMessage,
                           MessageMeta(e.id, e.flags, e.sent, e.received, e.dupeKey), e.length,
                           e.bodyCrc);
    // Bytes already on disk plus the buffer after the record header is where the body starts, e.g.
    // 0 written and a 200-byte buffer give offset 200.
    newOffsets[i] = written + buf.size();
    if (!copyBody(e, false, &crc)) ok = false;
    if (ok && crc != e.bodyCrc) {
      e.dead = true;
      buf.resize(headerAt);  // small body: still all in the buffer
    }
    drain(false);
  }
  drain(true);
  // The new file is flushed and closed before it can replace the old one; a failed close fails the
  // compaction too.
  ok = ok && SyncFd(out) == 0;
  ok = ::close(out) == 0 && ok;
  // What is left out for damage is kept beside the folder: the stretches
  // that held no readable record and the records whose text is damaged.
  std::vector<std::pair<uint64_t, uint64_t>> damaged;
  for (const Damage& d : file_->damage())
    if (!d.tail) damaged.emplace_back(d.offset, d.length);
  for (const Entry& e : index_->entries) {
    // head is the record header plus message meta before each body, so offset minus head is where
    // the dead message's record began.
    uint64_t head = sf::kRecordHeaderSize + sf::kMessageMetaSize;
    if (e.dead && e.offset >= head) damaged.emplace_back(e.offset - head, head + e.length);
  }
  // keepDamaged reads the old file at old offsets, so it must run before replaceWith.
  if (ok && !damaged.empty()) ok = Succeeded(keepDamaged(damaged));
  // On failure or cancellation the temporary file is removed and the write ended; cancellation
  // returns S_FALSE, any other failure E_FAIL.
  if (!ok) {
    ::unlink(tmp.c_str());
    file_->commit();
    return stopped ? S_FALSE : E_FAIL;
  }
  hr = file_->replaceWith(tmp, written);
  if (Failed(hr)) {
    ::unlink(tmp.c_str());
    file_->commit();
    return hr;
  }
  // Offsets are set before sweep, because newOffsets is indexed by position in entries before dead
  // entries are removed.
  for (size_t i = 0; i < index_->entries.size(); ++i) index_->entries[i].offset = newOffsets[i];
  index_->sweep();
  return file_->commit();
}

// Copies each (offset, length) stretch of the current file, in chunks of at most 1 MiB, onto the
// end of the damaged-data file; O_APPEND keeps what earlier runs saved, and the first failed read
// or write stops all copying.
HRESULT Folder::keepDamaged(const std::vector<std::pair<uint64_t, uint64_t>>& pieces) {
  std::string path = damagedPath();
  int out = OpenFd(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out < 0) return E_FAIL;
  bool ok = true;
  std::string chunk;
  for (const auto& [off, len] : pieces) {
    for (uint64_t done = 0; ok && done < len;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(1u << 20, len - done));
      chunk.resize(n);
      ok = Succeeded(ReadAllAt(file_->fd(), chunk.data(), n, off + done)) &&
           WriteAllToFd(out, chunk.data(), n);
      done += n;
    }
  }
  ok = ok && SyncFd(out) == 0;
  ok = ::close(out) == 0 && ok;
  return ok ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------
// Store

class Store::List : public RecordFile::Sink {
 public:
  // Folders keyed by id, so every loop over them runs in id order.
  std::map<uint32_t, FolderInfo> folders;
  uint32_t nextId = 1;

  void reset() override {
    folders.clear();
    nextId = 1;
  }

  // A kFolder record for an existing id replaces that folder whole, which is how moves and file
  // renewals are stored; a kFolderDelete erases the listed ids, and other record types are
  // ignored.
  void apply(const RecordInfo& r) override {
    sf::MetaReader m(r.meta);
    if (r.type == sf::kFolder) {
      FolderInfo f;
      if (!m.u32(&f.id) || !m.u32(&f.parent) || !m.u32(&f.flags) || !m.u32(&f.special) ||
          !m.bytes(&f.name) || !m.bytes(&f.fileName) || f.id == 0)
        return;
      nextId = std::max(nextId, f.id + 1);
      folders[f.id] = f;
    } else if (r.type == sf::kFolderDelete) {
      uint32_t n = 0, id = 0;
      if (!m.u32(&n)) return;
      for (uint32_t i = 0; i < n && m.u32(&id); ++i) folders.erase(id);
    } else if (r.type == sf::kNextId) {
      uint32_t next = 0;
      if (m.u32(&next)) nextId = std::max(nextId, next);
    }
  }
};

Store::~Store() = default;

// Lock files live in the .locks subdirectory that init creates.
std::string Store::lockPathOf(const std::string& fileName) const {
  return dir_ + "/.locks/" + fileName + ".lock";
}

// Trailing slashes are trimmed but a lone "/" is kept, e.g. "/mail//" becomes "/mail"; error
// quotes dir as given.
HRESULT Store::Open(const std::string& dir, DupeKeyFunction dupeKey, std::unique_ptr<Store>* out,
                    std::string* error) {
  if (!out) return E_POINTER;
  out->reset();
  std::unique_ptr<Store> s(new Store);
  s->dir_ = dir;
  s->dupeKey_ = dupeKey;
  while (s->dir_.size() > 1 && s->dir_.back() == '/') s->dir_.pop_back();
  std::string reason = "no directory given";
  HRESULT hr = s->dir_.empty() ? E_FAIL : s->init(&reason);
  if (Failed(hr)) {
    if (error) *error = "cannot open the store in '" + dir + "': " + reason;
    return hr;
  }
  *out = std::move(s);
  return S_OK;
}

HRESULT Store::init(std::string* reason) {
  // Creating .locks also creates the store directory, since the whole path is made.
  HRESULT made = CreateDirectoryPath(dir_ + "/.locks");
  if (Failed(made)) {
    *reason = StatusReason(made);
    return E_FAIL;
  }
  list_ = std::make_unique<List>();
  file_ = std::make_unique<RecordFile>(pathOf(kFolderListFile), lockPathOf(kFolderListFile),
                                       sf::FolderListClass(), list_.get());
  HRESULT hr = file_->open();
  *reason = hr == E_FAIL ? "its folder list cannot be read" : StatusReason(hr);
  if (Failed(hr)) return hr;
  if (!list_->folders.empty()) return S_OK;
  // A new store: Local Folders and its special folders.
  *reason = "its folder list cannot be written";
  hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  created_.clear();
  // Checked again once the write is begun, so defaults are made only if the list is still empty
  // under the write.
  if (list_->folders.empty()) {
    struct Default {
      const char* name;
      uint32_t special;
    };
    static const Default kDefaults[] = {{"Inbox", kSpecialInbox},
                                        {"Outbox", kSpecialOutbox},
                                        {"Sent Items", kSpecialSentItems},
                                        {"Deleted Items", kSpecialDeletedItems},
                                        {"Drafts", kSpecialDrafts}};
    const uint32_t flags = kFolderLocal | kFolderAllowSubfolders;
    uint32_t id = 0;
    // The root is made first in an empty list, so it takes the id List::nextId starts at, and the
    // special folders are placed under kLocalFoldersId; the loop stops at the first failure.
    hr = createLocked(0, "Local Folders", flags, kSpecialNone, &id);
    for (const Default& d : kDefaults)
      if (Succeeded(hr)) hr = createLocked(kLocalFoldersId, d.name, flags, d.special, &id);
  }
  HRESULT c = commitCreated(hr);
  // Disk-full and access-denied errors from the commit replace the generic reason.
  if (c == E_DISK_FULL || c == E_ACCESSDENIED) *reason = StatusReason(c);
  return Failed(hr) ? hr : c;
}

// Ends the write, then on any failure removes files made for folders that the list does not name,
// so no empty message file is left behind unnamed; it returns only the commit's result, and
// callers combine it with their own.
HRESULT Store::commitCreated(HRESULT hr) {
  HRESULT c = file_->commit();
  if (Failed(hr) || Failed(c)) {
    // A record whose write failed is no longer in the list (it was cut
    // off); one that was written but not synced is, and keeps its file.
    std::set<std::string> named;
    for (const auto& [fid, f] : list_->folders) named.insert(f.fileName);
    for (const std::string& name : created_)
      if (!named.count(name)) ::unlink(pathOf(name).c_str());
  }
  created_.clear();
  return c;
}

// Needs the folder-list write to be begun. A folder of the same name under the same parent is
// reported by S_FALSE with its id and nothing is made; the message file is created before the
// record, so the list never names a file that was not made, and created_ records it for
// commitCreated.
HRESULT Store::createLocked(uint32_t parent, std::string_view name, uint32_t flags,
                            uint32_t special, uint32_t* id) {
  if (name.empty()) return E_FAIL;
  if (parent != 0 && !list_->folders.count(parent)) return E_FAIL;
  for (const auto& [fid, f] : list_->folders) {
    if (f.parent == parent && f.name == name) {
      *id = fid;
      return S_FALSE;
    }
  }
  FolderInfo f;
  f.id = list_->nextId;
  f.parent = parent;
  f.flags = flags;
  f.special = special;
  f.name = std::string(name);
  f.fileName = freeFileName(name);
  if (HRESULT made = CreateStoreFile(pathOf(f.fileName), sf::MessageFileClass()); Failed(made))
    return made;
  created_.push_back(f.fileName);
  HRESULT hr = writeFolderLocked(f);
  if (Failed(hr)) return hr;
  *id = f.id;
  return S_OK;
}

// Names are compared lowercased, so a candidate clashing only in case with a listed folder or any
// file in the directory counts as taken.
std::string Store::freeFileName(std::string_view name) const {
  // File names in use: every folder's and every file in the directory.
  std::set<std::string> taken;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& [fid, f] : list_->folders) taken.insert(lower(f.fileName));
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (dirent* ent = ::readdir(d)) taken.insert(lower(ent->d_name));
    ::closedir(d);
  }
  return MakeFolderFileName(name, [&](const std::string& c) { return taken.count(lower(c)) > 0; });
}

// Used both to add a folder and to rewrite one; memory changes only after the record is appended.
HRESULT Store::writeFolderLocked(const FolderInfo& f) {
  HRESULT hr = file_->appendRecord(sf::kFolder, FolderMeta(f), {}, nullptr);
  if (Failed(hr)) return hr;
  list_->nextId = std::max(list_->nextId, f.id + 1);
  list_->folders[f.id] = f;
  return S_OK;
}

// Returns the creation error first, then a commit error, else S_OK or, for an existing folder of
// that name, S_FALSE.
HRESULT Store::createFolder(uint32_t parent, std::string_view name, uint32_t flags, uint32_t* id) {
  if (!id) return E_POINTER;
  if (parent == 0) return E_FAIL;  // Local Folders is the only root
  HRESULT hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  uint32_t special = kSpecialNone;
  created_.clear();
  hr = createLocked(parent, name, flags, special, id);
  HRESULT c = commitCreated(hr);
  return Failed(hr) ? hr : Failed(c) ? c : hr;
}

// The fast path looks without taking the write; under the write the list is searched again, and
// with several matches the one with the highest id wins, being the last in map order.
HRESULT Store::trashFolder(uint32_t* id) {
  if (specialFolder(kSpecialDeletedItems, id) == S_OK) return S_OK;
  HRESULT hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  hr = S_OK;
  bool found = false;
  for (const auto& [fid, f] : list_->folders)
    if (f.special == kSpecialDeletedItems) *id = fid, found = true;
  created_.clear();
  if (!found)
    hr = createLocked(kLocalFoldersId, "Deleted Items", kFolderLocal | kFolderAllowSubfolders,
                      kSpecialDeletedItems, id);
  HRESULT c = commitCreated(hr);
  return Failed(hr) ? hr : c;
}

// Parent 0 lists the roots; a failed refresh still fills out from the current list and returns the
// error.
HRESULT Store::subfolders(uint32_t parent, std::vector<FolderInfo>* out) {
  if (!out) return E_POINTER;
  HRESULT hr = file_->refresh();
  out->clear();
  for (const auto& [id, f] : list_->folders)
    if (f.parent == parent) out->push_back(f);
  return Failed(hr) ? hr : S_OK;
}

HRESULT Store::enumSubfolders(uint32_t parent, RecordSet<FolderInfo>* out) {
  if (!out) return E_POINTER;
  std::vector<FolderInfo> subs;
  HRESULT hr = subfolders(parent, &subs);
  *out = RecordSet<FolderInfo>(std::move(subs));
  return hr;
}

HRESULT Store::allFolders(std::vector<FolderInfo>* out) {
  if (!out) return E_POINTER;
  HRESULT hr = file_->refresh();
  out->clear();
  for (const auto& [id, f] : list_->folders) out->push_back(f);
  return Failed(hr) ? hr : S_OK;
}

// A failed refresh is ignored and the list as last read is used.
HRESULT Store::folderInfo(uint32_t id, FolderInfo* out) {
  if (!out) return E_POINTER;
  file_->refresh();
  auto it = list_->folders.find(id);
  if (it == list_->folders.end()) return E_FAIL;
  *out = it->second;
  return S_OK;
}

// S_FALSE when no such folder exists, leaving *id untouched.
HRESULT Store::findFolder(uint32_t parent, std::string_view name, uint32_t* id) {
  if (!id) return E_POINTER;
  file_->refresh();
  for (const auto& [fid, f] : list_->folders) {
    if (f.parent == parent && f.name == name) {
      *id = fid;
      return S_OK;
    }
  }
  return S_FALSE;
}

// The lowest id of that kind wins, since the map is walked in id order.
HRESULT Store::specialFolder(uint32_t kind, uint32_t* id) {
  if (!id) return E_POINTER;
  file_->refresh();
  for (const auto& [fid, f] : list_->folders) {
    if (f.special == kind) {
      *id = fid;
      return S_OK;
    }
  }
  return S_FALSE;
}

HRESULT Store::openFolder(uint32_t id, std::unique_ptr<Folder>* out) {
  if (!out) return E_POINTER;
  out->reset();
  FolderInfo f;
  // A file name that IsStoreFileName rejects is never opened.
  if (Failed(folderInfo(id, &f)) || !IsStoreFileName(f.fileName)) return E_FAIL;
  std::unique_ptr<Folder> folder(new Folder(this, id, pathOf(f.fileName), lockPathOf(f.fileName)));
  HRESULT hr = folder->openFile();
  if (Failed(hr)) return hr;
  *out = std::move(folder);
  return S_OK;
}

// Gives a folder a new empty message file if it still uses damagedFile; if it already uses another
// file the result is S_FALSE and newFile receives that current name. The damaged file is not
// removed.
HRESULT Store::renewFolderFile(uint32_t id, const std::string& damagedFile, std::string* newFile) {
  HRESULT hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  auto it = list_->folders.find(id);
  if (it == list_->folders.end()) {
    file_->commit();
    return E_FAIL;
  }
  FolderInfo f = it->second;
  hr = S_FALSE;
  if (f.fileName == damagedFile) {
    f.fileName = freeFileName(f.name);
    hr = CreateStoreFile(pathOf(f.fileName), sf::MessageFileClass());
    if (Succeeded(hr)) hr = writeFolderLocked(f);
  }
  HRESULT c = file_->commit();
  if (Succeeded(hr) && Failed(c)) hr = c;
  if (Succeeded(hr) && newFile) *newFile = f.fileName;
  return hr;
}

HRESULT Store::deleteFolder(uint32_t id) {
  if (id == kLocalFoldersId) return E_ACCESSDENIED;
  HRESULT hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  if (!list_->folders.count(id)) {
    file_->commit();
    return E_FAIL;
  }
  // The folder and everything below it.
  std::vector<uint32_t> doomed{id};
  // Breadth-first: doomed grows while it is walked by index, so children found later are visited
  // too, e.g. deleting 5 with children 6 and 7 and 8 under 6 gives {5,6,7,8}.
  for (size_t i = 0; i < doomed.size(); ++i)
    for (const auto& [fid, f] : list_->folders)
      if (f.parent == doomed[i]) doomed.push_back(fid);
  hr = file_->appendRecord(sf::kFolderDelete, IdListMeta(doomed), {}, nullptr);
  std::vector<std::string> files;
  if (Succeeded(hr)) {
    for (uint32_t d : doomed) {
      // File names are collected before the folders leave the map.
      files.push_back(list_->folders[d].fileName);
      list_->folders.erase(d);
    }
  }
  HRESULT c = file_->commit();
  if (Failed(hr)) return hr;
  if (Failed(c)) return c;
  // The list no longer names them: their files can go.
  for (const std::string& f : files) {
    if (!IsStoreFileName(f)) continue;
    ::unlink(pathOf(f).c_str());
    ::unlink((pathOf(f) + ".tmp").c_str());
    ::unlink(lockPathOf(f).c_str());
  }
  // Makes the removals durable.
  SyncDirectory(dir_);
  return S_OK;
}

HRESULT Store::fileNames(std::vector<std::string>* out) {
  if (!out) return E_POINTER;
  HRESULT hr = file_->refresh();
  out->clear();
  for (const auto& [id, f] : list_->folders) out->push_back(f.fileName);
  return Failed(hr) ? hr : S_OK;
}

// Checks the directory this store was opened on.
HRESULT Store::check(std::vector<std::string>* report) { return Check(dir_, report); }

// Reads only and needs no open store. A missing directory means no store yet and gives S_OK;
// S_FALSE means problems were reported.
HRESULT Store::Check(const std::string& dir, std::vector<std::string>* report) {
  if (!report) return E_POINTER;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return errno == ENOENT ? S_OK : E_FAIL;  // no store yet
  if (!S_ISDIR(st.st_mode)) {
    report->push_back("'" + dir + "' is not a directory; there is no store in it");
    return E_FAIL;
  }
  auto pathOf = [&](const std::string& name) { return dir + "/" + name; };
  std::vector<std::string> files = StoreFilesIn(dir);
  List list;
  int problems = 0;
  // A missing folder list is a problem only when message files are present.
  if (PathExists(pathOf(kFolderListFile))) {
    problems += CheckFile(pathOf(kFolderListFile), kFolderListFile, sf::FolderListClass(), &list,
                          report);
  } else if (!files.empty()) {
    report->push_back(std::string(kFolderListFile) + ": missing; no folder is named");
    ++problems;
  }
  if (!list.folders.empty() && !list.folders.count(kLocalFoldersId)) {
    report->push_back("Local Folders (id 1) is not in the folder list (a damaged folder record)");
    ++problems;
  }
  for (const auto& [id, f] : list.folders) {
    std::string label = f.fileName + " (folder '" + f.name + "')";
    // Orphans are reported with the remedy repairLocked applies.
    if (id != kLocalFoldersId && !list.folders.count(f.parent)) {
      report->push_back("folder '" + f.name + "' (id " + std::to_string(id) + ") is orphaned: its parent (id " +
                        std::to_string(f.parent) +
                        ") is not in the folder list (a damaged folder record); repair moves it under '" +
                        kRecoveredFolder + "'");
      ++problems;
    }
    if (!IsStoreFileName(f.fileName)) {
      report->push_back("folder '" + f.name + "' (id " + std::to_string(id) +
                        ") names an unusable file; it cannot be opened");
      ++problems;
    } else if (!PathExists(pathOf(f.fileName))) {
      report->push_back(label + ": file is missing; the folder reads as empty");
      ++problems;
    } else {
      problems += CheckFile(pathOf(f.fileName), label, sf::MessageFileClass(), nullptr, report);
    }
  }
  // Message files that no folder names: found by their signature.
  for (const std::string& name : files) {
    if (NamedBy(list.folders, name)) continue;
    // A throwaway index counts the messages a file would yield.
    Folder::Index index;
    std::vector<std::string> lines;
    bool headerGood = false;
    int damaged = CheckFile(pathOf(name), name, sf::MessageFileClass(), &index, &lines, &headerGood);
    size_t n = index.entries.size();
    // Every unnamed store file is a problem, whatever it holds.
    ++problems;
    if (!headerGood && n == 0) {
      report->push_back(name + ": a file that no folder names and that is not a message file");
      continue;
    }
    std::string line = name + ": a message file that no folder names, " + std::to_string(n) +
                       " message(s)" + (headerGood ? "" : ", its header damaged");
    // Mirrors repairLocked's choice: only an empty, undamaged file is removed.
    if (n == 0 && damaged == 0) line += "; repair removes it";
    else line += "; repair attaches it under '" + std::string(kRecoveredFolder) + "'";
    report->push_back(line);
    for (std::string& l : lines)
      if (l.find("(bad header)") == std::string::npos) report->push_back(std::move(l));
  }
  return problems ? S_FALSE : S_OK;
}

// The repair runs under the folder-list write, which is committed even when the repair failed; the
// repair's error takes precedence.
HRESULT Store::repair(std::vector<std::string>* report) {
  if (!report) return E_POINTER;
  HRESULT hr = file_->beginWrite();
  if (Failed(hr)) return hr;
  hr = repairLocked(report);
  HRESULT c = file_->commit();
  return Failed(hr) ? hr : c;
}

// Steps run in order: the root comes back first, since the recovered folder goes under it; then
// orphans are moved; then unnamed message files are attached or removed; finally a damaged folder
// list is rewritten from what it holds.
HRESULT Store::repairLocked(std::vector<std::string>* report) {
  const uint32_t kFlags = kFolderLocal | kFolderAllowSubfolders;
  std::vector<std::string> files = StoreFilesIn(dir_);
  HRESULT hr = S_OK;
  if (!list_->folders.count(kLocalFoldersId)) {
    FolderInfo root;
    root.id = kLocalFoldersId;
    root.flags = kFlags;
    root.name = "Local Folders";
    root.fileName = "Local Folders.dbx";
    // The default file name is reused only if it exists and no other folder names it; otherwise
    // the root gets a new empty file.
    if (NamedBy(list_->folders, root.fileName) || !PathExists(pathOf(root.fileName))) {
      root.fileName = freeFileName(root.name);
      if (Failed(CreateStoreFile(pathOf(root.fileName), sf::MessageFileClass()))) return E_FAIL;
    }
    hr = writeFolderLocked(root);
    if (Failed(hr)) return hr;
    report->push_back("Local Folders: put back into the folder list");
  }
  uint32_t recovered = 0;
  // Made on first use and reused after; if a folder of that name already exists, createLocked
  // hands back its id.
  auto recoveredFolder = [&]() -> HRESULT {
    if (recovered) return S_OK;
    HRESULT r = createLocked(kLocalFoldersId, kRecoveredFolder, kFlags, kSpecialNone, &recovered);
    return Failed(r) ? r : S_OK;
  };
  // Folders whose parent is gone.
  std::vector<FolderInfo> orphans;
  for (const auto& [id, f] : list_->folders)
    if (id != kLocalFoldersId && !list_->folders.count(f.parent)) orphans.push_back(f);
  // f is a copy, so a full record is written with only the parent changed.
  for (FolderInfo f : orphans) {
    if (Failed(hr = recoveredFolder())) return hr;
    f.parent = recovered;
    if (Failed(hr = writeFolderLocked(f))) return hr;
    report->push_back("folder '" + f.name + "' (id " + std::to_string(f.id) + "): moved under '" +
                      kRecoveredFolder + "'");
  }
  // Message files that no folder names: attached as they are (no message
  // is copied), or removed when they hold nothing at all.
  for (const std::string& name : files) {
    if (NamedBy(list_->folders, name)) continue;
    Folder::Index index;
    std::vector<std::string> lines;
    bool headerGood = false;
    int damaged = CheckFile(pathOf(name), name, sf::MessageFileClass(), &index, &lines, &headerGood);
    size_t n = index.entries.size();
    // Same rule as Check: a bad header with no readable message means it is not a message file.
    if (!headerGood && n == 0) {
      report->push_back(name + ": not a message file; left as it is");
      continue;
    }
    if (headerGood && n == 0 && damaged == 0) {
      if (::unlink(pathOf(name).c_str()) == 0) report->push_back(name + ": held no message; removed");
      continue;
    }
    // The header is written anew in place so the file opens as a message file once it is attached.
    if (!headerGood) {
      int fd = OpenFd(pathOf(name), O_WRONLY);
      bool ok = fd >= 0 &&
                Succeeded(WriteAllAt(fd, sf::EncodeFileHeader(sf::MessageFileClass()), 0)) &&
                SyncFd(fd) == 0;
      if (fd >= 0) ::close(fd);
      if (!ok) {
        report->push_back(name + ": its damaged header cannot be written anew; left as it is");
        hr = E_FAIL;
        continue;
      }
    }
    if (Failed(hr = recoveredFolder())) return hr;
    FolderInfo f;
    f.id = list_->nextId;
    f.parent = recovered;
    f.flags = kFlags;
    // The folder is named after the file without its last four characters.
    std::string base = name.substr(0, name.size() - 4);
    f.name = base;
    // Tries base, then "base (2)", "base (3)" and so on until no folder under the recovered folder
    // has the name.
    for (int k = 2;; ++k) {
      bool taken = false;
      for (const auto& [id, g] : list_->folders) taken |= g.parent == recovered && g.name == f.name;
      if (!taken) break;
      f.name = base + " (" + std::to_string(k) + ")";
    }
    // The folder takes over the file as it stands; no message is copied.
    f.fileName = name;
    if (Failed(hr = writeFolderLocked(f))) return hr;
    report->push_back(name + ": " + std::to_string(n) + " message(s) attached as '" +
                      kRecoveredFolder + "/" + f.name + "'" +
                      (headerGood ? "" : " (its damaged header written anew)"));
  }
  // A folder list with damaged records is written anew from what it holds;
  // the old file stays beside it.
  if (!file_->damage().empty()) {
    std::string tmp = pathOf(kFolderListFile) + ".tmp";
    std::string data = sf::EncodeFileHeader(sf::FolderListClass());
    sf::AppendRecord(&data, sf::kNextId, NextIdMeta(list_->nextId), {});
    for (const auto& [id, f] : list_->folders) sf::AppendRecord(&data, sf::kFolder, FolderMeta(f), {});
    std::string backup = pathOf(kFolderListFile) + ".bak";
    ::unlink(backup.c_str());
    // Records appended above are in `data`; the backup is the file as it was.
    HRESULT w = ::link(pathOf(kFolderListFile).c_str(), backup.c_str()) == 0 ? S_OK : E_FAIL;
    if (Succeeded(w)) w = WriteFileAtomic(tmp, data);
    if (Succeeded(w)) w = file_->replaceWith(tmp, data.size());
    if (Failed(w)) {
      ::unlink(tmp.c_str());
      report->push_back(std::string(kFolderListFile) + ": cannot be written anew");
      return w;
    }
    report->push_back(std::string(kFolderListFile) + ": written anew without its damaged records (the old file is '" +
                      kFolderListFile + ".bak')");
  }
  return hr;
}

}  // namespace qv::client
