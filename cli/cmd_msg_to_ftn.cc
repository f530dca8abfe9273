// qv msg to-ftn FILE.eml: prints the FTN message that the gateway would
// pack for a message written in the mail client.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/profile_mapping.h"
#include "ftn/core/from_internet.h"
#include "ftn/core/packed_display.h"
#include "ftn/core/packet_file.h"
#include "ftn/core/send_notes_text.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace qv::cli {
namespace {

int MsgToFtn(const std::vector<std::string>& args);

const Command kMsgToFtn = {
    "msg to-ftn", "show the FTN message that would be packed for an Internet message",
    "Usage: qv msg to-ftn [--shema NAME] FILE.eml\n"
    "\n"
    "Converts FILE.eml (a message as the mail client stores it, with the FTN\n"
    "headers that the compose hooks put in: X-FTN-AREA, X-FTN-MSGID,\n"
    "X-FTN-REPLY, ...) into the FTN message that the gateway would write into\n"
    "a packet, writes it through the packet writer and prints it as read back:\n"
    "\n"
    "  From: NAME, NET/NODE\n"
    "  To: NAME, NET/NODE\n"
    "  Subject, Date, Attributes\n"
    "  (an empty line, then the message text, converted from code page 866\n"
    "  to UTF-8, each kludge line marked with ^A for its 0x01 byte)\n"
    "\n"
    "Echomail (a non-empty X-FTN-AREA) goes to the boss of the current\n"
    "profile's default shema, or of the shema NAME; without a shema, to the\n"
    "recipient's address. Netmail to an Internet mailbox goes to \"UUCP\" at\n"
    "2:50/128 with a \"To:\" line at the top of the text. A message whose MSGID\n"
    "is missing or \"<UNDER CONSTRUCTION>\" gets a new one, as when it is sent.\n"
    "\n"
    "The text is the message's text part (text/plain, else text/html without\n"
    "its tags), decoded and converted to code page 866; after the message,\n"
    "lines tell what the conversion changed (names or subject shortened,\n"
    "characters sent as \"?\", parts not sent).\n"
    "\n"
    "Exit status: 0 shown; 1 the file cannot be read or the message cannot be\n"
    "sent through FTN (From without an FTN address, no sender or recipient\n"
    "name, no text part, netmail without text); 2 usage error.\n",
    MsgToFtn};
QV_COMMAND(kMsgToFtn.name, kMsgToFtn.summary, kMsgToFtn.help, kMsgToFtn.run);

// A directory of our own for the packet, removed with its content.
class TempDir {
 public:
  // mkdtemp replaces the six X's in place and creates the directory. When it fails, path_ stays
  // empty, and MsgToFtn checks for that before it writes anything.
  TempDir() {
    char tmpl[] = "/tmp/qv-to-ftn.XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  // Only message.pkt is removed before rmdir, and rmdir leaves behind a directory that still holds
  // anything else. So message.pkt is the one file a caller should put here.
  ~TempDir() {
    if (path_.empty()) return;
    std::remove(JoinPath(path_, "message.pkt").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The message goes the whole way the gateway takes it: parsed from the .eml into an FtnMessage,
// written into a one-message packet, and read back. What is printed is therefore what the packet
// reader gets from the written bytes, not the FtnMessage fields themselves.
int MsgToFtn(const std::vector<std::string>& args) {
  std::vector<std::string> rest = args;
  std::string shemaName, error;
  // rest is a copy of args so that TakeShemaOption can take the --shema pair out of it. Anything
  // else that starts with '-' and is longer than one character is an unknown option, so a lone "-"
  // still counts as FILE.
  if (!TakeShemaOption(&rest, &shemaName, &error)) return Usage(kMsgToFtn, error);
  for (const std::string& a : rest)
    if (a.size() > 1 && a[0] == '-') return Usage(kMsgToFtn, "unknown option '" + a + "'");
  if (rest.size() != 1)
    return Usage(kMsgToFtn, rest.empty() ? "FILE.eml is needed" : "one FILE.eml only");
  const std::string& file = rest[0];

  ProfileMapping mapping;
  if (!LoadProfileMapping(shemaName, &mapping, &error)) return Fail(error);
  std::string source;
  if (Failed(ReadWholeFile(file, &source))) return Fail("cannot read '" + file + "'");

  ftn::FtnMessage m;
  HRESULT hr = ftn::fromInternetMessage(source, &m);
  // The checks run from specific to general: first a From without an FTN address, then the refusal
  // text the conversion left in its notes, then a plain failure.
  if (hr == E_NOINTERFACE) return Fail("the From of '" + file + "' has no FTN address");
  if (Failed(hr) && !m.notes.refusal.empty()) return Fail(m.notes.refusal);
  if (Failed(hr)) return Fail("'" + file + "' cannot be read as a message");

  ftn::PacketSettings settings = mapping.packet;
  // Without a shema, the packet header takes its addresses from the message itself, so the packet
  // is addressed from sender to recipient.
  if (mapping.shemaName.empty()) {
    settings.origin = m.sender.address;
    settings.destination = m.recipient.address;
  }
  // dir is declared before out and in, so it is destroyed after them and removes the packet only
  // when neither object holds it any more.
  TempDir dir;
  const std::string pkt = JoinPath(dir.path(), "message.pkt");
  ftn::PacketFile out;
  // The empty-path test comes first, so nothing is written when mkdtemp failed. The three steps
  // run in order, and finish must succeed before the file is read back.
  if (dir.path().empty() || out.createPacketFile(pkt, settings, m.isEchomail()) != S_OK ||
      ftn::writeToPacket(m, &out) != S_OK || out.finish() != S_OK)
    return Fail("cannot write the packet");
  ftn::PacketFile in;
  // Exactly one message was written, so any other count means the packet did not read back as it
  // was written.
  if (in.loadPacket(pkt) != S_OK || in.messageCount() != 1)
    return Fail("cannot read the packet back");
  std::printf("%s\n\n%s", DescribeProfileMapping(mapping).c_str(),
              ftn::DisplayPackedMessage(in.message(0)).c_str());
  std::string notes;
  // The notes describe what the conversion changed and are printed after the message text. When
  // nothing changed, no extra line appears.
  ftn::AppendSendNotes(&notes, m.notes);
  if (!notes.empty()) std::printf("\n%s", notes.c_str());
  return 0;
}

}  // namespace
}  // namespace qv::cli
