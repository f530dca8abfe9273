#include "ftn/config/transport.h"

#include "platform/find_program.h"

namespace qv::ftn {

void Transport::visitValues(ValueVisitor& v) {
  v.text("NAME", name);
  v.text("PATHNAME", pathName);
  v.number("TYPE", type);
  v.number("IP", ip);
}

std::string BinkdProgram() {
  std::string found = FindOnPath("binkd");
  if (found.empty()) found = FindOnSearchPath("binkd", "/usr/local/sbin:/usr/sbin:/sbin");
  return found.empty() ? "/usr/sbin/binkd" : found;
}

std::unique_ptr<Transport> MakeBuiltinTransport() {
  auto t = std::make_unique<Transport>();
  t->name = "BINKD";
  t->pathName = BinkdProgram();
  t->type = kTransportBinkd;
  t->ip = 1;
  t->assignNewId();
  return t;
}

}  // namespace qv::ftn
