// The FOLDER argument of the gateway's console commands: a path of folder
// names below Local Folders ("$$FTN$$/SU.GENERAL"; a leading "Local
// Folders/" may be given), or the bare name of a folder that only one
// folder of the store has ("SU.GENERAL"). Names compare exactly.
#pragma once

#include <cstdint>
#include <string>

#include "host/client/store.h"
#include "platform/status.h"

namespace qv::cli {

// S_OK with the folder's id; E_FAIL with *error saying why (no such
// folder, or a bare name that several folders have).
HRESULT FindStoreFolder(client::Store* store, const std::string& spec, uint32_t* id,
                        std::string* error);

// A message id argument: a decimal number from 1 to 2^32-1.
bool ParseMessageId(const std::string& text, uint32_t* id);

}  // namespace qv::cli
