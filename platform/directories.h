// Directory routines on native paths (see paths.h for converting settings):
// creating every missing directory of a path, emptying a directory of its
// files, and copying a file into a directory without ever overwriting.
#pragma once

#include <string>

#include "platform/errno_status.h"

namespace qv {

// The file that proves a newly created directory writable: it is created
// (opened for writing) in the new directory and deleted again at once.
extern const char kCreateMarkerName[];  // "FTNCREATE.DIR"

// Creates every missing directory of `dir`. Each prefix of the path that ends
// before a "/", and then the whole path, is looked at in turn: one that exists
// as a directory (or a link to one) is present; otherwise it is created and
// proven writable with kCreateMarkerName, which is removed again. Existing
// directories are never touched. S_OK when the whole path is present; the
// errno status of the first level that cannot be created or proven (the
// levels made before it stay); E_PATH_NOT_FOUND when a level exists but is
// not a directory; E_BAD_PATHNAME for an empty path.
HRESULT CreateDirectoryPath(const std::string& dir);

// Deletes every entry of `dir` that is not a directory (subdirectories and
// their contents are left alone). Goes on past a file that cannot be deleted
// and then answers the status of the first such failure; S_OK when every file
// is gone; the errno status when dir cannot be read.
HRESULT DeleteFilesInDirectory(const std::string& dir);

// The name a copy takes when `name` and its numbered forms up to n-1 are
// taken: n = 0 gives name itself, n >= 1 puts " (n)" before the extension
// (Extension() of paths.h): "a.b.pkt" → "a.b (2).pkt", "readme" → "readme (1)".
std::string NumberedName(const std::string& name, int n);

// Copies the regular file `src` into directory `dir` under `name` (the base
// name of src when name is empty), never overwriting: when the name is taken
// the first free NumberedName(name, 1), (2), ... is used. A name counts as
// taken when an entry of that name exists without regard to ASCII case, as on
// the Windows file system. The copy is written to a temporary file in dir,
// given src's permission bits and modification time, fsynced, and then
// linked into place under a name that must still be free at that instant
// (renameat2 with RENAME_NOREPLACE or link), so that a racing writer is never
// overwritten and no reader sees a partial file.
// S_OK with the full path of the copy in *usedPath (may be null);
// E_ACCESSDENIED when another process holds src under an exclusive lock (a
// sharing violation) or src is a directory; E_FILE_NOT_FOUND for a missing
// src; E_BAD_PATHNAME for a name with "/", ".", ".."; otherwise the errno
// status of what failed (nothing is left in dir then).
HRESULT CopyIntoDirectory(const std::string& src, const std::string& dir, const std::string& name,
                          std::string* usedPath);

}  // namespace qv
