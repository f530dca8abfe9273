/*
 * Tests for the in-memory configuration rules: a shema's check and boss base name, choice of the
 * default shema, matching a point by name and address, resolving a shema's IDs into its task, and
 * the ID counter's wrap and raise.
 */
#include "ftn/config/gateway_config.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::ftn {
namespace {

// Both sides get the same domain, so only the addresses and display names differ between the
// shemas built here.
void SetLink(Shema& s, const char* point, const char* pointName, const char* boss) {
  s.point.setFromFtn(pointName, point, "fidonet.org");
  s.boss.setFromFtn("Boss", boss, "fidonet.org");
}

TEST(Shema, CheckAndBossBaseName) {
  Shema s;
  EXPECT_EQ(s.name, "New FTN Shema");
  EXPECT_EQ(s.scanFlagName, "Scan.now");
  EXPECT_EQ(s.bso, 1u);
  std::string base = "stale";
  // A fresh shema has no point or boss address, so check fails and bossBaseName clears the stale
  // output before failing.
  EXPECT_EQ(s.check(), E_FAIL);
  EXPECT_EQ(s.bossBaseName(&base), E_FAIL);
  EXPECT_EQ(base, "");

  SetLink(s, "2:5020/1196.102", "Ivan Petrov", "2:5020/1196");
  EXPECT_EQ(s.check(), S_OK);
  EXPECT_EQ(s.bossBaseName(&base), S_OK);
  EXPECT_EQ(base, "2.5020.1196.0");
  EXPECT_EQ(s.bossBaseName(nullptr), E_POINTER);

  // A scan flag needs its file name.
  s.scanFlag = 1;
  s.scanFlagName.clear();
  EXPECT_EQ(s.check(), E_FAIL);
  s.scanFlagName = "Scan.now";
  EXPECT_EQ(s.check(), S_OK);

  // A display name is needed on both sides, and a valid address.
  Shema noName = s;
  noName.point.setFromFtn("", "2:5020/1196.102", "fidonet.org");
  EXPECT_EQ(noName.check(), E_FAIL);
  Shema badBoss = s;
  // A boss given only as an ordinary mailbox carries no FTN address, so check fails.
  badBoss.boss.setFromText("Boss <boss@example.org>");
  EXPECT_EQ(badBoss.check(), E_FAIL);
}

TEST(GatewayConfig, DefaultShemaPointSearchAndTask) {
  GatewayConfig cfg;
  EXPECT_EQ(cfg.defaultShemaCandidate(), nullptr);
  Shema& a = cfg.shemas.addNew();
  Shema& b = cfg.shemas.addNew();
  SetLink(a, "2:5020/1196.102", "Ivan Petrov", "2:5020/1196");
  SetLink(b, "2:463/68.5", "Ivan Petrov", "2:463/68");
  // With no shema marked default, the first in list order is the candidate; setDefaultShema then
  // clears the mark on the others.
  EXPECT_EQ(cfg.defaultShemaCandidate(), &a);  // none marked: the first
  cfg.setDefaultShema(&b);
  EXPECT_EQ(cfg.defaultShemaCandidate(), &b);
  EXPECT_EQ(a.isDefault, 0u);

  // The point is found by display name and FTN address, case ignored in the
  // name; a mailbox of another domain with the same labels still matches.
  EXPECT_EQ(cfg.findShemaForPoint("\"ivan petrov\" <Ivan_Petrov@p5.f68.n463.z2.fidonet.net>"), &b);
  EXPECT_EQ(cfg.findShemaForPoint("Ivan Petrov <x@p102.f1196.n5020.z2.fidonet.org>"), &a);
  EXPECT_EQ(cfg.findShemaForPoint("Petr Ivanov <x@p102.f1196.n5020.z2.fidonet.org>"), nullptr);
  EXPECT_EQ(cfg.findShemaForPoint("Ivan Petrov <ivan@example.org>"), nullptr);

  Codec& codec = cfg.codecs.addNew();
  PathsArray& dirs = cfg.paths.addNew();
  PurgerOptions& purger = cfg.purgers.addNew();
  a.codecId = codec.id;
  a.pathsId = dirs.id;
  // An ID that no element carries resolves to null in the task rather than failing.
  a.transportId = 0x77;  // names nothing
  a.storeId = 0;
  ShemaTask t = cfg.shemaTask(0);
  EXPECT_EQ(t.shema, &a);
  EXPECT_EQ(t.codec, &codec);
  EXPECT_EQ(t.paths, &dirs);
  EXPECT_EQ(t.transport, nullptr);
  EXPECT_EQ(t.store, nullptr);
  EXPECT_EQ(t.purger, &purger);
  EXPECT_EQ(t.codecs, &cfg.codecs);
  EXPECT_EQ(t.shemas, &cfg.shemas);
  // An index past the end gives a task with no shema.
  EXPECT_EQ(cfg.shemaTask(2).shema, nullptr);
}

TEST(GatewayConfig, NewElementsTakeCounterPlusOne) {
  // From 0xFFFFFFFE the counter gives 0xFFFFFFFF, then wraps past 0 to 1.
  Counter(Collection::kTransports).set(0xFFFFFFFE);
  GatewayConfig cfg;
  EXPECT_EQ(cfg.transports.addNew().id, 0xFFFFFFFFu);
  EXPECT_EQ(cfg.transports.addNew().id, 1u);  // never 0, "not assigned"
  Transport& t = cfg.transports[0];
  EXPECT_EQ(t.name, "New FTN transport");
  EXPECT_EQ(t.type, kTransportCommand);
  // find(0) answers null even though IDs are never 0, so an unset reference finds nothing.
  EXPECT_EQ(cfg.transports.find(0), nullptr);
  EXPECT_EQ(cfg.transports.find(1), &cfg.transports[1]);
  Counter(Collection::kTransports).set(5);
  // raiseTo never lowers the counter: 5 raised to 3 stays 5.
  Counter(Collection::kTransports).raiseTo(3);
  EXPECT_EQ(Counter(Collection::kTransports).value(), 5u);
}

}  // namespace
}  // namespace qv::ftn
