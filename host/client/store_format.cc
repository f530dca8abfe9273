/*
 * Builds and checks the 32-byte file header, and frames records with their two CRCs, using the
 * little-endian helpers and layout constants declared beside it. EncodeFileHeader writes what
 * CheckFileHeader later accepts. ReadFileClass looks only at the signature and the class, so a
 * caller can tell a file's kind even when its version or CRC is bad. AppendRecordHeader writes a
 * zero header CRC first and patches it once the meta data is in place. AppendRecord puts the body
 * after that header.
 */
#include "host/client/store_format.h"

#include "platform/crc32.h"

namespace qv::client::store_format {

std::string EncodeFileHeader(const GUID& classId) {
  std::string h;
  PutU32(&h, kSignature);
  uint8_t g[16];
  GuidToBytes(classId, g);
  h.append(reinterpret_cast<const char*>(g), 16);
  PutU32(&h, kFormatVersion);
  PutU32(&h, 0);
  // The CRC covers the 28 bytes written so far (signature 4, class 16, version 4, reserved 4), so
  // it lands at offset 28 and the header comes out exactly kFileHeaderSize long.
  PutU32(&h, Crc32(h));
  return h;
}

bool ReadFileClass(std::string_view h, GUID* classId) {
  // 20 bytes are the signature plus the class; the version and CRC are not read here.
  if (h.size() < 20 || GetU32(h.data()) != kSignature) return false;
  *classId = GuidFromBytes(reinterpret_cast<const uint8_t*>(h.data() + 4));
  return true;
}

bool CheckFileHeader(std::string_view h, const GUID& classId) {
  GUID g;
  if (h.size() < kFileHeaderSize || !ReadFileClass(h, &g) || !(g == classId)) return false;
  // A header with a sound CRC but another version is refused just like a damaged one.
  return GetU32(h.data() + 28) == Crc32(h.data(), 28) && GetU32(h.data() + 20) == kFormatVersion;
}

void AppendRecordHeader(std::string* out, RecordType type, std::string_view meta,
                        uint32_t bodyLength, uint32_t bodyCrc) {
  size_t start = out->size();
  PutU32(out, kRecordMagic);
  PutU32(out, 0);  // header CRC, filled in below
  out->push_back(static_cast<char>(type));
  out->append(3, '\0');
  PutU32(out, static_cast<uint32_t>(meta.size()));
  PutU32(out, bodyLength);
  PutU32(out, bodyCrc);
  out->append(meta);
  // The CRC skips the magic and its own slot, the first 8 bytes, and covers type, lengths, body
  // CRC and meta.
  uint32_t crc = Crc32(out->data() + start + 8, out->size() - start - 8);
  // The pointer is taken only now because appending the meta data may have moved the buffer.
  char* p = out->data() + start + 4;
  p[0] = static_cast<char>(crc);
  p[1] = static_cast<char>(crc >> 8);
  p[2] = static_cast<char>(crc >> 16);
  p[3] = static_cast<char>(crc >> 24);
}

void AppendRecord(std::string* out, RecordType type, std::string_view meta, std::string_view body) {
  AppendRecordHeader(out, type, meta, static_cast<uint32_t>(body.size()),
                     body.empty() ? 0 : Crc32(body));
  out->append(body);
}

}  // namespace qv::client::store_format
