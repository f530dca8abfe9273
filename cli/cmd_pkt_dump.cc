// qv pkt dump FILE: prints the header and every message of an FTN packet as
// "key: value" lines, one blank line between the parts.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "ftn/core/ftn_text.h"
#include "ftn/core/packet_file.h"
#include "platform/codepage.h"

namespace qv::cli {
namespace {

using ftn::FtnAddress;
using ftn::PackedMessage;
using ftn::PacketFile;

int PktDump(const std::vector<std::string>& args);

const Command kPktDump = {
    "pkt dump", "print the header and the messages of an FTN packet file",
    "Usage: qv pkt dump FILE\n"
    "\n"
    "Reads FILE as an FTN packet (type 2 header of 58 bytes, packed messages,\n"
    "two zero bytes) and prints it as \"key: value\" lines. Texts are shown\n"
    "converted from code page 866 to UTF-8; control characters in them are\n"
    "shown as \"?\".\n"
    "\n"
    "The packet:\n"
    "  file          the path given\n"
    "  origin        origin address (header offsets 34, 20, 0, 50)\n"
    "  destination   destination address (offsets 36, 22, 2, 52)\n"
    "  date          the header date, yyyy-mm-dd hh:mm:ss (month shown 1-12)\n"
    "  messages      how many complete messages were read\n"
    "  complete      \"yes\" when the packet ends with its terminator, \"no\"\n"
    "                when the file ends first (a cut last message is left out)\n"
    "\n"
    "Then, after a blank line, each message:\n"
    "  index         1, 2, ...\n"
    "  offset        where it starts in the file; length its size in bytes\n"
    "  type, origNode, destNode, origNet, destNet, attribute, cost\n"
    "                the seven numbers; attribute in hex with the names of its\n"
    "                bits (Private Crash ... FileUpdateReq)\n"
    "  date          the message's date text\n"
    "  to, from, subject\n"
    "  area          the echo area of the AREA: line (echomail only)\n"
    "  kludge        NAME VALUE, one line per kludge (0x01 line), in order\n"
    "  tail          a tear, origin or SEEN-BY line after the body\n"
    "  body          the size of the body in bytes\n"
    "\n"
    "The file is opened read-only under a shared lock: a packet that the\n"
    "gateway holds is reported as in use.\n"
    "\n"
    "Exit status: 0 shown, 1 the file cannot be read as a packet, 2 usage error.\n",
    PktDump};

// 866 text for the terminal: UTF-8, control characters as "?".
std::string Shown(std::string_view text) {
  // Conversion comes first. Every byte of a UTF-8 multibyte sequence is 0x80 or above, so
  // replacing bytes below 0x20 (except tab) and 0x7F afterwards cannot cut a converted character.
  // A 0x01 kludge mark, for example, shows as "?".
  std::string r = ConvertText(kCodePage866, kCodePageUtf8, text);
  for (char& c : r)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = '?';
  return r;
}

// A valid address prints in its full form. Otherwise the four raw fields are printed with
// "(invalid)", so the packet header can still be shown.
std::string AddressText(const FtnAddress& a) {
  std::string text;
  if (a.formatFull(&text) == S_OK) return text;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u:%u/%u.%u (invalid)", a.zone, a.net, a.node, a.point);
  return buf;
}

// Splits a kludge line (without its 0x01) into its name and value: the name
// ends at the first colon or blank; the blanks after it are skipped.
void SplitKludge(std::string_view line, std::string_view* name, std::string_view* value) {
  // Worked through: "MSGID: 1:2/3 abc" ends the name at the colon (index 5), skips the colon and
  // the blank, and gives the value "1:2/3 abc". "PID x" splits at the blank. A line with neither
  // separator is all name with an empty value.
  size_t end = line.find_first_of(": ");
  if (end == std::string_view::npos) end = line.size();
  *name = line.substr(0, end);
  size_t start = end;
  // Only one colon is skipped, then every blank after it.
  if (start < line.size() && line[start] == ':') ++start;
  while (start < line.size() && line[start] == ' ') ++start;
  *value = line.substr(start);
}

// Kludge lines are printed wherever they stand. Other lines are printed only when tail is set, and
// empty ones never, so body text never reaches the output.
void PrintLines(std::string_view part, char lineEnd, bool tail) {
  ftn::FtnLineReader lines(part, lineEnd);
  std::string_view line;
  while (lines.next(&line)) {
    if (ftn::IsKludgeLine(line)) {
      std::string_view name, value;
      // substr(1) drops the leading 0x01 before the split.
      SplitKludge(line.substr(1), &name, &value);
      std::printf("kludge: %s %s\n", Shown(name).c_str(), Shown(value).c_str());
    } else if (tail && !line.empty()) {
      std::printf("tail: %s\n", Shown(line).c_str());
    }
  }
}

// Fields print in the order the help lists them, and the header numbers are printed as read, with
// no conversion.
void PrintMessage(size_t index, const PackedMessage& m) {
  std::printf("\nindex: %zu\noffset: %zu\nlength: %zu\n", index, m.offset, m.length);
  std::printf("type: %u\norigNode: %u\ndestNode: %u\norigNet: %u\ndestNet: %u\n", m.type,
              m.origNode, m.destNode, m.origNet, m.destNet);
  std::string names = ftn::AttributeNames(m.attribute);
  // The blank between the hex number and the bit names is written only when there are names, so an
  // attribute with none prints as the bare hex value.
  std::printf("attribute: 0x%04X%s%s\ncost: %u\n", m.attribute, names.empty() ? "" : " ",
              names.c_str(), m.cost);
  std::printf("date: %s\n", Shown(m.dateText()).c_str());
  std::printf("to: %s\nfrom: %s\nsubject: %s\n", Shown(m.toUserName).c_str(),
              Shown(m.fromUserName).c_str(), Shown(m.subject).c_str());
  // SplitFtnText yields the AREA name, the head, body and tail, and the line end by which
  // PrintLines splits each part.
  ftn::FtnTextParts parts = ftn::SplitFtnText(m.text);
  if (!parts.area.empty()) std::printf("area: %s\n", Shown(parts.area).c_str());
  PrintLines(parts.head, parts.lineEnd, false);
  PrintLines(parts.body, parts.lineEnd, false);  // kludges that stand in the body
  PrintLines(parts.tail, parts.lineEnd, true);
  // The size is that of the raw body in the packet, before any conversion.
  std::printf("body: %zu\n", parts.body.size());
}

int PktDump(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return Usage(kPktDump, args.empty() ? "a packet file is needed" : "too many arguments");
  const std::string& path = args[0];
  PacketFile packet;
  HRESULT hr = packet.loadPacket(path, PacketFile::Access::kShared);
  if (hr == E_ACCESSDENIED)
    return Fail("cannot read '" + path + "': the packet is in use by another program");
  // A failed load is explained after the fact. stat first reports a missing or unreadable path by
  // errno, read right after the call. Then it reports something that is not a regular file, then a
  // file shorter than the 58-byte header. Anything else gets the general message.
  if (Failed(hr)) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
      return Fail("cannot read '" + path + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Fail("cannot read '" + path + "': not a file");
    // The header size is cast to off_t so that both sides of the comparison are signed file sizes.
    if (st.st_size < static_cast<off_t>(ftn::kPacketHeaderSize))
      return Fail("cannot read '" + path + "': shorter than a packet header (58 bytes)");
    return Fail("cannot read '" + path + "': the file cannot be opened or mapped");
  }
  const ftn::PacketHeader& h = packet.header();
  std::printf("file: %s\norigin: %s\ndestination: %s\n", path.c_str(),
              AddressText(packet.origin()).c_str(), AddressText(packet.destination()).c_str());
  // The header stores the month counted from 0, so it is shown plus one: a stored 0 prints as 01.
  std::printf("date: %04u-%02u-%02u %02u:%02u:%02u\n", h.year, h.month + 1u, h.day, h.hour,
              h.minute, h.second);
  std::printf("messages: %zu\ncomplete: %s\n", packet.messageCount(),
              packet.complete() ? "yes" : "no");
  // Messages are numbered from 1 in the output.
  for (size_t i = 0; i < packet.messageCount(); ++i) PrintMessage(i + 1, packet.message(i));
  return 0;
}

}  // namespace

QV_COMMAND(kPktDump.name, kPktDump.summary, kPktDump.help, kPktDump.run);

}  // namespace qv::cli
