#include "ftn/core/ftn_id.h"

#include <gtest/gtest.h>

namespace qv::ftn {
namespace {

TEST(FtnId, GatewayLabels) {
  struct Case {
    const char* id;
    const char* labels;
  } cases[] = {
      {"2:5020/1234.5 0badcafe", "p5.f1234.n5020.z2"},
      {"2:5020/1234 0badcafe", "f1234.n5020.z2"},
      {"2:5020/1234@fidonet 0badcafe", "f1234.n5020.z2"},
      {"2:5020 12345678", "n5020.z2"},           // no "/": the rest after ":" is the net
      {"5020/1234.5 1", "p5.f1234.n5020"},       // no ":": only what could be split
      {"2:5020/1234.0x 1", "p0x.f1234.n5020.z2"},  // texts, not numbers
      {"fido7.su.general 12345678", ""},         // nothing splits
      {"", ""},
      {"2:50<20/1 1", ""},                       // would break the mailbox
      {"2:/ 1", "z2"},                           // empty parts are left out
  };
  for (const Case& c : cases) EXPECT_EQ(GatewayLabelsFromFtnId(c.id), c.labels) << c.id;
}

TEST(FtnId, Serial) {
  struct Case {
    const char* id;
    uint32_t serial;
  } cases[] = {
      {"2:5020/1234.5 0badcafe", 0x0badcafe},
      {"2:5020/1   0BADCAFE", 0x0badcafe},     // further blanks skipped
      {"2:5020/1 0badcafe extra", 0x0badcafe},  // a blank as the ninth
      {"2:5020/1 0badcafe9", 0},                // nine characters
      {"2:5020/1 badcafe", 0},                  // seven
      {"2:5020/1 0x00beef", 0xbeef},            // prefix skipped inside the eight
      {"2:5020/1 12zz5678", 0x12005678},        // a non-digit counts 0
      {"2:5020/1", 0},
      {"        ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FtnIdSerial(c.id), c.serial) << c.id;
}

TEST(FtnId, MessageIdByRuleI) {
  struct Case {
    const char* id;
    const char* messageId;
  } cases[] = {
      {"2:5020/1234.5 0badcafe", "<195939070@p5.f1234.n5020.z2.ftn>"},
      {"<abc@example.com> 1234", "<abc@example.com>"},
      {"<unclosed 12345678", "<305419896@<unclosed>"},
      {"fido7.su.general 12345678", "<305419896@fido7.su.general>"},
      {"nothing", "<0>"},
      {"2:5020/1", "<0@f1.n5020.z2.ftn>"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageIdFromFtnId(c.id), c.messageId) << c.id;
}

}  // namespace
}  // namespace qv::ftn
