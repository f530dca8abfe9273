// RecordFile: one store file read and appended as a log of records (layout in
// store_format.h). It is the engine under the folder list and under every
// message file: it rebuilds the caller's view by feeding it the records,
// keeps that view current when other processes append or replace the file,
// groups appends into one synced write, cuts off a torn tail before writing
// (only a torn tail: a damaged whole record stays where it is, and new
// records follow it), and takes the per-file writer lock.
//
// Readers take no writer lock: they hold a shared advisory lock on the open
// file (so that an exclusive opener sees it in use) and see every record that
// a writer has written: a group is written out in pieces of 256 KB while it
// grows (a small group at its commit) and is durable once committed. Writers hold the exclusive lock file
// "<store>/.locks/<file name>.lock" from beginWrite() to commit().
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/client/store_format.h"
#include "platform/fileio.h"
#include "platform/status.h"

namespace qv::client {

// ERROR_INVALID_DATA: the file is not a store file of the class asked for
// (a damaged or foreign header, or not a regular file).
constexpr HRESULT E_NOT_STORE_FILE = static_cast<HRESULT>(0x8007000Du);

// One record as the scanner found it. `meta` points into the scanner's buffer
// and is valid only during the call that receives it.
struct RecordInfo {
  uint8_t type = 0;
  uint64_t offset = 0;  // where the record starts
  uint64_t end = 0;     // one past its last byte
  std::string_view meta;
  uint64_t bodyOffset = 0;
  uint32_t bodyLength = 0;
  uint32_t bodyCrc = 0;
};

// A stretch of a file that held no readable record.
struct Damage {
  uint64_t offset = 0;
  uint64_t length = 0;
  bool tail = false;  // reaches the end of the file (a torn append)
  std::string what;
};

// Walks the records of an open store file from `pos` to `end`. Records whose
// header fails are skipped up to the next good record and reported. A bad
// stretch that reaches `end` is split: its end from the first point where a
// torn append may start (a record that runs past `end` under a header whose
// checksum holds or cannot be checked yet, fewer bytes than a header, or
// only zero bytes) is the tail; what lies before that is damage that stays
// (a whole record with a damaged byte is never taken for a torn one). With
// verifyBodies the body CRCs are checked as well (a record with a bad body
// is skipped and stays).
class RecordScanner {
 public:
  RecordScanner(int fd, uint64_t pos, uint64_t end, bool verifyBodies);
  // The next good record: true, or false when none is left.
  bool next(RecordInfo* r);
  // One past the last good record answered (the start when none was).
  uint64_t goodEnd() const { return goodEnd_; }
  // One past the last byte that stays: good records and damage that is not
  // a torn tail. A writer cuts the file here.
  uint64_t keptEnd() const { return keptEnd_; }
  const std::vector<Damage>& damage() const { return damage_; }

 private:
  bool fill(uint64_t pos, size_t n);
  const char* at(uint64_t pos) const { return buf_.data() + (pos - bufStart_); }
  // True when a believable record header with a good CRC starts at pos;
  // *r is filled (its body not checked).
  bool headerAt(uint64_t pos, RecordInfo* r);
  bool bodyGood(const RecordInfo& r);
  uint64_t findNextHeader(uint64_t from);
  // Where the torn tail of a bad stretch from `from` to the end begins
  // (end_ when there is none); tornAt answers for one candidate.
  uint64_t tornStart(uint64_t from);
  bool tornAt(uint64_t pos, bool first);
  bool allZero(uint64_t from);

  int fd_;
  uint64_t pos_, end_, goodEnd_, keptEnd_;
  bool verify_;
  std::string buf_;
  uint64_t bufStart_ = 0;
  std::vector<Damage> damage_;
};

class RecordFile {
 public:
  // The receiver of the file's records.
  class Sink {
   public:
    virtual ~Sink() = default;
    // Forget everything: the file is read again from its first record.
    virtual void reset() = 0;
    virtual void apply(const RecordInfo& r) = 0;
  };

  RecordFile(std::string path, std::string lockPath, const GUID& classId, Sink* sink);
  ~RecordFile();  // closes; appends that were not committed are written, not synced
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the file and feeds the sink every record. A missing file is
  // created with its header (under the writer lock). E_ACCESSDENIED when
  // another process holds the file exclusively; E_NOT_STORE_FILE when it is
  // not a store file of this class; the errno's status (E_FAIL and others)
  // when it cannot be opened.
  HRESULT open();
  // Feeds the sink what other writers appended since, or everything again
  // after the file was replaced. Nothing to do while this object writes.
  HRESULT refresh();

  // Takes the writer lock (waiting for it), brings the view up to date and
  // cuts off a torn tail (damage before it stays). Appends go to the file only between beginWrite and
  // commit. Calling it again while writing does nothing.
  HRESULT beginWrite();
  bool writing() const { return lock_.held(); }
  // The file offset where the next appended byte will stand.
  uint64_t appendPos() const { return written_ + pending_.size(); }
  // Adds encoded records to the group being written.
  HRESULT append(std::string_view records);
  // Encodes one record into the group; *bodyOffset and *bodyCrc (either may
  // be null) receive the file offset its body will have and the body's CRC.
  HRESULT appendRecord(store_format::RecordType type, std::string_view meta,
                       std::string_view body, uint64_t* bodyOffset, uint32_t* bodyCrc = nullptr);
  // Writes the group to the file, syncs it and releases the writer lock.
  // A failed write drops the whole group and answers the failure as
  // StatusFromErrno does (a full disk: E_DISK_FULL).
  HRESULT commit();

  // Reads n bytes at off (pending appends are written first when needed).
  HRESULT read(uint64_t off, size_t n, std::string* out);
  // Replaces the file by tmpPath, a complete file whose records the sink
  // already knows (it ends at newEnd). Needs beginWrite; the lock stays.
  HRESULT replaceWith(const std::string& tmpPath, uint64_t newEnd);

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  // Damage met by the scans since open: skipped stretches, and the torn tail
  // as last seen (cleared when a writer cuts it off).
  std::vector<Damage> damage() const;

 private:
  HRESULT openFd();
  HRESULT createMissing();
  HRESULT scanFrom(uint64_t pos, uint64_t size);
  HRESULT reload();
  HRESULT catchUp();
  HRESULT flush();

  std::string path_, lockPath_;
  GUID class_;
  Sink* sink_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool shortFile_ = false;  // shorter than a header: empty, header to be written
  uint64_t parsed_ = 0;     // end of what was read and stays (RecordScanner::keptEnd)
  uint64_t written_ = 0;    // end of what this object wrote (while writing)
  std::string pending_;
  FileLock lock_;
  std::vector<Damage> skipped_;
  Damage tail_;
  bool hasTail_ = false;
};

// Makes a store file holding only its header (written to "<path>.new" and
// renamed, so that no half header is ever seen). S_OK or the failure
// (StatusFromErrno: a full disk is E_DISK_FULL).
HRESULT CreateStoreFile(const std::string& path, const GUID& classId);

}  // namespace qv::client
