// File names of folders in the store directory. Folder names come from
// outside (FTN area names may hold "/", "..", "\", control characters,
// hundreds of characters, names that differ only in letter case); the file
// name made from one is a plain name inside the store directory that no other
// folder's file shares, letter case ignored.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::client {

// The file name for a folder called `name`: its letters, digits and a few
// harmless marks kept, everything else "_", leading dots and blanks dropped,
// at most 64 bytes, device names such as "CON" prefixed, ".dbx" appended; when
// `taken` answers true for that name, " (2)", " (3)", ... is put before the
// extension until it answers false.
std::string MakeFolderFileName(std::string_view name,
                               const std::function<bool(const std::string&)>& taken);

// True when `fileName` is something the store may open: a plain name (no
// slash, NUL or other control character, not "." or ".."), ending in ".dbx",
// at most 255 bytes, and not the folder list's own name.
bool IsStoreFileName(std::string_view fileName);

// Compares two file names without regard to ASCII letter case.
bool SameFileName(std::string_view a, std::string_view b);

}  // namespace qv::client
