/*
 * Hands a link's fields to a ValueVisitor under their stored names, and validates the link before
 * its boss address becomes a base name.
 */
#include "ftn/config/shema.h"

namespace qv::ftn {

void Shema::visitValues(ValueVisitor& v) {
  v.text("NAME", name);
  v.number("DEFAULT", isDefault);
  v.text("PASS", password);
  v.number("CODEC_ID", codecId);
  v.number("TRANS_ID", transportId);
  v.number("PATHS_ID", pathsId);
  v.number("STORE_ID", storeId);
  v.mailbox("ADDR_BOSS", boss);
  v.mailbox("ADDR_POINT", point);
  v.number("BSO", bso);
  v.number("SCAN_FLAG", scanFlag);
  v.text("SCAN_FLAG_NAME", scanFlagName);
  v.text("ACCOUNTID", accountId);
}

// All three are required: the FTN flag, a valid address and a non-empty display name.
static bool NameUsable(const GatewayName& n) {
  return n.hasFtnAddress && n.address.isValid() && !n.displayName.empty();
}

HRESULT Shema::check() const {
  if (!NameUsable(boss) || !NameUsable(point)) return E_FAIL;
  if (scanFlag != 0 && scanFlagName.empty()) return E_FAIL;
  return S_OK;
}

HRESULT Shema::bossBaseName(std::string* out) const {
  if (!out) return E_POINTER;
  // Cleared first, so every failing return leaves *out empty.
  out->clear();
  if (Failed(check())) return E_FAIL;
  // Any result of formatDotted other than S_OK, S_FALSE included, becomes E_FAIL.
  return boss.address.formatDotted(out) == S_OK ? S_OK : E_FAIL;
}

}  // namespace qv::ftn
