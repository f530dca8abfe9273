/*
 * Reads a store file as a log of records and appends to it under a separate writer lock file.
 * RecordScanner walks one range of the file through a buffered window of up to 1 MiB, checks each
 * record header's CRC and records the damaged stretches it passes, splitting damage that reaches
 * the end into kept bytes and a torn tail. RecordFile feeds the scanned records to its Sink and
 * remembers in parsed_ where the kept bytes end, so that catchUp can scan only what other writers
 * appended. beginWrite cuts the torn tail at parsed_, flush and commit write the pending group at
 * written_, and replaceWith swaps in a whole new file. CreateStoreFile makes a new file holding
 * only its header by writing a temporary file and renaming it.
 */
#include "host/client/record_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/crc32.h"
#include "platform/errno_status.h"

namespace qv::client {

namespace sf = store_format;

namespace {

// Reads fetch at least this many bytes, so that the headers that follow one another are usually
// served from one buffer, and the searches for a header step through the file in windows of this
// size.
constexpr size_t kWindow = 1u << 20;
// A group is written out in pieces of this size, and the disk is told to
// start writing each piece at once, so that the sync at the end of a group
// finds most of it on the disk already.
constexpr size_t kFlushAt = 256u << 10;

// "dir/file" gives "dir"; a bare "file" gives ".", the directory whose entry must be synced after
// a rename.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// The header is synced before the rename, so the final name never points at data that is not on
// the disk, and the directory sync makes the rename itself durable. Each step runs only while the
// ones before it succeeded, so the first failure is the one returned, and the temporary file is
// then removed.
HRESULT CreateStoreFile(const std::string& path, const GUID& classId) {
  std::string tmp = path + ".new";
  int fd = OpenFd(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return StatusFromErrno(errno);
  HRESULT hr = WriteAllAt(fd, sf::EncodeFileHeader(classId), 0);
  if (Succeeded(hr) && SyncFd(fd) != 0) hr = StatusFromErrno(errno);
  if (::close(fd) != 0 && Succeeded(hr)) hr = StatusFromErrno(errno);
  if (Succeeded(hr) && RenamePath(tmp, path) != 0) hr = StatusFromErrno(errno);
  if (Failed(hr)) {
    ::unlink(tmp.c_str());
    return hr;
  }
  // The result is ignored: the file is already in place under its name.
  SyncDirectory(DirectoryOf(path));
  return S_OK;
}

// ---------------------------------------------------------------------------
// RecordScanner

RecordScanner::RecordScanner(int fd, uint64_t pos, uint64_t end, bool verifyBodies)
    : fd_(fd), pos_(pos), end_(end), goodEnd_(pos), keptEnd_(pos), verify_(verifyBodies) {}

// Makes [pos, pos+n) readable through at(), rereading only when the buffer does not hold it.
// Example: with pos = end_-100 and n = 24, it reads just the 100 bytes left. A new read resizes
// buf_, so any pointer taken from at() before the call can no longer be used.
bool RecordScanner::fill(uint64_t pos, size_t n) {
  if (pos >= bufStart_ && pos - bufStart_ + n <= buf_.size()) return true;
  if (pos > end_ || n > end_ - pos) return false;
  size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kWindow), end_ - pos));
  buf_.resize(want);
  if (Failed(ReadAllAt(fd_, buf_.data(), want, pos))) {
    buf_.clear();
    return false;
  }
  bufStart_ = pos;
  return true;
}

// The CRC at offset 4 covers the header from offset 8 onward plus the meta bytes. The body may
// still run past end_; the callers check r->end.
bool RecordScanner::headerAt(uint64_t pos, RecordInfo* r) {
  if (pos > end_ || end_ - pos < sf::kRecordHeaderSize) return false;
  if (!fill(pos, sf::kRecordHeaderSize)) return false;
  const char* h = at(pos);
  if (sf::GetU32(h) != sf::kRecordMagic) return false;
  uint32_t metaLen = sf::GetU32(h + 12), bodyLen = sf::GetU32(h + 16);
  if (metaLen > sf::kMaxMetaLength || bodyLen > sf::kMaxBodyLength) return false;
  // Cannot wrap: the check above already made end_-pos at least one header long.
  if (end_ - pos - sf::kRecordHeaderSize < metaLen) return false;
  if (!fill(pos, sf::kRecordHeaderSize + metaLen)) return false;
  // The second fill may have replaced the buffer, so the pointer is taken again.
  h = at(pos);
  if (Crc32(h + 8, sf::kRecordHeaderSize - 8 + metaLen) != sf::GetU32(h + 4)) return false;
  r->type = static_cast<uint8_t>(h[8]);
  r->offset = pos;
  r->meta = std::string_view(h + sf::kRecordHeaderSize, metaLen);
  r->bodyOffset = pos + sf::kRecordHeaderSize + metaLen;
  r->bodyLength = bodyLen;
  r->bodyCrc = sf::GetU32(h + 20);
  r->end = r->bodyOffset + bodyLen;
  return true;
}

// An empty body must carry CRC 0, as appendRecord writes it. A body that is not in the buffer is
// read in pieces of up to kWindow into a separate string, so the scan window stays where it is.
bool RecordScanner::bodyGood(const RecordInfo& r) {
  if (r.bodyLength == 0) return r.bodyCrc == 0;
  if (r.bodyOffset >= bufStart_ && r.end <= bufStart_ + buf_.size())
    return Crc32(at(r.bodyOffset), r.bodyLength) == r.bodyCrc;
  std::string chunk(std::min<size_t>(r.bodyLength, kWindow), '\0');
  uint32_t crc = 0;
  for (uint64_t off = r.bodyOffset; off < r.end;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), r.end - off));
    if (Failed(ReadAllAt(fd_, chunk.data(), n, off))) return false;
    crc = Crc32Update(crc, chunk.data(), n);
    off += n;
  }
  return crc == r.bodyCrc;
}

uint64_t RecordScanner::findNextHeader(uint64_t from) {
  static const char kMagic[4] = {0x43, 0x52, 0x56, 0x51};
  static_assert(sf::kRecordMagic == 0x51565243u);
  for (uint64_t p = from; p < end_ && end_ - p >= sf::kRecordHeaderSize;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, end_ - p));
    if (!fill(p, n)) break;
    // Hits are gathered before any is tried, because headerAt may refill buf_ and leave base
    // pointing at freed memory.
    std::vector<uint64_t> hits;
    const char* base = at(p);
    for (const char* q = base; q + 4 <= base + n;) {
      const void* f = memmem(q, static_cast<size_t>(base + n - q), kMagic, 4);
      if (!f) break;
      hits.push_back(p + static_cast<uint64_t>(static_cast<const char*>(f) - base));
      q = static_cast<const char*>(f) + 1;
    }
    for (uint64_t c : hits) {
      RecordInfo r;
      // A header whose record runs past end_ is not taken as the end of the damage.
      if (headerAt(c, &r) && r.end <= end_) return c;
    }
    // The last window has been searched, so there is no good header left and the result is end_.
    if (p + n >= end_) break;
    p += n - 3;  // a magic may straddle the windows
  }
  return end_;
}

bool RecordScanner::allZero(uint64_t from) {
  for (uint64_t p = from; p < end_;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, end_ - p));
    if (!fill(p, n)) return false;
    const char* b = at(p);
    for (size_t i = 0; i < n; ++i)
      if (b[i] != 0) return false;
    p += n;
  }
  return true;
}

// Says whether a torn append may begin at pos. With first set, pos is the start of the bad stretch
// and need not hold the magic: there it counts as torn only when every byte up to the end is zero.
// Oversized lengths mark damage that stays.
bool RecordScanner::tornAt(uint64_t pos, bool first) {
  uint64_t n = end_ - pos;
  // Fewer bytes than a record header hold no complete record.
  if (n < sf::kRecordHeaderSize) return true;
  if (!fill(pos, sf::kRecordHeaderSize)) return false;
  const char* h = at(pos);
  if (sf::GetU32(h) != sf::kRecordMagic) return first && allZero(pos);
  uint32_t metaLen = sf::GetU32(h + 12), bodyLen = sf::GetU32(h + 16);
  if (metaLen > sf::kMaxMetaLength || bodyLen > sf::kMaxBodyLength) return false;
  if (n - sf::kRecordHeaderSize < metaLen) {
    // Cut inside its meta data, unless it is a whole last record whose meta
    // length is the damaged field: with the length that makes it end at the
    // end, its checksum holds.
    uint64_t rest = n - sf::kRecordHeaderSize;
    // Example: rest = 30 and bodyLen = 20 try a meta length of 10; with rest = 15 and bodyLen = 20
    // no meta length fits, so the record can only be cut off.
    if (rest < bodyLen || rest - bodyLen > sf::kMaxMetaLength) return true;
    uint32_t m = static_cast<uint32_t>(rest - bodyLen);
    if (!fill(pos, sf::kRecordHeaderSize + m)) return false;
    // Offset 4 of this copy is the meta length field at file offset 12, which is swapped for m
    // before the CRC is computed again.
    std::string head(at(pos) + 8, sf::kRecordHeaderSize - 8);
    std::string len;
    sf::PutU32(&len, m);
    head.replace(4, 4, len);
    uint32_t crc = Crc32Update(Crc32(head), at(pos) + sf::kRecordHeaderSize, m);
    return crc != sf::GetU32(at(pos) + 4);
  }
  RecordInfo r;
  // A header whose CRC fails means a whole record with a damaged byte, which stays.
  return headerAt(pos, &r) && r.end > end_;  // a good header: its body is cut
}

// The start of the stretch is tried first, then each magic after it in file order, and the
// earliest candidate that may be torn wins. end_ means the whole stretch stays as damage.
uint64_t RecordScanner::tornStart(uint64_t from) {
  if (tornAt(from, true)) return from;
  static const char kMagic[4] = {0x43, 0x52, 0x56, 0x51};
  for (uint64_t p = from + 1; p < end_;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, end_ - p));
    if (!fill(p, n)) break;
    std::vector<uint64_t> hits;
    const char* base = at(p);
    for (const char* q = base; q + 4 <= base + n;) {
      const void* f = memmem(q, static_cast<size_t>(base + n - q), kMagic, 4);
      if (!f) break;
      hits.push_back(p + static_cast<uint64_t>(static_cast<const char*>(f) - base));
      q = static_cast<const char*>(f) + 1;
    }
    for (uint64_t c : hits)
      if (tornAt(c, false)) return c;
    if (p + n >= end_) break;
    p += n - 3;
  }
  return end_;
}

bool RecordScanner::next(RecordInfo* r) {
  while (pos_ < end_) {
    // A record with a bad body still advances keptEnd_ but not goodEnd_, so a writer keeps it and
    // appends after it.
    if (headerAt(pos_, r)) {
      if (r->end > end_) {
        damage_.push_back({pos_, end_ - pos_, true, "incomplete record"});
        return false;
      }
      if (verify_ && !bodyGood(*r)) {
        // A whole record: it stays in the file.
        damage_.push_back({pos_, r->end - pos_, false, "record with a bad checksum"});
        pos_ = keptEnd_ = r->end;
        continue;
      }
      pos_ = r->end;
      goodEnd_ = keptEnd_ = pos_;
      return true;
    }
    // Bytes that cannot be read, followed by a good header, stay as damage, and the scan resumes
    // at that header.
    uint64_t good = findNextHeader(pos_ + 1);
    if (good < end_) {
      damage_.push_back({pos_, good - pos_, false, "unreadable bytes"});
      pos_ = good;
      continue;
    }
    // Damage up to the end: what a torn append may have left is the tail;
    // what lies before it may be whole records with a damaged byte and
    // stays.
    uint64_t torn = tornStart(pos_);
    // Example: with end_ = 1000, pos_ = 400 and a tear found at 700, bytes 400 to 700 stay
    // (keptEnd_ = 700) and bytes 700 to 1000 become the tail.
    if (torn > pos_) {
      damage_.push_back({pos_, torn - pos_, false, "unreadable bytes"});
      keptEnd_ = torn;
    }
    if (torn < end_) damage_.push_back({torn, end_ - torn, true, "incomplete record"});
    pos_ = end_;
    return false;
  }
  return false;
}

// ---------------------------------------------------------------------------
// RecordFile

RecordFile::RecordFile(std::string path, std::string lockPath, const GUID& classId, Sink* sink)
    : path_(std::move(path)), lockPath_(std::move(lockPath)), class_(classId), sink_(sink) {}

// The pending group is written but not synced, and the writer lock is released before the
// descriptor is closed.
RecordFile::~RecordFile() {
  if (writing()) flush();
  lock_.unlock();
  if (fd_ >= 0) ::close(fd_);
}

HRESULT RecordFile::openFd() {
  int fd = OpenFd(path_, O_RDWR);
  // A file that cannot be written is opened read-only; beginWrite then fails with E_ACCESSDENIED
  // when its ftruncate or write is refused.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = OpenFd(path_, O_RDONLY);
  if (fd < 0) return errno == ENOENT ? S_FALSE : errno == EISDIR ? E_NOT_STORE_FILE : StatusFromErrno(errno);
  // The shared lock is not waited for: while another process holds the file exclusively, this
  // fails at once with E_ACCESSDENIED.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? E_ACCESSDENIED : E_FAIL;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // fstat is called again only to tell a failed stat (E_FAIL) from a file that is not regular.
    bool statted = ::fstat(fd, &st) == 0;
    ::close(fd);
    return statted ? E_NOT_STORE_FILE : E_FAIL;
  }
  // The old descriptor is replaced only after the new one has passed every check, so a failure
  // keeps the previous file open.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  // The device and inode let catchUp notice when the path has been renamed over.
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  return S_OK;
}

HRESULT RecordFile::createMissing() {
  FileLock guard;
  // While this object writes it already holds the lock file, so it is not taken again.
  bool mine = !writing();
  if (mine && Failed(guard.lock(lockPath_, FileLock::kExclusive))) return E_FAIL;
  // The existence check is made under the lock, so the file another process has just created is
  // not renamed over.
  if (PathExists(path_)) return S_OK;  // made by another process meanwhile
  return CreateStoreFile(path_, class_);
}

HRESULT RecordFile::open() {
  HRESULT hr = openFd();
  // S_FALSE means the file is missing; if it is still missing after creation, the open fails.
  if (hr == S_FALSE) {
    if (Failed(createMissing())) return E_FAIL;
    hr = openFd();
    if (hr == S_FALSE) return E_FAIL;
  }
  if (Failed(hr)) return hr;
  return reload();
}

HRESULT RecordFile::reload() {
  sink_->reset();
  skipped_.clear();
  hasTail_ = false;
  shortFile_ = false;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return E_FAIL;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  std::string expected = sf::EncodeFileHeader(class_);
  // A file shorter than the header is read only as far as it reaches.
  std::string head(static_cast<size_t>(std::min<uint64_t>(size, sf::kFileHeaderSize)), '\0');
  if (Failed(ReadAllAt(fd_, head.data(), head.size(), 0))) return E_FAIL;
  parsed_ = sf::kFileHeaderSize;
  if (size < sf::kFileHeaderSize) {
    // A file cut inside its header holds no records; a writer rewrites it.
    if (expected.compare(0, head.size(), head) != 0) return E_NOT_STORE_FILE;
    shortFile_ = true;
    return S_OK;
  }
  if (!sf::CheckFileHeader(head, class_)) return E_NOT_STORE_FILE;
  return scanFrom(sf::kFileHeaderSize, size);
}

HRESULT RecordFile::scanFrom(uint64_t pos, uint64_t size) {
  // Bodies are not verified, so a load reads headers and meta data only.
  RecordScanner scanner(fd_, pos, size, false);
  RecordInfo r;
  while (scanner.next(&r)) sink_->apply(r);
  hasTail_ = false;
  for (const Damage& d : scanner.damage()) {
    if (d.tail) {
      tail_ = d;
      hasTail_ = true;
    } else {
      // Skipped stretches collect over every scan since the last reload, while the tail holds only
      // the latest one.
      skipped_.push_back(d);
    }
  }
  // parsed_ stops before a torn tail, so a later scan starts there again in case the record has
  // been completed since.
  parsed_ = scanner.keptEnd();
  return S_OK;
}

HRESULT RecordFile::refresh() {
  if (writing()) return S_OK;
  return catchUp();
}

HRESULT RecordFile::catchUp() {
  if (fd_ < 0) return E_FAIL;
  struct stat st;
  // stat goes by path and fstat by descriptor, so a file renamed over the path shows up here as a
  // different inode.
  if (::stat(path_.c_str(), &st) != 0) return S_OK;  // removed: keep what we know
  if (st.st_ino != ino_ || st.st_dev != dev_) {
    HRESULT hr = openFd();
    // S_FALSE, a file that vanished between the two calls, keeps the current view.
    if (hr != S_OK) return Failed(hr) ? hr : S_OK;
    return reload();
  }
  if (::fstat(fd_, &st) != 0) return E_FAIL;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (shortFile_) return size >= sf::kFileHeaderSize ? reload() : S_OK;
  // A file shorter than what was read has been cut or rewritten, so it is read again from the
  // start.
  if (size < parsed_) return reload();
  // Example: with parsed_ = 800 and a tail from 800 to 900, a size of 900 means nothing new; a
  // size of 1200 scans again from 800.
  if (size == parsed_ || (hasTail_ && size == tail_.offset + tail_.length)) return S_OK;
  return scanFrom(parsed_, size);
}

HRESULT RecordFile::beginWrite() {
  if (writing()) return S_OK;
  if (fd_ < 0) return E_FAIL;
  if (Failed(lock_.lock(lockPath_, FileLock::kExclusive))) return E_FAIL;
  // The view is brought up to date under the lock, so other writers' records are in it before the
  // tail is cut.
  HRESULT hr = catchUp();
  struct stat st;
  if (Succeeded(hr) && ::fstat(fd_, &st) != 0) hr = E_FAIL;
  if (Succeeded(hr) && shortFile_) {
    if (::ftruncate(fd_, 0) != 0 || Failed(WriteAllAt(fd_, sf::EncodeFileHeader(class_), 0))) {
      hr = E_ACCESSDENIED;
    } else {
      shortFile_ = false;
      parsed_ = sf::kFileHeaderSize;
    }
  } else if (Succeeded(hr) && static_cast<uint64_t>(st.st_size) > parsed_) {
    // What lies past the records kept is a torn append: cut it off so that
    // new records follow whole ones.
    if (::ftruncate(fd_, static_cast<off_t>(parsed_)) != 0) hr = E_ACCESSDENIED;
    else hasTail_ = false;
  }
  // Any failure, catchUp's included, releases the lock again.
  if (Failed(hr)) {
    lock_.unlock();
    return hr;
  }
  // Appends start at the end of the kept bytes, right after the last whole record or kept damage.
  written_ = parsed_;
  return S_OK;
}

HRESULT RecordFile::append(std::string_view records) {
  if (!writing()) return E_UNEXPECTED;
  pending_.append(records);
  return pending_.size() >= kFlushAt ? flush() : S_OK;
}

HRESULT RecordFile::appendRecord(sf::RecordType type, std::string_view meta,
                                 std::string_view body, uint64_t* bodyOffset, uint32_t* bodyCrc) {
  if (!writing()) return E_UNEXPECTED;
  // Example: with written_ = 1000, 200 bytes pending and 10 bytes of meta, the body starts at 1210
  // plus the header size.
  if (bodyOffset) *bodyOffset = appendPos() + sf::kRecordHeaderSize + meta.size();
  uint32_t crc = body.empty() ? 0 : Crc32(body);
  if (bodyCrc) *bodyCrc = crc;
  sf::AppendRecordHeader(&pending_, type, meta, static_cast<uint32_t>(body.size()), crc);
  pending_.append(body);
  return pending_.size() >= kFlushAt ? flush() : S_OK;
}

HRESULT RecordFile::flush() {
  if (pending_.empty()) return S_OK;
  // A group is written at written_, not at the end of the file.
  if (HRESULT hr = WriteAllAt(fd_, pending_, written_); Failed(hr)) {
    // Drop the group: cut the file back and read it again so that the view
    // holds only what the file holds.
    pending_.clear();
    // The result of the cut is ignored; the reload that follows builds the view from whatever the
    // file holds.
    if (::ftruncate(fd_, static_cast<off_t>(written_)) == 0) {}
    reload();
    written_ = parsed_;
    return hr;
  }
  // Start the disk on it now; the sync waits for the rest.
  sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(pending_.size()),
                  SYNC_FILE_RANGE_WRITE);
  // Moving parsed_ past this object's own records keeps later scans from feeding them to the sink;
  // flush itself never feeds them.
  written_ += pending_.size();
  parsed_ = written_;
  pending_.clear();
  return S_OK;
}

HRESULT RecordFile::commit() {
  if (!writing()) return S_OK;
  HRESULT hr = flush();
  // The data is synced before the lock is released, and the lock is released even when the flush
  // or the sync fails.
  if (Succeeded(hr) && SyncFdData(fd_) != 0) hr = StatusFromErrno(errno);
  lock_.unlock();
  return hr;
}

HRESULT RecordFile::read(uint64_t off, size_t n, std::string* out) {
  // Flushes only when the range reaches bytes that are still pending.
  if (writing() && off + n > written_ && Failed(flush())) return E_FAIL;
  out->resize(n);
  if (Failed(ReadAllAt(fd_, out->data(), n, off))) {
    out->clear();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RecordFile::replaceWith(const std::string& tmpPath, uint64_t newEnd) {
  if (!writing()) return E_UNEXPECTED;
  // The lock file is separate from the data file, so the writer lock stays valid across the
  // rename.
  if (RenamePath(tmpPath, path_) != 0) return E_FAIL;
  SyncDirectory(DirectoryOf(path_));
  // openFd records the new inode, so catchUp does not reload the file; the sink is not reset.
  if (openFd() != S_OK) return E_FAIL;
  parsed_ = written_ = newEnd;
  pending_.clear();
  skipped_.clear();
  hasTail_ = false;
  shortFile_ = false;
  return S_OK;
}

std::vector<Damage> RecordFile::damage() const {
  std::vector<Damage> all = skipped_;
  // The tail is put last, after the skipped stretches.
  if (hasTail_) all.push_back(tail_);
  return all;
}

}  // namespace qv::client
