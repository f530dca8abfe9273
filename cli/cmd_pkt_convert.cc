// qv pkt convert FILE.PKT OUTDIR: writes each packed message of a packet as
// the Internet message that the gateway would store.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/profile_mapping.h"
#include "ftn/core/ftn_message.h"
#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/packet_file.h"
#include "ftn/core/to_internet.h"
#include "host/client/mime_message.h"
#include "platform/codepage.h"
#include "platform/directories.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace qv::cli {
namespace {

int PktConvert(const std::vector<std::string>& args);

const Command kPktConvert = {
    "pkt convert", "write the messages of an FTN packet as the Internet messages stored",
    "Usage: qv pkt convert [--shema NAME] FILE.PKT OUTDIR\n"
    "\n"
    "Reads FILE.PKT and writes each packed message as the Internet message that\n"
    "the gateway would store for it: OUTDIR/0001.eml for the first message,\n"
    "0002.eml for the second, and so on (OUTDIR is created when missing; files\n"
    "of these names are replaced). The messages are in KOI8-R, with the FTN\n"
    "data in \"X-FTN-\" headers and From, To, Message-ID and References derived\n"
    "from the kludges.\n"
    "\n"
    "The conversion follows the store options of the current profile's default\n"
    "shema (INCLUDE_FTN_SOURCE, FTN_TEAR, LINK_BY_MSGID, REMOVE_DUP_FTN_RFC,\n"
    "REMOVE_SEENBY, REMOVE_FTN_PATH, MAKE_CC), or of the shema NAME; without a\n"
    "shema, the built-in \"Default\" store options.\n"
    "\n"
    "For each message one line is printed: the file name, the area (or\n"
    "NETMAIL), sender and recipient, the duplicate key (CRC-32 of the MSGID,\n"
    "00000000 without one) and \"to me\" for echomail addressed to one of the\n"
    "profile's points when MAKE_CC is on. The mail account that the message\n"
    "would be filed under is printed once; it is kept beside the message, not\n"
    "in the .eml file.\n"
    "\n"
    "Exit status: 0 all written, 1 the packet cannot be read or a message not\n"
    "written, 2 usage error.\n"
    "\n"
    "Example:\n"
    "  qv pkt convert inbound/1D93DF00.PKT /tmp/mail\n",
    PktConvert};
QV_COMMAND(kPktConvert.name, kPktConvert.summary, kPktConvert.help, kPktConvert.run);

// Each message goes from packed form through parseFtnText and toInternetMessage to MIME source and
// then an atomic write, under the store options of the loaded mapping. A failing message is
// counted and skipped, so the rest of the packet is still written.
int PktConvert(const std::vector<std::string>& args) {
  std::vector<std::string> paths = args;
  std::string shemaName, error;
  // paths is a copy so that TakeShemaOption can take --shema NAME out of it. What remains must be
  // exactly FILE.PKT and OUTDIR, with no other dashed argument.
  if (!TakeShemaOption(&paths, &shemaName, &error)) return Usage(kPktConvert, error);
  for (const std::string& a : paths)
    if (a.size() > 1 && a[0] == '-') return Usage(kPktConvert, "unknown option '" + a + "'");
  if (paths.size() != 2) return Usage(kPktConvert, "FILE.PKT and OUTDIR are needed");
  const std::string& file = paths[0];
  const std::string& outDir = paths[1];

  ProfileMapping mapping;
  if (!LoadProfileMapping(shemaName, &mapping, &error)) return Fail(error);

  ftn::PacketFile packet;
  // Loading with shared access lets E_ACCESSDENIED be told apart as a packet the gateway holds,
  // rather than a file that is no packet.
  HRESULT hr = packet.loadPacket(file, ftn::PacketFile::Access::kShared);
  if (hr == E_ACCESSDENIED) return Fail("'" + file + "' is in use by another program");
  if (Failed(hr)) return Fail("cannot read '" + file + "' as a packet");
  // OUTDIR is created only once the packet has loaded, so a bad packet leaves no new directory
  // behind.
  if (Failed(CreateDirectoryPath(outDir))) return Fail("cannot create '" + outDir + "'");

  std::printf("%s\n", DescribeProfileMapping(mapping).c_str());
  // The account name is held in the ANSI code page and is converted to UTF-8 for the terminal.
  std::printf("account: '%s' (%s)\n", ConvertText(AnsiCodePage(), kCodePageUtf8,
                                                  mapping.options.accountName).c_str(),
              mapping.options.accountId.empty() ? "no id" : mapping.options.accountId.c_str());
  int failures = 0;
  for (size_t i = 0; i < packet.messageCount(); ++i) {
    char name[32];
    // File names count from 1 and are padded to four digits: i = 0 gives 0001.eml and i = 11 gives
    // 0012.eml. From the 10000th message on, the name simply grows to five digits, which name[32]
    // still holds.
    std::snprintf(name, sizeof name, "%04zu.eml", i + 1);
    ftn::FtnMessage m = ftn::FtnMessage::fromPacked(packet.message(i));
    m.packetOrigin = packet.origin();
    ftn::parseFtnText(&m);
    ComPtr<client::MimeMessage> mime = client::MimeMessage::Create();
    std::string source;
    // Both calls must return exactly S_OK. Any other result, S_FALSE included, counts the message
    // as not converted.
    if (ftn::toInternetMessage(&m, mime.get(), mapping.options) != S_OK ||
        mime->GetSource(&source) != S_OK) {
      std::printf("%s: cannot be converted\n", name);
      ++failures;
      continue;
    }
    // WriteFileAtomic replaces a file of the same name left from an earlier run.
    if (Failed(WriteFileAtomic(JoinPath(outDir, name), source))) {
      std::printf("%s: cannot be written\n", name);
      ++failures;
      continue;
    }
    std::string from, to;
    // From and To are read back from the built MIME message, so the printed line shows the
    // addresses as stored, not the kludges they came from.
    mime->GetHeader("From", &from, client::TextForm::kUtf8);
    mime->GetHeader("To", &to, client::TextForm::kUtf8);
    // The area name is 866 text and is converted for the terminal. The duplicate key prints as
    // eight upper-case hex digits.
    std::printf("%s: %s, %s -> %s, dupe %08X%s\n", name,
                m.isEchomail() ? ConvertText(kCodePage866, kCodePageUtf8, m.area).c_str()
                               : "NETMAIL",
                from.c_str(), to.c_str(), m.dupeKey, m.toMe ? ", to me" : "");
  }
  // Converted messages are the total less the failures: 5 messages with 1 failure print "4
  // message(s)".
  std::printf("%zu message(s) converted into %s\n", packet.messageCount() - size_t(failures),
              outDir.c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qv::cli
