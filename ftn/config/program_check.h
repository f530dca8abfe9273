// Whether the programs that codecs and transports name are on this machine.
// A setting is looked for as Windows' file-system search would: a text with
// a drive or a separator ("c:\Util\pkunzip.exe", "/usr/bin/unzip",
// "bin/arj") is a path, converted through the drive map, that must name an
// executable file (relative paths from the current directory); a bare name
// ("unzip") is looked up on $PATH.
#pragma once

#include <string>
#include <string_view>

#include "ftn/config/codec.h"
#include "ftn/config/transport.h"
#include "platform/paths.h"

namespace qv::ftn {

// The native path of the program a setting names, or "" when there is none.
std::string LocateProgram(std::string_view setting, const DriveMap& drives);

// The codec's compressor (or decompressor) program is found.
bool CodecProgramFound(const Codec& c, bool compressor, const DriveMap& drives);

// PATHNAME is set and either the transport is TYPE 3 (a command line, run as
// written) or its program is found.
bool TransportUsable(const Transport& t, const DriveMap& drives);

// Why a codec cannot unpack (or pack) here, for listings: "" when it can;
// else "no program or arguments", "no magic byte compared" or
// "program 'x' not found".
std::string CodecFault(const Codec& c, bool compressor, const DriveMap& drives);
// Why a transport is not usable: "" when it is; else "no program or command
// line" or "program 'x' not found".
std::string TransportFault(const Transport& t, const DriveMap& drives);

}  // namespace qv::ftn
