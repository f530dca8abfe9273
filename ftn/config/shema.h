// Shema: one FTN link — the user's point address, the boss node, the link
// password, and references by ID to the codec, transport, paths array and
// store options the link uses — and the mail account that it owns.
#pragma once

#include <cstdint>
#include <string>

#include "ftn/config/config_item.h"
#include "ftn/core/gateway_name.h"
#include "platform/status.h"

namespace qv::ftn {

struct Shema : ConfigItem {
  uint32_t isDefault = 0;     // DEFAULT (kept as stored; non-zero = set)
  std::string password;       // PASS, in plain text as entered
  uint32_t codecId = 0;       // CODEC_ID: 0 = no compression
  uint32_t transportId = 0;   // TRANS_ID: 0 = manual, no transport
  uint32_t pathsId = 0;       // PATHS_ID
  uint32_t storeId = 0;       // STORE_ID
  GatewayName boss;           // ADDR_BOSS, stored as its fullText
  GatewayName point;          // ADDR_POINT (the user), stored as its fullText
  uint32_t bso = 1;           // BSO: Binkley-style outbound
  uint32_t scanFlag = 0;      // SCAN_FLAG: create the scan flag file
  std::string scanFlagName = "Scan.now";  // SCAN_FLAG_NAME
  std::string accountId;      // ACCOUNTID: the mail account's identifier

  Shema() { name = "New FTN Shema"; }
  Collection collection() const override { return Collection::kShemas; }
  void visitValues(ValueVisitor& v) override;

  // S_OK when the boss and the point each carry a valid FTN address and a
  // display name and, with SCAN_FLAG set, the flag file has a name; E_FAIL
  // otherwise.
  HRESULT check() const;
  // The link's file and box name: the boss address dotted ("2.5020.1196.0").
  // E_FAIL (and *out empty) when check() fails; E_POINTER for null out.
  HRESULT bossBaseName(std::string* out) const;
};

}  // namespace qv::ftn
