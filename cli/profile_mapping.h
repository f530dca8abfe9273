// What the message mapping takes from the current profile: the store
// options and account of a shema, every shema's point name, and the two
// addresses of the packets that shema writes.
#pragma once

#include <string>
#include <vector>

#include "ftn/core/packet_file.h"
#include "ftn/core/to_internet.h"

namespace qv::cli {

struct ProfileMapping {
  ftn::MappingOptions options;
  ftn::PacketSettings packet;  // origin the point, destination the boss
  std::string shemaName;       // empty when the profile has no shema
  std::string storeName;       // the store options element used
};

// Loads the gateway configuration of the current profile (without an
// identity: the built-in defaults) and takes the shema called `shemaName`,
// or the default shema when it is empty, with its store options (the first
// store options when the shema names none). No mail account is created or
// changed. False (with *error) only when a named shema does not exist.
bool LoadProfileMapping(const std::string& shemaName, ProfileMapping* out, std::string* error);

// Takes the option "--shema NAME" out of `args` into *name (left as it is
// without the option). False (with *error) when NAME is missing.
bool TakeShemaOption(std::vector<std::string>* args, std::string* name, std::string* error);

// One line about what was taken, for the tools' output:
// "shema 'Fido' (store options 'Default')", or
// "no shema in the profile: built-in store options".
std::string DescribeProfileMapping(const ProfileMapping& m);

}  // namespace qv::cli
