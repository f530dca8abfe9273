// The names of the packets that the outbound side makes.
//
// A packet is named "%08X.PKT" of a number that depends only on the second
// it is made in, so two sends within one second would give the same name.
// A packet that waits in the outbound directory or a file box may not have
// been sent yet: it is never replaced. The send takes the first free number
// instead, counting up from the time's number, and keeps that name in every
// place its packet goes.
//
//   std::string name;
//   FreePacketName(time(nullptr), {temp, outbound, fileBox}, &name);
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/status.h"

namespace qv::ftn {

// The name after `name` ("0000000F.PKT" -> "00000010.PKT", "FFFFFFFF.PKT" ->
// "00000000.PKT"); "" when `name` is not 8 hexadecimal digits and ".PKT".
std::string NextPacketName(const std::string& name);

// True when directory `dir` holds an entry called `name`, compared without
// regard to case as on the Windows file system. A directory that cannot be
// read holds nothing.
bool NameTakenIn(const std::string& dir, const std::string& name);

// The first of PacketFile::packetNameFor(now), NextPacketName of it, ... that
// no directory of `dirs` (native paths) holds. S_OK; E_FAIL when no name of
// the 65536 tried is free; E_POINTER for null out.
HRESULT FreePacketName(std::time_t now, const std::vector<std::string>& dirs, std::string* name);

}  // namespace qv::ftn
