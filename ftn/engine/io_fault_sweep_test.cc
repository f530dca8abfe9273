// Every file operation of a receive and of a send fails in turn (each open,
// write, sync and rename the clean run makes, one per run, with ENOSPC, EIO
// or EACCES), and a clean run follows. No mail may be lost, stored twice,
// or counted as received before it was made durable, and the store must
// stay sound.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <set>

#include "ftn/core/dupe_key.h"
#include "ftn/engine/inbound_task.h"
#include "ftn/engine/inbound_test_support.h"
#include "ftn/engine/outbound_test_support.h"
#include "host/client/header_scan.h"
#include "platform/fileio.h"
#include "platform/test_scratch_dir.h"

namespace qv::ftn {
namespace {

namespace fs = std::filesystem;

constexpr int kErrors[] = {ENOSPC, EIO, EACCES};
constexpr IoCall kCalls[] = {IoCall::kOpen, IoCall::kWrite, IoCall::kSync, IoCall::kRename};
const char* CallName(IoCall c) {
  static const char* names[] = {"open", "write", "sync", "rename"};
  return names[static_cast<int>(c)];
}

// The regular files below dir (its subdirectories included), by base name.
std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path().filename());
  return out;
}

// The X-FTN-MSGID of every message of every folder, counted per folder name.
std::map<std::string, std::map<std::string, int>> StoredMsgids(client::Store* store) {
  std::map<std::string, std::map<std::string, int>> out;
  std::vector<uint32_t> todo = {client::kLocalFoldersId};
  while (!todo.empty()) {
    uint32_t parent = todo.back();
    todo.pop_back();
    std::vector<client::FolderInfo> subs;
    EXPECT_EQ(store->subfolders(parent, &subs), S_OK);
    for (const client::FolderInfo& info : subs) {
      todo.push_back(info.id);
      std::unique_ptr<client::Folder> f;
      std::vector<client::MessageInfo> rows;
      EXPECT_EQ(store->openFolder(info.id, &f), S_OK) << info.name;
      if (!f || Failed(f->rows(&rows))) continue;
      for (const auto& r : rows) {
        std::string text, msgid;
        EXPECT_EQ(f->readMessage(r.id, &text), S_OK);
        if (client::FindRawHeader(text, "X-FTN-MSGID", &msgid)) ++out[info.name][msgid];
      }
    }
  }
  return out;
}

void ExpectStoreSound(const std::string& dir) {
  std::vector<std::string> report;
  EXPECT_EQ(client::Store::Check(dir, &report), S_OK) << (report.empty() ? "" : report[0]);
}

// What a run does around the part under test: arm() before it, settle()
// after it (the seam is disarmed then; a counting run notes its counts).
struct Fault {
  std::function<void()> arm;
  std::function<void()> settle;
};

// A bundle of three packets into three areas, received with SAVE_RECEIVED on.
class ReceiveSweep {
 public:
  struct Packet {
    std::string name;
    std::vector<TestMessage> messages;
  };

  explicit ReceiveSweep(const ScratchDir& stage) {
    packets_ = {{"aaaa0001.pkt", TestEchomail("RU.ONE", 3, 1)},
                {"aaaa0002.pkt", TestEchomail("RU.TWO", 2, 10)},
                {"aaaa0003.pkt", TestEchomail("RU.ONE", 1, 20)}};
    for (TestMessage m : TestEchomail("RU.THREE", 2, 30)) packets_[2].messages.push_back(m);
    std::vector<std::string> words = {"zip", "-q", "-j", stage / "b.zip"};
    for (const Packet& p : packets_) {
      EXPECT_EQ(WriteTestPacket(stage / p.name, p.messages), S_OK);
      words.push_back(stage / p.name);
    }
    EXPECT_EQ(RunInDir(stage.path(), words), 0);
    bundle_ = FileText(stage / "b.zip");
  }

  // Receives the bundle in a fresh scratch directory; after the first run
  // (where the seam may fail a call) a clean one. Checks what the runs
  // leave. The call counts of the first run in *calls.
  void Run(const Fault& fault) {
    ScratchDir dir;
    TestGateway gw(dir.path());
    gw.paths->saveReceivedFiles = true;
    fs::create_directories(gw.incoming());
    dir.write("in/0000fff1.mo0", bundle_);
    const std::string storeDir = dir / "Store";

    fault.arm();
    ReceiveCounts first = Once(gw, dir, storeDir);
    fault.settle();
    {
      // What the faulted run reported as received is in the store, and a
      // packet kept in GoodPacks has every message in it.
      std::unique_ptr<client::Store> store;
      ASSERT_EQ(client::Store::Open(storeDir, ftn::StoredDupeKey, &store), S_OK);
      auto stored = StoredMsgids(store.get());
      size_t inAreas = 0;
      for (const auto& [folder, ids] : stored)
        if (folder.rfind("RU.", 0) == 0) inAreas += ids.size();
      EXPECT_LE(first.messagesStored, inAreas) << [&] {
        std::string t;
        for (const auto& [folder, ids] : stored) t += folder + ":" + std::to_string(ids.size()) + " ";
        return t;
      }();
      for (const std::string& kept : FilesBelow(gw.good()))
        for (const Packet& p : packets_)
          if (kept == p.name) {
            for (const TestMessage& m : p.messages)
              EXPECT_EQ(stored[m.area].count(m.msgid), 1u) << p.name << " is kept as received";
          }
      ExpectStoreSound(storeDir);
    }

    Once(gw, dir, storeDir);
    std::unique_ptr<client::Store> store;
    ASSERT_EQ(client::Store::Open(storeDir, ftn::StoredDupeKey, &store), S_OK);
    auto stored = StoredMsgids(store.get());
    std::vector<std::string> left = FilesBelow(gw.incoming());
    std::set<std::string> leftSet(left.begin(), left.end());
    std::vector<std::string> bad = FilesBelow(gw.bad());
    leftSet.insert(bad.begin(), bad.end());
    for (const Packet& p : packets_) {
      for (const TestMessage& m : p.messages) {
        int n = stored[m.area].count(m.msgid) ? stored[m.area][m.msgid] : 0;
        EXPECT_LE(n, 1) << m.msgid << " stored twice in " << m.area;
        if (n == 0) {
          EXPECT_TRUE(leftSet.count(p.name) || leftSet.count("0000fff1.mo0"))
              << m.msgid << " is neither stored nor left in the inbound or BadPacks";
        }
      }
    }
    ExpectStoreSound(storeDir);
  }

 private:
  ReceiveCounts Once(TestGateway& gw, const ScratchDir& dir, const std::string& storeDir) {
    std::unique_ptr<client::Store> store;
    if (Failed(client::Store::Open(storeDir, ftn::StoredDupeKey, &store))) return {};
    RecordingPort port;
    StopEvent stop;
    Tosser tosser(store.get(), &port);
    InboundPass pass;
    pass.store = store.get();
    pass.tosser = &tosser;
    pass.progress = &port;
    pass.drives = DriveMap::Default(dir.path());
    pass.logDir = dir / "Logs";
    pass.stop = &stop;
    RunInboundTask(gw.cfg.shemaTask(0), &pass);
    return pass.counts;
  }

  std::vector<Packet> packets_;
  std::string bundle_;
};

// Runs `run` once clean to count the calls of the part under test, then once
// per call of each kind with that call failing.
void Sweep(const std::function<void(const Fault&)>& run) {
  uint64_t counts[4] = {};
  run({[] { ResetIoCounts(); },
       [&] {
         for (IoCall c : kCalls) counts[static_cast<int>(c)] = IoCallCount(c);
       }});
  ASSERT_GT(counts[static_cast<int>(IoCall::kSync)], 0u);
  for (IoCall c : kCalls) {
    for (uint64_t n = 1; n <= counts[static_cast<int>(c)]; ++n) {
      int err = kErrors[n % 3];
      SCOPED_TRACE(std::string(CallName(c)) + " #" + std::to_string(n) + " of " +
                   std::to_string(counts[static_cast<int>(c)]) + " fails with " + std::strerror(err));
      run({[=] { ArmIoFault(IoMask(c), n, err); }, [] { DisarmIoFault(); }});
      DisarmIoFault();
      if (::testing::Test::HasFailure()) return;  // one broken case is enough to read
    }
  }
}

TEST(IoFaultSweep, AReceiveOfABundleLosesNothingWhereverACallFails) {
  g_mime_init();
  ScratchDir stage;
  ReceiveSweep receive(stage);
  Sweep([&](const Fault& fault) { receive.Run(fault); });
}

// A packet into 50 new areas makes its folders, the folder list and the
// messages durable in one sync step, not one sync per file.
TEST(IoFaultSweep, APacketIntoFiftyNewAreasIsSyncedOnce) {
  g_mime_init();
  ScratchDir dir;
  TestGateway gw(dir.path());
  fs::create_directories(gw.incoming());
  auto run = [&] {
    std::unique_ptr<client::Store> store;
    ASSERT_EQ(client::Store::Open(dir / "Store", ftn::StoredDupeKey, &store), S_OK);
    RecordingPort port;
    StopEvent stop;
    Tosser tosser(store.get(), &port);
    InboundPass pass;
    pass.store = store.get();
    pass.tosser = &tosser;
    pass.progress = &port;
    pass.drives = DriveMap::Default(dir.path());
    pass.logDir = dir / "Logs";
    pass.stop = &stop;
    ASSERT_EQ(RunInboundTask(gw.cfg.shemaTask(0), &pass), S_OK);
    EXPECT_EQ(pass.counts.packetsReceived, 1u);
  };
  ASSERT_EQ(WriteTestPacket(dir / "in/00000001.pkt", TestEchomail("RU.FIRST", 1)), S_OK);
  run();  // the store and its root folder made
  std::vector<TestMessage> messages;
  for (int i = 0; i < 50; ++i)
    for (TestMessage m : TestEchomail("RU.AREA" + std::to_string(i), 2, 100 + 2 * i))
      messages.push_back(m);
  ASSERT_EQ(WriteTestPacket(dir / "in/00000002.pkt", messages), S_OK);
  ResetIoCounts();
  run();
  std::printf("syncs for a packet into 50 new areas: %llu\n",
              static_cast<unsigned long long>(IoCallCount(IoCall::kSync)));
  EXPECT_LE(IoCallCount(IoCall::kSync), 3u);
}

class SendSweep : public ::testing::Test, public OutboundFixture {};

TEST_F(SendSweep, ASendLeavesAllOrNothingWhereverACallFails) {
  int round = 0;
  Sweep([&](const Fault& fault) {
    ScratchDir other;
    paths->outgoing = other / "out";
    save();
    store.reset();
    ASSERT_EQ(client::Store::Open(other / "store", ftn::StoredDupeKey, &store), S_OK);
    ctx.store = store.get();
    Draft cut, next;
    cut.subject = "Cut " + std::to_string(++round);
    next.subject = "Next " + std::to_string(round);
    SendReport first, second;
    fault.arm();
    HRESULT hr = send(cut, &first);
    fault.settle();
    ui.boxes.clear();
    ASSERT_EQ(send(next, &second), S_OK) << "a clean send after the failed one";
    const std::string out = other / "out";
    std::string flow = FileText(out + "/139C04D2.dlo");
    EXPECT_NE(flow.find("^" + second.outboundCopy), std::string::npos);
    EXPECT_TRUE(PathExists(second.outboundCopy));
    if (hr == S_OK && !first.outboundCopy.empty()) {
      EXPECT_NE(flow.find("^" + first.outboundCopy), std::string::npos) << "a send reported done";
      EXPECT_TRUE(PathExists(first.outboundCopy));
    }
    std::vector<std::string> pending = FilesBelow(out + "/Pending");
    EXPECT_TRUE(pending.empty()) << pending[0] << " is left pending";
    size_t cuts = 0;
    for (const std::string& m : folderMessages("$$Netmail$$"))
      cuts += m.find("Subject: " + cut.subject + "\r\n") != std::string::npos;
    EXPECT_LE(cuts, 1u) << "filed twice";
    store.reset();
    ctx.store = nullptr;
    ExpectStoreSound(other / "store");
  });
}

}  // namespace
}  // namespace qv::ftn
