/*
 * Decides whether the programs that codec and transport settings name can be found. LocateProgram
 * trims the setting, sends path-like texts through the drive map and bare names as they are, then
 * asks FindProgram. The other functions build on it, and the fault texts run their checks in a
 * fixed order so the first failing rule is the one reported.
 */
#include "ftn/config/program_check.h"

#include "platform/process.h"

namespace qv::ftn {

std::string LocateProgram(std::string_view setting, const DriveMap& drives) {
  while (!setting.empty() && setting.front() == ' ') setting.remove_prefix(1);
  while (!setting.empty() && setting.back() == ' ') setting.remove_suffix(1);
  if (setting.empty()) return "";
  // A drive letter counts as a path even without a separator, e.g. "c:unzip"; "unzip" does not.
  const bool isPath = setting.find_first_of("\\/") != std::string_view::npos ||
                      (setting.size() >= 2 && setting[1] == ':');
  std::string word(setting);
  // An unmapped drive or any other conversion failure gives "" as if the program were missing.
  if (isPath && ToNativePath(setting, drives, &word) != S_OK) return "";
  std::string found;
  return FindProgram(word, &found) == S_OK ? found : "";
}

bool CodecProgramFound(const Codec& c, bool compressor, const DriveMap& drives) {
  return !LocateProgram(compressor ? c.compressor : c.decompressor, drives).empty();
}

bool TransportUsable(const Transport& t, const DriveMap& drives) {
  if (t.pathName.empty()) return false;
  // A command line such as "poll.sh 2:5020/1196" is never looked up, so for that type only an
  // empty PATHNAME fails.
  return t.type == kTransportCommand || !LocateProgram(t.pathName, drives).empty();
}

std::string CodecFault(const Codec& c, bool compressor, const DriveMap& drives) {
  const std::string& program = compressor ? c.compressor : c.decompressor;
  if (program.empty() || (compressor ? c.compressorArgs : c.decompressorArgs).empty())
    return "no program or arguments";
  // The magic is checked only for unpacking, since a compressor does not need it.
  if (!compressor && !AnyMagicCompared(c.magic)) return "no magic byte compared";
  if (!CodecProgramFound(c, compressor, drives)) return "program '" + program + "' not found";
  return "";
}

std::string TransportFault(const Transport& t, const DriveMap& drives) {
  if (t.pathName.empty()) return "no program or command line";
  if (!TransportUsable(t, drives)) return "program '" + t.pathName + "' not found";
  return "";
}

}  // namespace qv::ftn
