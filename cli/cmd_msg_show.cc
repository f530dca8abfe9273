// qv msg show FILE: prints the headers of a message file decoded for the
// terminal, its address lists and the size of its body.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "host/client/mime_message.h"
#include "platform/fileio.h"

namespace qv::cli {
namespace {

// Control characters of a hostile header must not drive the terminal.
std::string Printable(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = '?';
  return r;
}

// Declared ahead so that kMsgShow can name it.
int MsgShow(const std::vector<std::string>& args);

const Command kMsgShow = {
    "msg show", "print the headers, addresses and body size of a message file",
    "Usage: qv msg show FILE\n\n"
    "Loads FILE as an Internet message (.eml: headers, blank line, body) and\n"
    "prints every header in source order, decoded into UTF-8 (RFC 2047 words\n"
    "and raw 8-bit bytes in the message's own charset), then the addresses of\n"
    "From, To, Cc and Bcc with display name and mailbox (members of a group\n"
    "one by one), then the size of the body in bytes.\n\n"
    "Exit status: 0 shown, 1 the file cannot be read or is not a message,\n"
    "2 usage error.\n",
    MsgShow};

int MsgShow(const std::vector<std::string>& args) {
  // Exactly one argument, the file, is required.
  if (args.size() != 1) return Usage(kMsgShow, args.empty() ? "a message file is needed" : "too many arguments");
  const std::string& path = args[0];
  std::string text;
  // errno is cleared first, so that a value left over from earlier calls is not reported. If
  // ReadWholeFile fails without setting errno, EIO is shown instead.
  errno = 0;
  if (Failed(ReadWholeFile(path, &text)))
    return Fail("cannot read '" + path + "': " + std::strerror(errno ? errno : EIO));
  using namespace qv::client;
  ComPtr<MimeMessage> m = MimeMessage::Create();
  if (Failed(m->Load(text))) return Fail("'" + path + "' is not an Internet message");

  std::vector<HeaderField> headers;
  // Headers come back in source order, already decoded into UTF-8, and each is passed through
  // Printable before it is printed.
  m->GetHeaders(&headers, TextForm::kUtf8);
  for (const auto& h : headers) std::printf("%s: %s\n", Printable(h.name).c_str(), Printable(h.value).c_str());

  std::printf("\nAddresses:\n");
  // This table fixes the order in which the address roles print: From, To, Cc, then Bcc.
  static const struct {
    AddressRole role;
    const char* name;
  } kRoles[] = {{AddressRole::kFrom, "From"}, {AddressRole::kTo, "To"},
                {AddressRole::kCc, "Cc"}, {AddressRole::kBcc, "Bcc"}};
  for (const auto& r : kRoles) {
    std::vector<Address> list;
    m->GetAddresses(r.role, &list, TextForm::kUtf8);
    for (const auto& a : list)
      std::printf("  %-4s  %s <%s>\n", r.name,
                  a.displayName.empty() ? "(no name)" : ("\"" + Printable(a.displayName) + "\"").c_str(),
                  Printable(a.mailbox).c_str());
  }
  std::string body;
  m->GetBody(&body);
  // Prints the byte length of the string that GetBody filled.
  std::printf("\nBody: %zu bytes\n", body.size());
  return 0;
}

}  // namespace

// Registered outside the anonymous namespace, after the entry it names has been defined.
QV_COMMAND(kMsgShow.name, kMsgShow.summary, kMsgShow.help, kMsgShow.run);

}  // namespace qv::cli
