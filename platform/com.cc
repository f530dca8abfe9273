/*
 * Defines the IUnknown interface identifier by parsing its string form with GuidOf.
 */
#include "platform/com.h"

namespace qv {

const GUID IID_IUnknown = GuidOf("{00000000-0000-0000-C000-000000000046}");

}  // namespace qv
