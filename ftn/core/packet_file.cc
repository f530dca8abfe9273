/*
 * Reads and writes FTN packets. ParsePacket walks the bytes into PacketContents, whose message
 * texts point into those bytes, so loadPacket keeps the file mapped until close(). Writing is
 * createPacketFile, then any number of appendMessage or appendPacked calls, then finish().
 * Everything collects in buffer_ and goes to a temporary file each time it passes kWriteChunk;
 * only finish() gives the file its packet name. A write error abandons the file and sets
 * writeFailed_, after which appends fail and finish() returns the stored error until close()
 * resets the object.
 */
#include "ftn/core/packet_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ftn/core/ftn_time.h"
#include "ftn/core/text_trim.h"
#include "platform/crc32.h"
#include "platform/errno_status.h"
#include "platform/fileio.h"

namespace qv::ftn {
namespace {

// Written into both product bytes of every header that createPacketFile makes.
constexpr uint8_t kProductCode = 0x4D;
// Writes go out in pieces of about this size.
constexpr size_t kWriteChunk = 1 << 20;


// Indexed by bit number: entry 0 is bit 0x0001 and entry 8 is bit 0x0100.
constexpr const char* kAttributeNames[16] = {
    "Private",      "Crash",         "Recd",     "Sent",
    "FileAttached", "InTransit",     "Orphan",   "KillSent",
    "Local",        "HoldForPickup", "unused",   "FileRequest",
    "ReturnReceiptRequest", "IsReturnReceipt", "AuditRequest", "FileUpdateReq"};

// Little-endian: the bytes 0x9C 0x13 read as 0x139C, which is 5020.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void AppendU16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}

// The offset of the first zero byte in [pos, end), or `end` when none.
size_t FindZero(const uint8_t* data, size_t pos, size_t end) {
  // Callers keep pos <= end; when pos == end, memchr searches nothing and the result is end.
  const void* z = std::memchr(data + pos, 0, end - pos);
  return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - data) : end;
}

std::string_view View(const uint8_t* data, size_t from, size_t to) {
  return std::string_view(reinterpret_cast<const char*>(data) + from, to - from);
}

std::string DirectoryOf(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent, which becomes "." so that the directory sync still gets
  // a path.
  return dir.empty() ? "." : dir;
}

// ---- Conversion of written texts into code page 866.

// A byte-for-byte map from a single-byte code page into code page 866, with
// 0x8D already turned into "H". Not usable for multi-byte code pages or when
// some byte has no one-byte form.
struct ByteMap {
  // When false, AppendConverted converts each whole text instead of mapping byte by byte.
  bool usable = false;
  std::array<uint8_t, 256> to866{};
};

std::unique_ptr<ByteMap> BuildByteMap(int codePage) {
  auto map = std::make_unique<ByteMap>();
  // UTF-8 and UTF-16LE keep the unusable map because their characters are not single bytes.
  if (codePage == kCodePageUtf8 || codePage == kCodePageUtf16le) return map;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    std::string out;
    // One byte that fails, or that does not give exactly one byte, makes the whole map unusable;
    // the entries filled so far are then never read.
    if (Failed(ConvertCodePage(codePage, kCodePage866, std::string_view(&in, 1), &out)) ||
        out.size() != 1)
      return map;
    uint8_t c = static_cast<uint8_t>(out[0]);
    // The zero byte maps to 0, and that entry tells AppendConverted to drop the byte.
    map->to866[static_cast<size_t>(b)] = c == 0x8D ? 'H' : c;
  }
  map->usable = true;
  return map;
}

// Builds each code page's map on first use and keeps it for the rest of the process. The returned
// reference stays valid after the lock is released because each map sits behind a unique_ptr,
// which a rehash of the unordered_map does not move.
const ByteMap& ByteMapFor(int codePage) {
  static std::mutex mutex;
  static std::unordered_map<int, std::unique_ptr<ByteMap>> maps;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = maps[codePage];
  if (!slot) slot = BuildByteMap(codePage);
  return *slot;
}

// Appends `text` of code page `codePage` to *out in code page 866, 0x8D
// written as "H". Zero bytes are left out: they would end the text early and
// break every message after this one. A text that cannot be converted is
// left out whole.
void AppendConverted(std::string* out, int codePage, std::string_view text) {
  if (text.empty()) return;
  const ByteMap& map = ByteMapFor(codePage);
  if (map.usable) {
    for (char c : text) {
      uint8_t b = map.to866[static_cast<uint8_t>(c)];
      if (b != 0) out->push_back(static_cast<char>(b));
    }
    return;
  }
  std::string converted;
  // On a failed conversion the whole text is left out; afterwards zero bytes are dropped and 0x8D
  // is replaced one byte at a time, as the map would do.
  if (Failed(ConvertCodePage(codePage, kCodePage866, text, &converted))) return;
  for (char c : converted) {
    if (c == 0) continue;
    out->push_back(static_cast<uint8_t>(c) == 0x8D ? 'H' : c);
  }
}

// Appends 866 text with its line ends (CR LF, LF or CR) written as CR, and a
// final CR when the text does not end with one.
void AppendWithCrLines(std::string* out, std::string_view text) {
  if (text.empty()) return;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out->push_back('\r');
      // CR LF counts as one line end, so it gives a single CR.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out->push_back('\r');
    } else {
      out->push_back(c);
    }
  }
  // out cannot be empty here because text was not; a text that ended in LF already got its CR from
  // that LF.
  if (out->back() != '\r') out->push_back('\r');
}

// Appends a kludge line: 0x01, the name, ": " (or " " without colon), the
// value converted, CR. Nothing for an empty value.
void AppendKludge(std::string* out, const char* name, bool colon, int codePage,
                  std::string_view value) {
  if (value.empty()) return;
  out->push_back('\x01');
  out->append(name);
  out->append(colon ? ": " : " ");
  AppendConverted(out, codePage, value);
  out->push_back('\r');
}

// Appends a name or subject field: the text converted, at most `limit`
// bytes of it, and its zero byte.
void AppendField(std::string* out, int codePage, std::string_view value, size_t limit) {
  std::string field;
  AppendConverted(&field, codePage, value);
  // The cut is made in 866 bytes after conversion: 40 converted bytes keep the first 35, and with
  // the zero the field takes 36.
  if (field.size() > limit) field.resize(limit);
  out->append(field);
  out->push_back('\0');
}

// Appends a plain line: the prefix, the value converted, CR. Nothing for an
// empty value.
void AppendLine(std::string* out, const char* prefix, int codePage, std::string_view value) {
  if (value.empty()) return;
  out->append(prefix);
  AppendConverted(out, codePage, value);
  out->push_back('\r');
}

}  // namespace

const char* AttributeName(int bit) {
  // Bits outside 0..15 give "" instead of reading past the table.
  return bit >= 0 && bit < 16 ? kAttributeNames[bit] : "";
}

std::string AttributeNames(uint16_t attribute) {
  std::string names;
  for (int bit = 0; bit < 16; ++bit) {
    // For 0x0101, bits 0 and 8 are set, giving "Private Local".
    if (!(attribute & (1u << bit))) continue;
    if (!names.empty()) names.push_back(' ');
    names.append(kAttributeNames[bit]);
  }
  return names;
}

// p must hold 58 bytes; these offsets must match Encode and the offsets in the header's field
// comments.
PacketHeader PacketHeader::Decode(const uint8_t* p) {
  PacketHeader h;
  h.origNode = GetU16(p + 0);
  h.destNode = GetU16(p + 2);
  h.year = GetU16(p + 4);
  h.month = GetU16(p + 6);
  h.day = GetU16(p + 8);
  h.hour = GetU16(p + 10);
  h.minute = GetU16(p + 12);
  h.second = GetU16(p + 14);
  h.baud = GetU16(p + 16);
  h.packetType = GetU16(p + 18);
  h.origNet = GetU16(p + 20);
  h.destNet = GetU16(p + 22);
  h.productLow = p[24];
  h.revisionMajor = p[25];
  // The password is copied raw; all 8 bytes may be used, with no terminator.
  std::memcpy(h.password, p + 26, kPacketPasswordSize);
  h.qOrigZone = GetU16(p + 34);
  h.qDestZone = GetU16(p + 36);
  h.auxNet = GetU16(p + 38);
  h.capabilityCopy = GetU16(p + 40);
  h.productHigh = p[42];
  h.revisionMinor = p[43];
  h.capability = GetU16(p + 44);
  h.origZone = GetU16(p + 46);
  h.destZone = GetU16(p + 48);
  h.origPoint = GetU16(p + 50);
  h.destPoint = GetU16(p + 52);
  std::memcpy(h.productData, p + 54, sizeof h.productData);
  return h;
}

void PacketHeader::Encode(uint8_t* p) const {
  PutU16(p + 0, origNode);
  PutU16(p + 2, destNode);
  PutU16(p + 4, year);
  PutU16(p + 6, month);
  PutU16(p + 8, day);
  PutU16(p + 10, hour);
  PutU16(p + 12, minute);
  PutU16(p + 14, second);
  PutU16(p + 16, baud);
  PutU16(p + 18, packetType);
  PutU16(p + 20, origNet);
  PutU16(p + 22, destNet);
  p[24] = productLow;
  p[25] = revisionMajor;
  std::memcpy(p + 26, password, kPacketPasswordSize);
  PutU16(p + 34, qOrigZone);
  PutU16(p + 36, qDestZone);
  PutU16(p + 38, auxNet);
  PutU16(p + 40, capabilityCopy);
  p[42] = productHigh;
  p[43] = revisionMinor;
  PutU16(p + 44, capability);
  PutU16(p + 46, origZone);
  PutU16(p + 48, destZone);
  PutU16(p + 50, origPoint);
  PutU16(p + 52, destPoint);
  std::memcpy(p + 54, productData, sizeof productData);
}

std::string_view PackedMessage::dateText() const {
  size_t n = 0;
  while (n < kFtnDateSize && date[n] != 0) ++n;
  return std::string_view(date, n);
}

HRESULT ParsePacket(std::span<const uint8_t> bytes, PacketContents* out) {
  if (!out) return E_POINTER;
  *out = PacketContents();
  const uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  // Anything shorter than a header is refused before any field is read.
  if (size < kPacketHeaderSize) return E_FAIL;
  out->header = PacketHeader::Decode(data);
  out->origin = out->header.origin();
  out->destination = out->header.destination();

  size_t pos = kPacketHeaderSize;
  for (;;) {
    // pos never passes size, because it only moves to textEnd + 1 with textEnd < size. Fewer than
    // two bytes left means the terminator was cut off, so complete stays false.
    if (size - pos < 2) break;  // no type field: the terminator is missing
    PackedMessage m;
    m.type = GetU16(data + pos);
    // Any type other than 2, including the 0 of the two-zero terminator, ends the list as
    // complete; bytes after it are not read.
    if (m.type != kPackedMessageType) {
      out->complete = true;
      break;
    }
    // A message whose fixed part is cut off is dropped, like one with an unterminated text.
    if (size - pos < kPackedFixedSize) break;
    const uint8_t* f = data + pos;
    m.origNode = GetU16(f + 2);
    m.destNode = GetU16(f + 4);
    m.origNet = GetU16(f + 6);
    m.destNet = GetU16(f + 8);
    m.attribute = GetU16(f + 10);
    m.cost = GetU16(f + 12);
    std::memcpy(m.date, f + 14, kFtnDateSize);

    // Four zero-terminated texts; a missing zero byte means the message was
    // cut off and is not taken.
    size_t toStart = pos + kPackedFixedSize;
    size_t toEnd = FindZero(data, toStart, size);
    if (toEnd == size) break;
    // Each search starts one past the previous zero byte; when that equals size, FindZero returns
    // size and the loop ends.
    size_t fromEnd = FindZero(data, toEnd + 1, size);
    if (fromEnd == size) break;
    size_t subjectEnd = FindZero(data, fromEnd + 1, size);
    if (subjectEnd == size) break;
    size_t textEnd = FindZero(data, subjectEnd + 1, size);
    if (textEnd == size) break;

    // Names and subject are copied into strings; only the text stays a view into `bytes`.
    m.toUserName = Trim(View(data, toStart, toEnd));
    m.fromUserName = Trim(View(data, toEnd + 1, fromEnd));
    m.subject = TrimEnd(View(data, fromEnd + 1, subjectEnd));
    m.text = View(data, subjectEnd + 1, textEnd);
    m.offset = pos;
    // For the texts "All", "Ivan", "Hi" and "x", the length is 34 fixed + 4 + 5 + 3 + 2 = 48
    // bytes.
    m.length = textEnd + 1 - pos;
    out->messages.push_back(std::move(m));
    pos = textEnd + 1;
  }
  return S_OK;
}


std::string PacketFile::packetNameFor(std::time_t t) {
  char buf[16];
  // Eight hex digits, ".PKT" and the zero byte take 13 of the 16 bytes.
  std::snprintf(buf, sizeof buf, "%08X.PKT", static_cast<unsigned>(Crc32(TimeText(t))));
  return buf;
}

bool PacketFile::isPacketName(std::string_view name) {
  if (name.size() < 4) return false;
  // The last four characters are compared after toupper, so "a.pkt" and "B.Se1" match; names
  // shorter than four characters never do.
  std::string_view ext = name.substr(name.size() - 4);
  auto is = [&](const char* e) {
    for (size_t i = 0; i < 4; ++i)
      if (std::toupper(static_cast<unsigned char>(ext[i])) != e[i]) return false;
    return true;
  };
  return is(".PKT") || is(".SEC") || is(".SE1");
}

PacketFile::~PacketFile() { close(); }

void PacketFile::close() {
  // Unmapping makes the text views in contents_ dangle; contents_ is cleared further down.
  if (map_) ::munmap(map_, mapSize_);
  map_ = nullptr;
  mapSize_ = 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // A packet still being written is deleted. The writeFailed_ flag that abandon sets is reset
  // below, so the object can create or load again.
  if (writeFd_ >= 0) abandon();
  contents_ = PacketContents();
  path_.clear();
  fileName_.clear();
  tempPath_.clear();
  buffer_.clear();
  buffer_.shrink_to_fit();
  writeFailed_ = false;
  writeFailure_ = E_FAIL;
}

HRESULT PacketFile::loadPacket(const std::string& pathArg, Access access) {
  std::string path = pathArg;  // the argument may be our own path_
  close();
  int fd = -1;
  if (access == Access::kExclusive) {
    HRESULT hr = OpenExclusive(path, &fd);
    if (Failed(hr)) return hr;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return E_FAIL;
    // With LOCK_NB, a holder of an exclusive lock makes this fail at once with EWOULDBLOCK,
    // reported as E_ACCESSDENIED; other errors give E_FAIL.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      return err == EWOULDBLOCK ? E_ACCESSDENIED : E_FAIL;
    }
  }
  struct stat st;
  // The size check comes before mmap, so a file too short for a header, including an empty one
  // that mmap would refuse, gives E_FAIL.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) < kPacketHeaderSize) {
    ::close(fd);
    return E_FAIL;
  }
  size_t size = static_cast<size_t>(st.st_size);
  // The descriptor is kept in fd_ after mapping, so its lock lasts as long as the messages are in
  // use.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    return E_FAIL;
  }
  ::madvise(map, size, MADV_SEQUENTIAL);
  // The members are set before ParsePacket so that close() on its failure unmaps and closes them.
  fd_ = fd;
  map_ = map;
  mapSize_ = size;
  HRESULT hr = ParsePacket(std::span<const uint8_t>(static_cast<const uint8_t*>(map), size),
                           &contents_);
  if (Failed(hr)) {
    close();
    return hr;
  }
  // Set only on success, so a failed load leaves path_ and fileName_ empty.
  path_ = path;
  fileName_ = std::filesystem::path(path).filename().string();
  return S_OK;
}

HRESULT PacketFile::createPacket(const std::string& directory, const PacketSettings& settings,
                                 bool withPassword, std::time_t now) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += packetNameFor(now);
  return createPacketFile(path, settings, withPassword, now);
}

HRESULT PacketFile::createPacketFile(const std::string& pathArg, const PacketSettings& settings,
                                     bool withPassword, std::time_t now) {
  std::string path = pathArg;
  close();
  // The packet is written under a temporary name beside its final one and
  // renamed by finish(), so no half-written file ever carries the name.
  std::string temp = path + ".XXXXXX";
  // mkostemp replaces "XXXXXX" in temp in place and creates the file in the final file's
  // directory, so finish() renames it within one file system.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return E_FAIL;
  ::fchmod(fd, 0644);
  writeFd_ = fd;
  tempPath_ = temp;
  path_ = path;
  fileName_ = std::filesystem::path(path).filename().string();

  PacketHeader h;
  // The header time is the UTC breakdown after adding kFtnTimeOffset. The month stays tm_mon, 0
  // for January, as the header's 0-11 field expects.
  std::time_t shifted = now + kFtnTimeOffset;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  h.year = static_cast<uint16_t>(tm.tm_year + 1900);
  h.month = static_cast<uint16_t>(tm.tm_mon);
  h.day = static_cast<uint16_t>(tm.tm_mday);
  h.hour = static_cast<uint16_t>(tm.tm_hour);
  h.minute = static_cast<uint16_t>(tm.tm_min);
  h.second = static_cast<uint16_t>(tm.tm_sec);
  h.packetType = 2;
  h.origNode = settings.origin.node;
  h.origNet = settings.origin.net;
  h.destNode = settings.destination.node;
  h.destNet = settings.destination.net;
  h.productLow = kProductCode;
  h.productHigh = kProductCode;
  // At most 8 bytes are copied: a longer password is cut, and a shorter one keeps the header's
  // zero padding.
  if (withPassword)
    std::memcpy(h.password, settings.password.data(),
                std::min(settings.password.size(), kPacketPasswordSize));
  // The zone goes into both the copy fields that origin() and destination() read and the later
  // zone fields.
  h.qOrigZone = h.origZone = settings.origin.zone;
  h.qDestZone = h.destZone = settings.destination.zone;
  h.origPoint = settings.origin.point;
  h.destPoint = settings.destination.point;
  contents_.header = h;
  contents_.origin = h.origin();
  contents_.destination = h.destination();

  uint8_t raw[kPacketHeaderSize];
  h.Encode(raw);
  // Only buffer_ holds the header; nothing reaches the file until a flush.
  buffer_.assign(reinterpret_cast<const char*>(raw), sizeof raw);
  return S_OK;
}

HRESULT PacketFile::appendMessage(const OutgoingMessage& m) {
  // Checked first: after abandon has closed writeFd_, a failed packet still answers E_FAIL rather
  // than E_UNEXPECTED.
  if (writeFailed_) return E_FAIL;
  if (writeFd_ < 0) return E_UNEXPECTED;
  const bool echo = m.isEchomail();
  const int cp = m.codePage;
  std::string& out = buffer_;

  AppendU16(&out, m.type);
  AppendU16(&out, m.origNode);
  AppendU16(&out, echo ? contents_.destination.node : m.destNode);
  AppendU16(&out, m.origNet);
  AppendU16(&out, echo ? contents_.destination.net : m.destNet);
  AppendU16(&out, m.attribute);
  AppendU16(&out, m.cost);
  // The date field is always 20 bytes. A date like "12 Dec 26  18:35:11" is 19 characters; a
  // shorter one is padded with zeros, a longer one is cut, and c_str supplies the 20th byte as
  // zero.
  std::string date = m.date.empty() ? FtnDateFor(std::time(nullptr)) : m.date;
  // At most 19 characters, so that the field always holds its zero byte.
  date.resize(kFtnDateSize - 1);
  out.append(date.c_str(), kFtnDateSize);  // the zero padding included

  AppendField(&out, cp, m.toUserName, kMaxPackedName);
  AppendField(&out, cp, m.fromUserName, kMaxPackedName);
  AppendField(&out, cp, m.subject, kMaxPackedSubject);

  if (echo) {
    AppendLine(&out, "AREA:", cp, m.area);
  } else {
    AppendKludge(&out, "INTL", false, cp, m.intl);
    AppendKludge(&out, "TOPT", false, cp, m.topt);
    AppendKludge(&out, "FMPT", false, cp, m.fmpt);
    AppendKludge(&out, "FLAGS", true, cp, m.flags);
  }
  AppendKludge(&out, "MSGID", true, cp, m.msgid);
  AppendKludge(&out, "REPLY", true, cp, m.reply);
  AppendKludge(&out, "TZ", true, cp, m.tz);
  AppendKludge(&out, "RFC-MIME-Version", true, cp, m.rfcMimeVersion);
  AppendKludge(&out, "RFC-Content-Type", true, cp, m.rfcContentType);
  AppendKludge(&out, "RFC-Content-Transfer-Encoding", true, cp, m.rfcContentTransferEncoding);
  AppendKludge(&out, "RFC-References", true, cp, m.rfcReferences);
  // The line is followed by a second CR, which makes an empty line before the body.
  if (!echo && !m.redirectedTo.empty()) {
    AppendLine(&out, "", cp, m.redirectedTo);
    out.push_back('\r');
  }
  if (!m.body.empty()) {
    std::string body;
    // The body is converted into its own string first, so the line-end rewrite and the final CR
    // apply only to the body.
    AppendConverted(&body, m.bodyCodePage ? m.bodyCodePage : cp, m.body);
    AppendWithCrLines(&out, body);
  }
  if (echo) {
    AppendLine(&out, "--- ", cp, m.tearline);
    AppendLine(&out, " * Origin: ", cp, m.origin);
    AppendLine(&out, "SEEN-BY: ", cp, m.seenBy);
    // The PATH kludge takes the same seenBy value as the SEEN-BY line.
    AppendKludge(&out, "PATH", true, cp, m.seenBy);
  }
  // This zero ends the text field; it is what ParsePacket's fourth FindZero looks for.
  out.push_back('\0');
  return buffer_.size() >= kWriteChunk ? flush() : S_OK;
}

HRESULT PacketFile::appendPacked(const PackedMessage& m) {
  if (writeFailed_) return E_FAIL;
  if (writeFd_ < 0) return E_UNEXPECTED;
  std::string& out = buffer_;
  // Numbers go out as stored, type included. Unlike appendMessage, the destination is never
  // rewritten, and the names are neither converted nor cut.
  for (uint16_t v : {m.type, m.origNode, m.destNode, m.origNet, m.destNet, m.attribute, m.cost})
    AppendU16(&out, v);
  out.append(m.date, kFtnDateSize);
  for (const std::string* s : {&m.toUserName, &m.fromUserName, &m.subject}) {
    out.append(*s);
    out.push_back('\0');
  }
  // m.text is a view, so the PacketFile that read it must still be loaded.
  out.append(m.text);
  out.push_back('\0');
  return buffer_.size() >= kWriteChunk ? flush() : S_OK;
}

HRESULT PacketFile::flush() {
  if (!WriteAllToFd(writeFd_, buffer_.data(), buffer_.size())) {
    // errno is read before abandon can change it. abandon sets writeFailed_, and writeFailure_
    // keeps this status for finish().
    HRESULT hr = StatusFromErrno(errno);
    abandon();
    writeFailure_ = hr;
    return hr;
  }
  buffer_.clear();
  return S_OK;
}

HRESULT PacketFile::finish() {
  if (writeFailed_) return writeFailure_;
  if (writeFd_ < 0) return E_UNEXPECTED;
  // The two zero bytes are the terminator that ParsePacket reads as type 0.
  buffer_.append(2, '\0');
  if (HRESULT hr = flush(); Failed(hr)) return hr;
  // Syncing before the close and the rename puts the data on disk before the packet name points to
  // it; a close error replaces only a successful status.
  HRESULT hr = SyncFd(writeFd_) == 0 ? S_OK : StatusFromErrno(errno);
  if (::close(writeFd_) != 0 && Succeeded(hr)) hr = StatusFromErrno(errno);
  writeFd_ = -1;
  // The rename runs only when every earlier step succeeded.
  if (Succeeded(hr) && RenamePath(tempPath_, path_) != 0) hr = StatusFromErrno(errno);
  if (Failed(hr)) {
    // abandon unlinks the temporary file, so no file of the final name is made.
    abandon();
    writeFailure_ = hr;
    return hr;
  }
  // After the rename, no file has the temporary name, and nothing must try to unlink it.
  tempPath_.clear();
  // Syncs the directory so that the rename itself is recorded.
  SyncDirectory(DirectoryOf(path_));
  buffer_.clear();
  buffer_.shrink_to_fit();
  return S_OK;
}

void PacketFile::abandon() {
  if (writeFd_ >= 0) ::close(writeFd_);
  writeFd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  buffer_.clear();
  // The flag holds until close(), so every later append or finish fails.
  writeFailed_ = true;
}

}  // namespace qv::ftn
