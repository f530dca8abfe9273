/*
 * Names a transport's values for a ValueVisitor and builds the built-in binkd transport.
 */
#include "ftn/config/transport.h"

#include "platform/process.h"

namespace qv::ftn {

void Transport::visitValues(ValueVisitor& v) {
  v.text("NAME", name);
  v.text("PATHNAME", pathName);
  v.number("TYPE", type);
  v.number("IP", ip);
}

std::string BinkdProgram() {
  std::string found;
  // Candidates are tried in order and the first one FindProgram finds wins, so the bare name is
  // tried before the fixed paths.
  for (const char* word : {"binkd", "/usr/local/sbin/binkd", "/usr/sbin/binkd", "/sbin/binkd"})
    if (FindProgram(word, &found) == S_OK) return found;
  // Returned even when no candidate was found.
  return "/usr/sbin/binkd";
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
