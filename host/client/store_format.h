// The layout of store files, shared by the code that writes them and the code
// that reads them.
//
// The store is one directory holding a folder list file ("Folders.dbx") and
// one message file per folder ("<safe name>.dbx"). Every store file is a
// file header followed by records appended one after another:
//
//   file header (32 bytes)
//     0   u32  signature 0xFE12ADCF
//     4   16   class identifier (Windows GUID byte order):
//                {6F74FDC5-E366-11D1-9A4E-00C04FA309D4} message file,
//                {6F74FDC6-E366-11D1-9A4E-00C04FA309D4} folder list
//     20  u32  format version (1)
//     24  u32  reserved, 0
//     28  u32  CRC-32 of bytes 0..27
//
//   record
//     0   u32  record magic 0x51565243; lets a reader find the next record
//              after a damaged one
//     4   u32  header CRC: CRC-32 of bytes 8 .. 24+metaLength-1
//     8   u8   type (RecordType)
//     9   u8[3] reserved, 0
//     12  u32  metaLength: bytes of meta data after the header
//     16  u32  bodyLength: bytes of body after the meta data
//     20  u32  body CRC: CRC-32 of the body (0 for an empty body)
//     24  meta data, then body
//
// All integers are little-endian. The header CRC guards the record's framing
// and its meta data, so that the index of a folder is rebuilt by reading the
// record headers alone; the body CRC guards the message text and is checked
// whenever a body is read, copied or checked.
//
// A torn last record (a crash in the middle of an append) fails its length or
// its CRC and is dropped; a damaged record followed by good ones is skipped
// and reported. A writer cuts a torn tail off before it appends.
//
// Record types and their meta data:
//   kMessage    message file: id u32, flags u32, sent i64, received i64
//               (file times), dupe key u32; body = the Internet message text
//   kDelete     message file: count u32, then count ids (u32)
//   kSetFlags   message file: count u32, then count pairs (id u32, flags u32)
//   kNextId     both: the next id to hand out (u32); written at the start of
//               a rewritten file so that ids are never used twice
//   kFolder     folder list: id u32, parent u32, flags u32, special u32,
//               name length u32, name, file name length u32, file name
//   kFolderDelete folder list: count u32, then count folder ids (u32)
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/guid.h"

namespace qv::client::store_format {

constexpr uint32_t kSignature = 0xFE12ADCFu;
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kFileHeaderSize = 32;

constexpr uint32_t kRecordMagic = 0x51565243u;
constexpr size_t kRecordHeaderSize = 24;
// Upper bounds a reader accepts before it believes a header.
constexpr uint32_t kMaxMetaLength = 64u << 20;
constexpr uint32_t kMaxBodyLength = 1u << 30;

constexpr size_t kMessageMetaSize = 28;

inline const GUID& MessageFileClass() {
  static const GUID g = GuidOf("{6F74FDC5-E366-11D1-9A4E-00C04FA309D4}");
  return g;
}
inline const GUID& FolderListClass() {
  static const GUID g = GuidOf("{6F74FDC6-E366-11D1-9A4E-00C04FA309D4}");
  return g;
}

enum RecordType : uint8_t {
  kMessage = 1,
  kDelete = 2,
  kSetFlags = 3,
  kNextId = 4,
  kFolder = 16,
  kFolderDelete = 17,
};

// Little-endian encoding helpers.
inline void PutU32(std::string* s, uint32_t v) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  s->append(b, 4);
}
inline void PutU64(std::string* s, uint64_t v) {
  PutU32(s, static_cast<uint32_t>(v));
  PutU32(s, static_cast<uint32_t>(v >> 32));
}
inline void PutBytes(std::string* s, std::string_view v) {
  PutU32(s, static_cast<uint32_t>(v.size()));
  s->append(v);
}
inline uint32_t GetU32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t GetU64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return GetU32(b) | (static_cast<uint64_t>(GetU32(b + 4)) << 32);
}

// Reads little-endian fields from a meta block, failing softly past its end.
class MetaReader {
 public:
  explicit MetaReader(std::string_view d) : d_(d) {}
  bool u32(uint32_t* v) {
    if (d_.size() - pos_ < 4) return ok_ = false;
    *v = GetU32(d_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool u64(uint64_t* v) {
    if (d_.size() - pos_ < 8) return ok_ = false;
    *v = GetU64(d_.data() + pos_);
    pos_ += 8;
    return true;
  }
  bool bytes(std::string* v) {
    uint32_t n = 0;
    if (!u32(&n)) return false;
    if (d_.size() - pos_ < n) return ok_ = false;
    v->assign(d_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool ok() const { return ok_; }
  size_t remaining() const { return d_.size() - pos_; }

 private:
  std::string_view d_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The 32-byte file header of a store file of the given class.
std::string EncodeFileHeader(const GUID& classId);
// True when `h` (at least kFileHeaderSize bytes) is a valid header of that class.
bool CheckFileHeader(std::string_view h, const GUID& classId);
// The class identifier that a file starting with `h` names, when its first
// 20 bytes carry the signature; false otherwise.
bool ReadFileClass(std::string_view h, GUID* classId);

// Appends one whole record (header, meta, body) to *out.
void AppendRecord(std::string* out, RecordType type, std::string_view meta, std::string_view body);
// The same with the body CRC given (when copying a body that was checked).
void AppendRecordHeader(std::string* out, RecordType type, std::string_view meta,
                        uint32_t bodyLength, uint32_t bodyCrc);

}  // namespace qv::client::store_format
