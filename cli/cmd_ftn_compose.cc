// qv ftn compose KIND ...: a draft message with the FTN headers that the
// gateway plug-in's compose commands set when the user starts a message in
// the client; the console fills what the client would (From, To, Subject,
// references).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/console_host.h"
#include "cli/ftn_console.h"
#include "cli/store_folder.h"
#include "ftn/config/account_binding.h"
#include "ftn/config/gateway_config.h"
#include "ftn/core/compose_hooks.h"
#include "ftn/plugin/nodeway_menu.h"
#include "host/client/mime_message.h"
#include "platform/fileio.h"

namespace qv::cli {
namespace {

int FtnCompose(const std::vector<std::string>& args);

const Command kFtnCompose = {
    "ftn compose", "write a draft FTN message (new netmail or post, reply) to edit and send",
    "Usage: qv ftn compose [--out FILE.eml] new-mail\n"
    "       qv ftn compose [--out FILE.eml] new-post AREA\n"
    "       qv ftn compose [--out FILE.eml] reply-to FOLDER ID\n"
    "       qv ftn compose [--out FILE.eml] reply-group FOLDER ID\n"
    "\n"
    "Writes a draft message (to FILE.eml, else to the standard output) as the\n"
    "mail client starts one with the commands \"New &Mail\", \"&New Post\",\n"
    "\"Reply &To\" and \"Reply &Group\" of the gateway plug-in Exts/nodeway.so:\n"
    "the compose hooks of the current profile's default shema set X-FTN-AREA, the placeholder X-FTN-MSGID\n"
    "\"<UNDER CONSTRUCTION>\" (a new MSGID is made when it is sent), and for\n"
    "replies X-FTN-REPLY (the id replied to), QV-Draft-XCT and, for netmail\n"
    "replies to an Internet sender, QV-Draft-UUCP. As the client does, the\n"
    "draft's From is the shema's point, a reply goes to the sender of message\n"
    "ID of FOLDER (to QV-Draft-UUCP when there is one) with \"Re: \" and the\n"
    "subject, and a new post goes to \"All\". The text is KOI8-R.\n"
    "\n"
    "Add the text after the empty line that ends the headers (and a To and a\n"
    "Subject for new netmail), then send it with 'qv ftn send FILE.eml'.\n"
    "\n"
    "FOLDER is a path below Local Folders ('$$FTN$$/SU.GENERAL') or a name that\n"
    "only one folder has; ID is that of 'qv store list FOLDER'.\n"
    "\n"
    "A reply-to to a sender whose From holds neither an FTN nor an Internet\n"
    "address is refused (it would go to the gateway at 2:50/128 by accident).\n"
    "\n"
    "Exit status: 0 written; 1 no default shema with its mail account (see\n"
    "'qv ftn config check'), no such message, a reply-to that cannot reach\n"
    "its sender, FILE cannot be written or the plug-in cannot be loaded;\n"
    "2 usage error.\n",
    FtnCompose};
QV_COMMAND(kFtnCompose.name, kFtnCompose.summary, kFtnCompose.help, kFtnCompose.run);

// One compose kind: the command word, the event handed to the host, and how many operands follow
// the word.
struct ComposeKind {
  const char* word;
  int kind;         // the host event
  size_t operands;  // AREA, or FOLDER and ID
};
// Searched linearly by word; operands fixes the argument count, so reply-to needs exactly three
// words: the kind, FOLDER and ID.
constexpr ComposeKind kKinds[] = {
    {"new-mail", ftn::kComposeNewMail, 0},
    {"new-post", ftn::kComposeNewPost, 1},
    {"reply-to", ftn::kComposeReplyTo, 2},
    {"reply-group", ftn::kComposeReplyGroup, 2},
};

// Yields an empty string both for a null message and for a failed GetHeader, so callers treat
// empty as absent.
std::string Header(client::MimeMessage* m, const char* name) {
  std::string value;
  return m && Succeeded(m->GetHeader(name, &value)) ? value : std::string();
}

// Case-insensitive test of the first three characters, so "RE: x" is kept as it is, while "Re x"
// without a colon becomes "Re: Re x".
bool StartsWithRe(const std::string& subject) {
  return subject.size() >= 3 && (subject[0] == 'R' || subject[0] == 'r') &&
         (subject[1] == 'E' || subject[1] == 'e') && subject[2] == ':';
}

// What the client puts into a reply besides the hooks' headers.
void FillReply(client::MimeMessage* source, client::MimeMessage* draft) {
  // A QV-Draft-UUCP set by the hooks takes precedence over the source's From; when both are empty
  // the draft gets no To.
  std::string to = Header(draft, "QV-Draft-UUCP");
  if (to.empty()) to = Header(source, "From");
  if (!to.empty()) draft->SetHeader("To", to);
  std::string subject = Header(source, "Subject");
  draft->SetHeader("Subject", StartsWithRe(subject) ? subject : "Re: " + subject);
  std::string id = Header(source, "Message-ID");
  // Without a source Message-ID, neither In-Reply-To nor References is set.
  if (id.empty()) return;
  std::string refs = Header(source, "References");
  draft->SetHeader("In-Reply-To", id);
  // Appends the replied-to id to the source's chain: References "<a> <b>" and Message-ID "<c>"
  // give "<a> <b> <c>".
  draft->SetHeader("References", refs.empty() ? id : refs + " " + id);
}

int FtnCompose(const std::vector<std::string>& argsIn) {
  // Works on a copy so that dropping --out leaves the caller's vector untouched; --out is only
  // recognised as the first two words.
  std::vector<std::string> args = argsIn;
  std::string out;
  if (args.size() >= 2 && args[0] == "--out") {
    out = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage(kFtnCompose, "KIND expected");
  const ComposeKind* k = nullptr;
  for (const ComposeKind& c : kKinds)
    if (args[0] == c.word) k = &c;
  if (!k) return Usage(kFtnCompose, "unknown kind '" + args[0] + "'");
  // The match loop has no break, but the words are distinct, so at most one kind matches.
  if (args.size() != k->operands + 1)
    return Usage(kFtnCompose, "wrong number of arguments for " + args[0]);
  const int kind = k->kind;
  const size_t operands = k->operands;

  FtnConsole console;
  std::string error;
  if (!console.open(&error)) return Fail(error);
  ftn::GatewayConfig cfg;
  cfg.load();
  // DefaultShema can create the shema's account binding; the configuration is saved only in that
  // case.
  bool created = false;
  ftn::Shema* shema = ftn::DefaultShema(cfg, console.accounts(), &created);
  if (created) cfg.save();
  if (!shema) {
    std::fputs(kSetupNote, stderr);
    return Fail("no default shema with its mail account: the draft gets no FTN headers");
  }

  ComPtr<client::MimeMessage> source;
  // For new-post, a blank message carrying only X-FTN-AREA is the hooks' source; for new-mail,
  // source stays null.
  if (kind == ftn::kComposeNewPost) {
    source = client::MimeMessage::Create();
    source->SetHeader("X-FTN-AREA", args[1]);
  } else if (operands == 2) {
    uint32_t id = 0;
    // The ID is checked before the store is read, so a malformed ID is a usage error (status 2),
    // while a missing message is a failure (status 1).
    if (!ParseMessageId(args[2], &id)) return Usage(kFtnCompose, "bad message ID '" + args[2] + "'");
    if (Failed(LoadStoreMessage(args[1], args[2], &source, &error))) return Fail(error);
  }

  ConsoleHost host;
  bool loadFailed = false;
  void* made = nullptr;
  // loadFailed tells a plug-in that could not be loaded apart from hooks that ran and failed.
  HRESULT hr = host.doCommand(static_cast<uint32_t>(kind), source.get(), nullptr, &made,
                              &loadFailed);
  if (loadFailed) return Fail(host.loadError());
  // The raw result is queried for IMimeMessage; an object of another interface leaves draft null
  // and ends in the failure below.
  ComPtr<IUnknown> unknown(static_cast<IUnknown*>(made));
  ComPtr<client::MimeMessage> draft;
  if (unknown)
    unknown->QueryInterface(client::IID_IMimeMessage, reinterpret_cast<void**>(draft.put()));
  // S_FALSE from reply-to means the sender has no usable address; it is tested before the generic
  // check so that it gets its own message.
  if (hr == S_FALSE && kind == ftn::kComposeReplyTo)
    return Fail("no reply written: the sender of message " + args[2] + " has no address");
  if (hr != S_OK || !draft)
    return Fail(std::string("the compose hooks failed (") + StatusName(hr) + ")");
  // These four headers are set after the hooks have run: the KOI8-R text type and the shema's
  // point as From.
  draft->SetHeader("Content-Type", "text/plain; charset=\"koi8-r\"");
  draft->SetHeader("Content-Transfer-Encoding", "8bit");
  draft->SetHeader("From", shema->point.fullText);
  if (operands == 2) FillReply(source.get(), draft.get());

  std::string text;
  if (Failed(draft->GetSource(&text))) return Fail("cannot write the draft");
  while (text.size() < 4 || text.compare(text.size() - 4, 4, "\r\n\r\n") != 0) text += "\r\n";
  // Without --out, stdout carries only the draft, with no summary line.
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (Failed(WriteFileAtomic(out, text))) return Fail("cannot write '" + out + "'");
  std::printf("draft %s (shema '%s')\n", out.c_str(), shema->name.c_str());
  return 0;
}

}  // namespace
}  // namespace qv::cli
