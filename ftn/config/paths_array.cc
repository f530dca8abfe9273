/*
 * Reads and writes a paths array's settings through a value visitor, exposes its five directories
 * as named pointers for the setup checks, and builds the built-in default element.
 */
#include "ftn/config/paths_array.h"

#include <memory>

namespace qv::ftn {

void PathsArray::visitValues(ValueVisitor& v) {
  v.text("NAME", name);
  v.text("DIR_INCOMING", incoming);
  v.text("DIR_TEMP", temp);
  v.text("DIR_SAVE_RECEIVED", saveReceived);
  v.text("DIR_BAD", bad);
  v.text("DIR_OUTGOING", outgoing);
  v.flag("NOT_CLEAN_INBOUND", notCleanInbound);
  v.flag("NOT_CLEAN_TEMP", notCleanTemp);
  v.flag("SAVE_RECEIVED", saveReceivedFiles);
  v.flag("SAVE_RECEIVED_DECOMP", saveDecompressed);
}

// The entries point into this object, so they are valid only while it lives; callers edit the
// settings through them.
void PathsArray::dirs(Dir out[kDirCount]) {
  out[0] = {"DIR_INCOMING", &incoming};
  out[1] = {"DIR_TEMP", &temp};
  out[2] = {"DIR_SAVE_RECEIVED", &saveReceived};
  out[3] = {"DIR_BAD", &bad};
  out[4] = {"DIR_OUTGOING", &outgoing};
}

std::unique_ptr<PathsArray> MakeDefaultPathsArray() {
  auto p = std::make_unique<PathsArray>();
  p->name = "Default";
  // The name is set before the ID is assigned.
  p->assignNewId();
  return p;
}

}  // namespace qv::ftn
