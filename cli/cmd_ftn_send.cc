// qv ftn send FILE.eml: hands a written message to the gateway plug-in as
// the mail client hands over a message that the user sends (command 14).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"
#include "host/client/mime_message.h"
#include "host/send_handover.h"
#include "platform/fileio.h"

namespace qv::cli {
namespace {

// Declared ahead so that kFtnSend can name it.
int FtnSend(const std::vector<std::string>& args);

const Command kFtnSend = {
    "ftn send", "send a written message through the gateway (packet, outbound, store)",
    "Usage: qv ftn send FILE.eml\n"
    "\n"
    "Hands FILE.eml to the gateway plug-in Exts/nodeway.so as the mail client\n"
    "does when the user sends a message. The shema of the current profile whose point wrote it (its\n"
    "From) converts it into a one-message packet with the link's password,\n"
    "which goes into the outbound directory with a line in the boss's flow\n"
    "file \"<net><node>.dlo\" (or into the boss's file box when \"BSO\" is off or\n"
    "the flow file cannot be written), leaves the scan flag for echomail when\n"
    "SCAN_FLAG is on and keeps a copy in DIR_SAVE_RECEIVED\\Sent with\n"
    "SAVE_RECEIVED on. Then the message is filed into its area or netmail\n"
    "folder as a received one. A packet that waits in the outbound is never\n"
    "replaced: a send in the same second takes the next free name.\n"
    "\n"
    "A send is all or nothing: until the message is filed its packet is kept\n"
    "in the subdirectory \"Pending\" of the outbound directory, and a send\n"
    "that was killed is finished by the next 'qv ftn send' or 'qv ftn poll'\n"
    "of its shema (\"resumed\" in what it prints). A busy flag \"<net><node>.bsy\"\n"
    "that a killed send left is removed; a mailer's flag is respected (the\n"
    "packet then goes into the file box).\n"
    "\n"
    "The gateway's message boxes are printed and answered with OK. Draft\n"
    "messages with the FTN headers come from 'qv ftn compose'.\n"
    "\n"
    "Prints where the packet went:\n"
    "  shema, kind, packet (in DIR_TEMP), outbound, flow file, file box,\n"
    "  scan flag, sent copy, then what the conversion changed (shortened:\n"
    "  names or subject cut to what an FTN message holds; text: from HTML;\n"
    "  not decoded: bad base64 sent as it stands; charset: unknown;\n"
    "  unmappable: characters sent as \"?\"; not sent: MIME parts left out),\n"
    "  filed, resumed\n"
    "\n"
    "The text sent is the message's text part decoded from its transfer\n"
    "encoding and charset into code page 866; the gateway's own KOI8-R drafts\n"
    "go as they are.\n"
    "\n"
    "Exit status: 0 sent; 1 refused (the gateway's message box is printed\n"
    "before; a message of no shema's point: \"not an FTN message: no shema has\n"
    "this sender\"), the file cannot be read or the plug-in cannot be loaded;\n"
    "2 usage error.\n",
    FtnSend};
QV_COMMAND(kFtnSend.name, kFtnSend.summary, kFtnSend.help, kFtnSend.run);

int FtnSend(const std::vector<std::string>& args) {
  // Exactly one argument is required, and it must not look like an option. A lone "-" is more than
  // nothing but not longer than one character, so it passes as a file name, while "-x" is refused.
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-'))
    return Usage(kFtnSend, "one FILE.eml expected");
  std::string text;
  // The whole file is read into memory before it is parsed.
  if (Failed(ReadWholeFile(args[0], &text))) return Fail("cannot read '" + args[0] + "'");
  ComPtr<client::MimeMessage> message = client::MimeMessage::Create();
  // A parse failure is reported before the plug-in is loaded, so a bad file never reaches the
  // gateway.
  if (Failed(message->Load(text))) return Fail("'" + args[0] + "' is not an Internet message");

  ConsoleHost host;
  ComPtr<contract::IQVGatewayExt> gateway;
  // The plug-in is loaded here, so that a load failure gets its own message before any handover is
  // tried.
  if (Failed(host.gateway(&gateway))) return Fail(host.loadError());
  // The status starts at E_FAIL. If the handover leaves hr untouched, the error message names
  // E_FAIL.
  HRESULT hr = E_FAIL;
  // Only S_OK counts as sent. Any other result, S_FALSE included, goes to the failure messages
  // below with the status the handover stored in hr.
  if (host::HandOverOutgoingMessage(host.nodeway(), host.window(), message.get(), &hr) == S_OK) {
    std::fputs(host.lastReport().c_str(), stdout);
    return 0;
  }
  // This status is read as "the sender is not the point of any shema".
  if (hr == E_NOINTERFACE) return Fail("not an FTN message: no shema has this sender");
  return Fail("the message cannot be sent through FTN (" + std::string(StatusName(hr)) +
              "): see the gateway's message above, or give its sender and recipient names");
}

}  // namespace
}  // namespace qv::cli
