// For tests and benchmarks only: received packets and bundles made on the
// spot, and a configuration of one shema whose directories lie in a scratch
// directory and whose codecs are this machine's unzip and arj.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "ftn/config/gateway_config.h"
#include "ftn/core/packet_file.h"
#include "platform/process.h"
#include "platform/status.h"

namespace qv::ftn {

// The boss and the point of the test shema.
inline const FtnAddress kTestBoss(2, 5020, 1234, 0);
inline const FtnAddress kTestPoint(2, 5020, 1234, 5);

// One message of a test packet: echomail when area is set.
struct TestMessage {
  std::string area;
  std::string msgid;  // the MSGID value; none when empty
  std::string from = "Sergey Sender";
  std::string to = "All";
  std::string subject = "Hello";
  std::string body = "Hello, All!\r";
  uint16_t origNet = 5020, origNode = 42;
};

// Writes a packet from the boss to the point holding the messages. S_OK.
inline HRESULT WriteTestPacket(const std::string& path, const std::vector<TestMessage>& messages,
                               const std::string& password = "") {
  PacketFile p;
  PacketSettings settings{kTestBoss, kTestPoint, password};
  HRESULT hr = p.createPacketFile(path, settings, !password.empty());
  for (size_t i = 0; Succeeded(hr) && i < messages.size(); ++i) {
    const TestMessage& m = messages[i];
    OutgoingMessage out;
    out.origNet = m.origNet;
    out.origNode = m.origNode;
    out.destNet = kTestPoint.net;
    out.destNode = kTestPoint.node;
    out.attribute = m.area.empty() ? kNetmailAttributes : 0;
    out.date = "12 Dec 26  18:10:58";
    out.fromUserName = m.from;
    out.toUserName = m.to;
    out.subject = m.subject;
    out.area = m.area;
    out.msgid = m.msgid;
    if (m.area.empty()) {
      out.intl = "2:5020/1234 2:" + std::to_string(m.origNet) + "/" + std::to_string(m.origNode);
      out.topt = "5";
    }
    out.body = m.body;
    if (!m.area.empty()) {
      out.tearline = "Quorvale test";
      out.origin = "Test station (2:" + std::to_string(m.origNet) + "/" +
                   std::to_string(m.origNode) + ")";
      out.seenBy = std::to_string(m.origNet) + "/" + std::to_string(m.origNode);
    }
    hr = p.appendMessage(out);
  }
  return Succeeded(hr) ? p.finish() : hr;
}

// `n` echomail messages of area `area` with MSGIDs "2:5020/42 <first + i>".
inline std::vector<TestMessage> TestEchomail(const std::string& area, int n, int first = 1) {
  std::vector<TestMessage> out;
  for (int i = 0; i < n; ++i) {
    TestMessage m;
    m.area = area;
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x", first + i);
    m.msgid = "2:5020/42 " + std::string(serial);
    m.subject = "Message " + std::to_string(first + i);
    out.push_back(m);
  }
  return out;
}

// Runs a program with its arguments in `dir` and answers its exit code
// (-1 when it could not run). Output is discarded.
inline int RunInDir(const std::string& dir, const std::vector<std::string>& words) {
  ProcessOptions o;
  o.workingDir = dir;
  int code = -1;
  return RunAndWait(words, o, &code) == S_OK ? code : -1;
}

// The test shema "Point 5" with its paths below `root` (native paths):
// root/in, root/temp, root/in/GoodPacks, root/in/BadPacks, root/out; the
// default store options; and the codecs ZIP (unzip) and ARJ (arj).
struct TestGateway {
  GatewayConfig cfg;
  Shema* shema = nullptr;
  PathsArray* paths = nullptr;
  StoreOptions* store = nullptr;
  Codec* zip = nullptr;
  Codec* arj = nullptr;

  explicit TestGateway(const std::string& root) {
    zip = &cfg.codecs.addNew();
    zip->name = "ZIP";
    zip->decompressor = "unzip";
    zip->decompressorArgs = "-o %f -d %p";
    zip->magic[0] = {0x50, 1};
    zip->magic[1] = {0x4B, 1};
    arj = &cfg.codecs.addNew();
    arj->name = "ARJ";
    arj->decompressor = "arj";
    arj->decompressorArgs = "e -y %f %p";
    arj->magic[0] = {0x60, 1};
    arj->magic[1] = {0xEA, 1};
    paths = &cfg.paths.add(MakeDefaultPathsArray());
    paths->incoming = root + "/in";
    paths->temp = root + "/temp";
    paths->saveReceived = root + "/in/GoodPacks";
    paths->bad = root + "/in/BadPacks";
    paths->outgoing = root + "/out";
    store = &cfg.stores.add(MakeDefaultStoreOptions());
    cfg.purgers.add(MakeDefaultPurgerOptions());
    shema = &cfg.shemas.addNew();
    shema->name = "Point 5";
    shema->point.setFromFtn("Ivan Petrov", "2:5020/1234.5", "fidonet.org");
    shema->boss.setFromFtn("Boss Node", "2:5020/1234", "fidonet.org");
    shema->pathsId = paths->id;
    shema->storeId = store->id;
    shema->codecId = zip->id;
  }

  std::string incoming() const { return paths->incoming; }
  std::string temp() const { return paths->temp; }
  std::string good() const { return paths->saveReceived; }
  std::string bad() const { return paths->bad; }
};

}  // namespace qv::ftn
