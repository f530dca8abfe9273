// Unpacking one received file into the working directory (DIR_TEMP): bare
// packets are copied in, archives are handed to the first configured codec
// whose magic matches their first 12 bytes and whose archiver ends with
// exit code 0.
//
// The archiver never writes into the working directory itself. Each archive
// is unpacked in a private area "<work>/.unpack-XXXXXX" of its own (mode 0700):
// the archive is linked (or copied) in as "bundle<ext>", a name of our own,
// since unzip and arj read wildcards ("[", "*", "?") in archive names and arj
// adds ".arj" to a name without extension; "%f" is that path and "%p" the
// area's empty "out" directory, both absolute, so neither can start with "-"
// and each stays one argument whatever the received name holds. Afterwards
// only regular files below "out" are taken (symbolic links and devices are
// left behind, names of subdirectories dropped) and moved into the working
// directory; the area is removed. (An archiver left running by a receiver
// that was killed writes on into its own old area, never into a new one.)
// The archivers the system is used with
// (Info-ZIP unzip, ARJ) strip "../" and leading "/" from entry names
// themselves, so an entry "../../x" arrives as "out/x".
#pragma once

#include <string>
#include <string_view>

#include "ftn/config/codec.h"
#include "ftn/config/item_list.h"
#include "platform/paths.h"
#include "platform/status.h"
#include "platform/stop_event.h"
#include "platform/ui_port.h"

namespace qv::ftn {

// What became of one received file (or one packet).
enum class ReceiveOutcome {
  kSuccess,           // unpacked or copied (a packet: stored)
  kSkipped,           // nothing could be done with it: it goes to DIR_BAD
  kError,             // it failed: it goes to DIR_BAD, the rest of its directory waits
  kSharingViolation,  // another program holds it: it stays for a later pass
  kStopped,           // the stop event came: it stays for a later pass
  kNoSpace,           // a disk it had to be written to is full: it stays for a later pass
};

// The name prefix of the private unpacking areas inside the working directory.
inline constexpr char kUnpackAreaPrefix[] = ".unpack-";

struct UnpackContext {
  std::string workDir;                   // native DIR_TEMP, existing
  const ItemList<Codec>* codecs = nullptr;  // every codec of the configuration
  const DriveMap* drives = nullptr;      // for the codecs' program settings
  std::string logDir;                    // where the archivers' output goes; "" discards it
  const StopEvent* stop = nullptr;       // ends a running archiver (may be null)
  ProgressSink* progress = nullptr;      // lines of the work (may be null)
};

// Empties the working directory: deletes its files (S_OK, or the status of
// the first that could not be deleted) and, as far as it can, the unpacking
// areas left in it.
HRESULT ClearWorkDirectory(const std::string& workDir);

// Unpacks or copies the received file `path` (named `name`) into the
// working directory, which is emptied first ("Enable prepare working
// directory for decompress!" when that fails; the work goes on):
//  - an empty file gives the error line "Empty file:\r\n'<path>'." and
//    kSkipped (kSharingViolation while another program holds it);
//  - a name ending in ".PKT", ".SEC" or ".SE1" (any case) is copied in as
//    "<name without extension>.PKT": kSuccess; kSharingViolation when
//    another program holds it locked; kError when the copy fails;
//  - any other file is an archive. It is opened with no sharing
//    (kSharingViolation when held elsewhere; "Failed map archive:\r\n'<path>'."
//    and kError when it cannot be opened); shorter than 12 bytes: kSkipped,
//    silently. Then every codec of the list, in order, whose magic matches
//    and that can unpack here (program and arguments set, a magic position
//    compared, the program found): the line "Codec:" and its name, its
//    arguments with "%f" and "%p" substituted inside the words (both must
//    occur, else the codec fails), the program run in its own directory,
//    titled with the codec's name. The first exit code 0 gives kSuccess.
//    None: "Failed decompress archive:\r\n'<path>'.\r\nCheck your codec
//    setup settings!" when some codec was tried, else "No valid codecs found
//    for archive:\r\n'<path>'.", and kSkipped.
//  - a stop while an archiver runs ends it: kStopped.
//  - the working directory's disk is full (the copy or the archive's link
//    cannot be written, or an archiver failed and less than 64 KiB are
//    left there): NoSpaceLine (errno_status.h) of the working directory
//    and kNoSpace.
ReceiveOutcome UnpackInboundFile(const std::string& path, std::string_view name,
                                 const UnpackContext& context);

}  // namespace qv::ftn
