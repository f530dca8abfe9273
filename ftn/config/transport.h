// Transport: the mailer a shema polls its boss with. TYPE 1 is the built-in
// binkd mailer (PATHNAME is its program; its configuration is generated);
// TYPE 3 is an external command line or batch file run as written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ftn/config/config_item.h"

namespace qv::ftn {

constexpr uint32_t kTransportBinkd = 1;
constexpr uint32_t kTransportCommand = 3;

struct Transport : ConfigItem {
  std::string pathName;            // PATHNAME: program (TYPE 1) or command line (TYPE 3)
  uint32_t type = kTransportCommand;  // TYPE
  uint32_t ip = 1;                 // IP: the transport needs the Internet connection

  Transport() { name = "New FTN transport"; }
  Collection collection() const override { return Collection::kTransports; }
  void visitValues(ValueVisitor& v) override;
  // A TYPE 1 transport always counts as an IP transport.
  void normalize() {
    if (type == kTransportBinkd) ip = 1;
  }
};

// The program the built-in transport runs: the binkd of this machine (found
// on PATH or in the system's sbin directories; "/usr/sbin/binkd", Debian's
// place, when it is nowhere).
std::string BinkdProgram();

// The built-in transport "BINKD": TYPE 1, IP 1, PATHNAME BinkdProgram(), with
// a fresh ID from the transport counter.
std::unique_ptr<Transport> MakeBuiltinTransport();

}  // namespace qv::ftn
