// qv addr TEXT: reads an FTN address or a gateway mailbox/host and prints
// every text form of it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"
#include "ftn/core/ftn_address.h"
#include "ftn/core/gateway_name.h"

namespace qv::cli {
namespace {

using ftn::AddressFault;
using ftn::FtnAddress;
using ftn::GatewayName;

int RunAddr(const std::vector<std::string>& args);

// The command's name, one-line summary, help text and entry point; RunAddr hands this same record
// to Usage on every argument error.
const Command kAddr = {
    "addr", "show every text form of an FTN address or gateway mailbox",
    "Usage: qv addr [--name NAME] TEXT\n"
    "\n"
    "Reads TEXT as an FTN address (zone:net/node.point; anything after \"@\" or\n"
    "a blank is ignored) or, failing that, as an Internet mailbox or host of the\n"
    "gateway form p<point>.f<node>.n<net>.z<zone>[.domain], and prints its text\n"
    "forms one per line as \"name: value\":\n"
    "\n"
    "  full          2:5020/10.5, 2:5020/10 or 2:5020\n"
    "  3d            zone:net/node (INTL kludge)\n"
    "  netnode       net/node (SEEN-BY, PATH)\n"
    "  hex           net and node as 8 hex digits (outbound file names)\n"
    "  zone          the zone\n"
    "  dotted        zone.net.node.point\n"
    "  gateway-host  the host labels, p5.f10.n5020.z2\n"
    "  mailbox       NAME@host in the gateway domain (fidonet.org)\n"
    "\n"
    "A form the address lacks (3d, netnode and hex of a net's own address such\n"
    "as 2:5020) prints \"-\". A mailbox TEXT also prints its name and domain.\n"
    "The mailbox line takes NAME from --name, else the name in TEXT; without\n"
    "either it prints \"-\".\n"
    "\n"
    "An invalid TEXT (no zone, net 0, a point without a node, a label longer\n"
    "than 10 digits, ...) prints the reason on stderr; the exit status is 1.\n"
    "\n"
    "Examples:\n"
    "  qv addr 2:5020/1234.56\n"
    "  qv addr --name 'Ivan Petrov' 2:5020/10\n"
    "  qv addr '\"Ivan Petrov\" <Ivan_Petrov@p5.f10.n5020.z2.fidonet.org>'\n"
    "  qv addr f10.n5020.z2.example\n",
    RunAddr};
QV_COMMAND(kAddr.name, kAddr.summary, kAddr.help, kAddr.run);

// Calls one of FtnAddress's const formatters through a member pointer and ignores its status; an
// empty result prints "-", which is how a form the address lacks shows.
void PrintForm(const char* name, HRESULT (FtnAddress::*form)(std::string*) const,
               const FtnAddress& a) {
  std::string out;
  (a.*form)(&out);
  std::printf("%s: %s\n", name, out.empty() ? "-" : out.c_str());
}

// Why `text` holds neither an FTN address nor a gateway host.
const char* WhyInvalid(const std::string& text, AddressFault textFault,
                       AddressFault hostFault, const GatewayName& g) {
  // A colon means TEXT was meant as zone:net/node, so the fault from parseText wins over every
  // host fault.
  if (text.find(':') != std::string::npos) return ftn::AddressFaultText(textFault);
  // kNoLabels means TEXT had no gateway labels at all; any other host fault is about a TEXT that
  // did look like a host, so it is reported.
  if (hostFault != AddressFault::kNoLabels) return ftn::AddressFaultText(hostFault);
  // The host of a mailbox found inside the text, when there is one.
  if (!g.mailAddress.empty()) {
    FtnAddress a;
    AddressFault f = AddressFault::kNone;
    a.parseGatewayHost(g.mailAddress.c_str(), nullptr, &f);
    if (f != AddressFault::kNone && f != AddressFault::kNoLabels)
      return ftn::AddressFaultText(f);
  }
  // A TEXT that starts with a digit, such as "5020/10" without a zone, is still reported with the
  // FTN address fault.
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') return ftn::AddressFaultText(textFault);
  return "neither zone:net/node.point nor a host p<point>.f<node>.n<net>.z<zone>";
}

int RunAddr(const std::vector<std::string>& args) {
  std::string text, name;
  bool haveText = false, haveName = false;
  // Takes "--name VALUE" and "--name=VALUE", rejects other options, and allows exactly one TEXT; a
  // later --name overrides an earlier one.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--name") {
      if (++i == args.size()) return Usage(kAddr, "--name needs a value");
      name = args[i];
      haveName = true;
    } else if (a.rfind("--name=", 0) == 0) {
      name = a.substr(7);
      haveName = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(kAddr, "unknown option '" + a + "'");
    } else if (!haveText) {
      text = a;
      haveText = true;
    } else {
      return Usage(kAddr, "one TEXT only (quote a mailbox with blanks)");
    }
  }
  if (!haveText) return Usage(kAddr, "TEXT is missing");

  FtnAddress addr;
  AddressFault textFault = AddressFault::kNone;
  AddressFault hostFault = AddressFault::kNone;
  GatewayName g;
  bool isMailbox = false;
  // Tries three readings in order: an FTN address, then a mailbox through GatewayName, then a bare
  // gateway host. Only the mailbox reading sets isMailbox, and the bare host fills addr directly.
  if (addr.parseText(text.c_str(), &textFault) != S_OK) {
    if (g.setFromText(text.c_str()) == S_OK) {
      addr = g.address;
      isMailbox = true;
    } else if (addr.parseGatewayHost(text.c_str(), nullptr, &hostFault) != S_OK) {
      std::fprintf(stderr, "qv addr: '%s' is not a valid FTN address: %s\n", text.c_str(),
                   WhyInvalid(text, textFault, hostFault, g));
      return 1;
    }
  }

  PrintForm("full", &FtnAddress::formatFull, addr);
  PrintForm("3d", &FtnAddress::format3D, addr);
  PrintForm("netnode", &FtnAddress::formatNetNode, addr);
  PrintForm("hex", &FtnAddress::formatHex, addr);
  PrintForm("zone", &FtnAddress::formatZone, addr);
  PrintForm("dotted", &FtnAddress::formatDotted, addr);
  PrintForm("gateway-host", &FtnAddress::formatGatewayHost, addr);
  // An explicit --name wins even when it is empty, so "--name ''" suppresses the name taken from a
  // mailbox TEXT and prints "mailbox: -".
  if (!haveName && isMailbox) name = g.displayName;
  if (name.empty()) {
    std::printf("mailbox: -\n");
  } else {
    // The mailbox is rebuilt from the full form and kGatewayDomain, so a mailbox TEXT in another
    // domain prints its own domain only on the domain line.
    std::string full;
    addr.formatFull(&full);
    GatewayName out;
    out.setFromFtn(name.c_str(), full.c_str(), ftn::kGatewayDomain);
    std::printf("mailbox: %s\n", out.mailAddress.c_str());
  }
  if (isMailbox) {
    std::printf("name: %s\n", g.displayName.empty() ? "-" : g.displayName.c_str());
    std::printf("domain: %s\n", g.domain.empty() ? "-" : g.domain.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace qv::cli
