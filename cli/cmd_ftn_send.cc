// qv ftn send FILE.eml: hands a written message to the gateway as the mail
// client hands over a message that the user sends.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/ftn_console.h"
#include "ftn/engine/outbound.h"
#include "host/client/mime_message.h"
#include "platform/fileio.h"

namespace qv::cli {
namespace {

int FtnSend(const std::vector<std::string>& args);

const Command kFtnSend = {
    "ftn send", "send a written message through the gateway (packet, outbound, store)",
    "Usage: qv ftn send FILE.eml\n"
    "\n"
    "Hands FILE.eml to the gateway as the mail client does when the user sends\n"
    "a message. The shema of the current profile whose point wrote it (its\n"
    "From) converts it into a one-message packet with the link's password,\n"
    "which goes into the outbound directory with a line in the boss's flow\n"
    "file \"<net><node>.dlo\" (or into the boss's file box when \"BSO\" is off or\n"
    "the flow file cannot be written), leaves the scan flag for echomail when\n"
    "SCAN_FLAG is on and keeps a copy in DIR_SAVE_RECEIVED\\Sent with\n"
    "SAVE_RECEIVED on. Then the message is filed into its area or netmail\n"
    "folder as a received one. A packet that waits in the outbound is never\n"
    "replaced: a send in the same second takes the next free name.\n"
    "\n"
    "The gateway's message boxes are printed and answered with OK. Draft\n"
    "messages with the FTN headers come from 'qv ftn compose'.\n"
    "\n"
    "Prints where the packet went:\n"
    "  shema, kind, packet (in DIR_TEMP), outbound, flow file, file box,\n"
    "  scan flag, sent copy, filed\n"
    "\n"
    "Exit status: 0 sent; 1 refused (the text of the gateway's message box, or\n"
    "\"not an FTN message: no shema has this sender\"), or the file cannot be\n"
    "read; 2 usage error.\n",
    FtnSend};
QV_COMMAND(kFtnSend.name, kFtnSend.summary, kFtnSend.help, kFtnSend.run);

void Line(const char* what, const std::string& value) {
  if (!value.empty()) std::printf("%-11s %s\n", what, value.c_str());
}

int FtnSend(const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-'))
    return Usage(kFtnSend, "one FILE.eml expected");
  std::string text, error;
  if (Failed(ReadWholeFile(args[0], &text))) return Fail("cannot read '" + args[0] + "'");
  ComPtr<client::MimeMessage> message = client::MimeMessage::Create();
  if (Failed(message->Load(text))) return Fail("'" + args[0] + "' is not an Internet message");

  FtnConsole console;
  if (!console.open(&error)) return Fail(error);
  ftn::SendReport r;
  HRESULT hr = ftn::sendMessage(console.context(), message.get(), &r);
  if (hr == E_NOINTERFACE) return Fail("not an FTN message: no shema has this sender");
  if (Failed(hr)) {
    if (!console.lastBox().empty()) return Fail(console.lastBox());
    return Fail("the message cannot be sent through FTN (" + std::string(StatusName(hr)) +
                "): its sender and recipient need names");
  }

  Line("shema", "'" + r.shemaName + "'");
  Line("kind", r.echomail ? "echomail" : "netmail");
  Line("packet", r.packet);
  Line("outbound", r.outboundCopy);
  Line("flow file", r.flowFile);
  Line("file box", r.fileBoxCopy);
  Line("scan flag", r.scanFlag);
  Line("sent copy", r.sentCopy);
  if (r.filed == S_OK)
    Line("filed", std::to_string(r.filing.stored) + " stored, " +
                      std::to_string(r.filing.duplicates) + " duplicate");
  else
    Line("filed", std::string("not filed (") + StatusName(r.filed) + ")");
  return 0;
}

}  // namespace
}  // namespace qv::cli
