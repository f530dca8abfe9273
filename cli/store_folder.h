// The FOLDER argument of the console commands: a path of folder names below
// Local Folders ("$$FTN$$/SU.GENERAL"; a leading "Local Folders/" may be
// given), or the bare name of a folder that only one folder of the store
// has ("SU.GENERAL"). Names compare exactly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/client/store.h"
#include "platform/status.h"

namespace qv::cli {

// S_OK with the folder's id; E_FAIL with *error saying why (no such
// folder, or a bare name that several folders have). With `create`, a path
// that does not lead to a folder is made, its missing folders created as
// local folders that allow subfolders (E_FAIL when one cannot be).
HRESULT FindStoreFolder(client::Store* store, const std::string& spec, uint32_t* id,
                        std::string* error, bool create = false);

// A message id argument: a decimal number from 1 to 2^32-1.
bool ParseMessageId(const std::string& text, uint32_t* id);

// `s` for the terminal: folder names and header values come from outside,
// so a control byte is written as "\xNN".
std::string Printable(std::string_view s);

}  // namespace qv::cli
