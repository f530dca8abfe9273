// PacketFile: one FTN packet file being read or written.
//
// A packet is a 58-byte header, packed messages one after another, and two
// zero bytes. All numbers are little-endian u16. The reader maps the whole
// file and never reads past its end; the writer builds a new file beside its
// final name and renames it into place when the packet is finished, so a
// file named as a packet is always complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/core/ftn_address.h"
#include "platform/codepage.h"
#include "platform/status.h"

namespace qv::ftn {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPackedFixedSize = 34;  // seven numbers and the date
inline constexpr size_t kFtnDateSize = 20;      // date field, zero-padded
inline constexpr size_t kPacketPasswordSize = 8;
inline constexpr uint16_t kPackedMessageType = 2;
// The longest names and subject of a packed message, in bytes of code page
// 866 (36 and 72 with their zero byte): tossers refuse the whole packet when
// one is longer.
inline constexpr size_t kMaxPackedName = 35;
inline constexpr size_t kMaxPackedSubject = 71;

// Attribute bits of a packed message.
inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrLocal = 0x0100;
inline constexpr uint16_t kNetmailAttributes = kAttrPrivate | kAttrLocal;

// The display name of attribute bit `bit` (0..15): "Private", "Crash", ...
// "FileUpdateReq"; "" for a bit outside 0..15.
const char* AttributeName(int bit);
// The names of the bits set in `attribute`, from bit 0 up, separated by one
// blank ("Private Local"); "" for 0.
std::string AttributeNames(uint16_t attribute);

// The 58-byte packet header, field by field.
struct PacketHeader {
  uint16_t origNode = 0;    // 0
  uint16_t destNode = 0;    // 2
  uint16_t year = 0;        // 4: full year
  uint16_t month = 0;       // 6: 0-11
  uint16_t day = 0;         // 8: 1-31
  uint16_t hour = 0;        // 10
  uint16_t minute = 0;      // 12
  uint16_t second = 0;      // 14
  uint16_t baud = 0;        // 16
  uint16_t packetType = 2;  // 18
  uint16_t origNet = 0;     // 20
  uint16_t destNet = 0;     // 22
  uint8_t productLow = 0;   // 24
  uint8_t revisionMajor = 0;                   // 25
  uint8_t password[kPacketPasswordSize] = {};  // 26: zero-padded, no terminator at 8
  uint16_t qOrigZone = 0;   // 34: origin zone (copy)
  uint16_t qDestZone = 0;   // 36: destination zone (copy)
  uint16_t auxNet = 0;      // 38
  uint16_t capabilityCopy = 0;  // 40: capability word, validation copy
  uint8_t productHigh = 0;  // 42
  uint8_t revisionMinor = 0;  // 43
  uint16_t capability = 0;  // 44
  uint16_t origZone = 0;    // 46
  uint16_t destZone = 0;    // 48
  uint16_t origPoint = 0;   // 50
  uint16_t destPoint = 0;   // 52
  uint8_t productData[4] = {};  // 54

  // Reads the fields from 58 bytes at p / writes them there.
  static PacketHeader Decode(const uint8_t* p);
  void Encode(uint8_t* p) const;

  // The addresses the reader takes: origin from offsets 34/20/0/50,
  // destination from 36/22/2/52.
  FtnAddress origin() const { return FtnAddress(qOrigZone, origNet, origNode, origPoint); }
  FtnAddress destination() const {
    return FtnAddress(qDestZone, destNet, destNode, destPoint);
  }
};

// The seven numbers that begin every packed message.
struct PackedNumbers {
  uint16_t type = kPackedMessageType;
  uint16_t origNode = 0;
  uint16_t destNode = 0;
  uint16_t origNet = 0;
  uint16_t destNet = 0;
  uint16_t attribute = 0;
  uint16_t cost = 0;
};

// One packed message as read from a packet. Names and subject are the bytes
// of the packet (code page 866), trimmed as the reader trims them; `text` is
// the whole message text without its zero byte and points into the packet's
// bytes: it stays valid while the PacketFile that read it stays loaded.
struct PackedMessage : PackedNumbers {
  char date[kFtnDateSize] = {};  // the date field as stored
  std::string toUserName;        // trimmed at both ends
  std::string fromUserName;      // trimmed at both ends
  std::string subject;           // trimmed at its end
  std::string_view text;
  size_t offset = 0;  // where the message starts in the packet
  size_t length = 0;  // from the type field to the text's zero byte, inclusive

  // The date text: the date field up to its first zero byte (at most 20).
  std::string_view dateText() const;
};

// What the writer needs of the shema: the point's address (origin), the
// boss's address (destination) and the packet password ("PASS").
struct PacketSettings {
  FtnAddress origin;
  FtnAddress destination;
  std::string password;
};

// One message to be written. Every text is in `codePage` (the body in
// `bodyCodePage`) and is converted to code page 866 when written (a piece
// whose conversion fails is left out), after which the byte 0x8D becomes
// "H"; names longer than kMaxPackedName bytes and a subject longer than
// kMaxPackedSubject are cut there. Each element of the text is written
// only when it is non-empty, in this order:
//   echomail (area non-empty): "AREA:" area;
//   netmail: the kludges INTL, TOPT, FMPT (no colon), FLAGS;
//   the kludges MSGID, REPLY, TZ, RFC-MIME-Version, RFC-Content-Type,
//     RFC-Content-Transfer-Encoding, RFC-References;
//   netmail: the redirected-recipient line and an empty line;
//   the body;
//   echomail: "--- " tearline, " * Origin: " origin, "SEEN-BY: " seenBy and
//     the kludge PATH with the seenBy value.
// Lines end with CR; the body's CR LF and LF line ends become CR.
struct OutgoingMessage : PackedNumbers {
  int codePage = kCodePageKoi8r;
  std::string date;  // FTN date text; empty: the current UTC time plus 4 hours
  std::string toUserName;
  std::string fromUserName;
  std::string subject;
  std::string area;  // echomail when non-empty
  std::string intl;
  std::string topt;
  std::string fmpt;
  std::string flags;
  std::string msgid;
  std::string reply;
  std::string tz;
  std::string rfcMimeVersion;
  std::string rfcContentType;
  std::string rfcContentTransferEncoding;
  std::string rfcReferences;
  std::string redirectedTo;  // the whole line, "To: ..."
  std::string_view body;     // must outlive appendMessage
  int bodyCodePage = 0;      // 0: codePage
  std::string tearline;
  std::string origin;
  std::string seenBy;  // the sender's net/node, for SEEN-BY and PATH

  bool isEchomail() const { return !area.empty(); }
};

// What the reader found in a packet's bytes.
struct PacketContents {
  PacketHeader header;
  FtnAddress origin;
  FtnAddress destination;
  std::vector<PackedMessage> messages;
  // True when reading stopped at a type field other than 2 (normally the
  // terminator); false when the bytes ended first (the incomplete last
  // message, if any, is not in the list).
  bool complete = false;
};

// Reads a packet from memory. S_OK (possibly with zero messages); E_FAIL
// when there are fewer than 58 bytes; E_POINTER for null out. The messages'
// texts point into `bytes`.
HRESULT ParsePacket(std::span<const uint8_t> bytes, PacketContents* out);

class PacketFile {
 public:
  enum class Access {
    kExclusive,  // read-write, no sharing: the gateway's own use
    kShared,     // read-only under a shared lock: viewers such as a dump
  };

  // The packet name for a packet made at `t`: "%08X.PKT" of the CRC-32 of
  // TimeText(t). Two packets made within one second get the same name.
  static std::string packetNameFor(std::time_t t);
  // True for names of received packets: ending in ".PKT", ".SEC" or ".SE1",
  // compared without regard to case.
  static bool isPacketName(std::string_view name);

  PacketFile() = default;
  ~PacketFile();  // close()
  PacketFile(const PacketFile&) = delete;
  PacketFile& operator=(const PacketFile&) = delete;

  // ---- Reading
  // Opens the file (closing what the object held), locks it without waiting,
  // maps it whole and reads the header and every message. E_ACCESSDENIED
  // when another holder has the file locked; E_FAIL when it cannot be
  // opened or mapped or is shorter than 58 bytes. A packet without
  // terminator loads with the messages that are complete.
  HRESULT loadPacket(const std::string& path, Access access = Access::kExclusive);

  size_t messageCount() const { return contents_.messages.size(); }
  const PackedMessage& message(size_t i) const { return contents_.messages[i]; }
  const std::vector<PackedMessage>& messages() const { return contents_.messages; }
  bool complete() const { return contents_.complete; }

  // ---- Both: the header read or written, and its two addresses.
  const PacketHeader& header() const { return contents_.header; }
  const FtnAddress& origin() const { return contents_.origin; }
  const FtnAddress& destination() const { return contents_.destination; }

  // ---- Writing
  // Creates the packet "<directory>/<packetNameFor(now)>" (replacing a file
  // of that name when finished) and writes its header: origin and
  // destination from `settings`, the date of `now` plus four hours in UTC,
  // the password only when `withPassword`. E_FAIL when the file cannot be
  // created.
  HRESULT createPacket(const std::string& directory, const PacketSettings& settings,
                       bool withPassword, std::time_t now = std::time(nullptr));
  // The same with the path chosen by the caller.
  HRESULT createPacketFile(const std::string& path, const PacketSettings& settings,
                           bool withPassword, std::time_t now = std::time(nullptr));
  // Writes one packed message laid out as OutgoingMessage describes. For
  // echomail the message's destination net and node become the packet's
  // destination. E_UNEXPECTED when no packet is being written; E_FAIL on a
  // write error (the packet is then abandoned).
  HRESULT appendMessage(const OutgoingMessage& message);
  // Writes a message read from a packet as it is: numbers, date, names,
  // subject and text unchanged.
  HRESULT appendPacked(const PackedMessage& message);
  // Writes the two zero bytes, syncs and closes the file and gives it its
  // name. On any error (this or an earlier write's) no file of that name is
  // made, and the status tells the error as StatusFromErrno does (a full
  // disk: E_DISK_FULL), else E_FAIL.
  HRESULT finish();

  // The name "%08X.PKT" (or the base name of the caller's path) and the
  // whole path of the packet being written or read.
  const std::string& fileName() const { return fileName_; }
  const std::string& path() const { return path_; }

  // Unmaps and closes a packet read; abandons (deletes) a packet being
  // written that was not finished. Frees the messages.
  void close();

 private:
  HRESULT flush();
  void abandon();

  PacketContents contents_;
  std::string path_;
  std::string fileName_;
  // Reading.
  int fd_ = -1;
  void* map_ = nullptr;
  size_t mapSize_ = 0;
  // Writing.
  int writeFd_ = -1;
  std::string tempPath_;
  std::string buffer_;
  bool writeFailed_ = false;
  HRESULT writeFailure_ = E_FAIL;  // what the failed write answered
};

}  // namespace qv::ftn
