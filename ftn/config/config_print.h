// The configuration as text for people (`qv ftn config`): every collection
// with its counter, every element under its ID ("%08X") with each value by
// its registry name, references resolved to names, and whether codecs,
// transports and shemas are usable on this machine (and why not).
#pragma once

#include <string>

#include "ftn/config/gateway_config.h"
#include "platform/paths.h"

namespace qv::ftn {

// The text, in UTF-8 (the settings' ANSI texts converted), lines ending in LF.
// A shema's PASS shows as "********" (when set) unless showPassword.
std::string FormatConfig(const GatewayConfig& cfg, const DriveMap& drives,
                         bool showPassword = false);

// The magic as the listing shows it: the bytes up to the last compared
// position, "--" for positions not compared ("50 4B", "-- 4B"); "none".
std::string FormatMagic(const Magic& m);

}  // namespace qv::ftn
