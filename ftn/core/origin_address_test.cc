/*
 * Table of origin lines with the status and address each must give: the last bracket wins, blanks
 * and a domain are allowed inside, a remark in brackets is skipped, and missing or malformed
 * addresses are refused.
 */
#include "ftn/core/origin_address.h"

#include <gtest/gtest.h>

namespace qv::ftn {
namespace {

TEST(OriginAddress, TheLastWholeBracketedAddress) {
  const struct {
    const char* origin;
    HRESULT status;
    FtnAddress address;
  } cases[] = {
      {"Home sweet home (2:5020/1234.5)", S_OK, FtnAddress(2, 5020, 1234, 5)},
      {"Home (2:5020/1234)", S_OK, FtnAddress(2, 5020, 1234, 0)},
      {"Moscow (2:5020/1) via (2:5030/42)", S_OK, FtnAddress(2, 5030, 42, 0)},
      {"Station ( 2:5020/7@fidonet )", S_OK, FtnAddress(2, 5020, 7, 0)},
      {"(2:5020/7) and a remark (in brackets)", S_OK, FtnAddress(2, 5020, 7, 0)},
      {"No address at all", S_FALSE, FtnAddress()},
      {"Half an address (2:5020)", S_FALSE, FtnAddress()},
      {"Not a number (2:50x0/1)", S_FALSE, FtnAddress()},
      {"Zone zero (0:5020/1)", S_FALSE, FtnAddress()},
      {"Unclosed (2:5020/1", S_FALSE, FtnAddress()},
      {")(", S_FALSE, FtnAddress()},
      {"", S_FALSE, FtnAddress()},
  };
  // Zone zero has the right shape, so its S_FALSE shows parseText refusing it and no other bracket
  // holding an address.
  for (const auto& c : cases) {
    // Preset to 9:9:9:9, so every S_FALSE case also proves that the address is cleared and not
    // left as it was.
    FtnAddress a(9, 9, 9, 9);
    EXPECT_EQ(OriginAddress(c.origin, &a), c.status) << c.origin;
    EXPECT_EQ(a, c.address) << c.origin;
  }
  EXPECT_EQ(OriginAddress("x", nullptr), E_POINTER);
}

}  // namespace
}  // namespace qv::ftn
