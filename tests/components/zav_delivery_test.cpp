// The spool and its delivery against a scripted collector on loopback (127.48.0.5): a batch the
// collector refuses for good is dropped after a few tries instead of holding back every later
// record; passing refusals and failures keep the records; a spool file is read within its bound.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "components/zav/delivery.h"
#include "components/zav/record_json.h"
#include "components/zav/spool.h"
#include "tests/common/win_test_util.h"
#include "tests/net/loopback_peers.h"

namespace zav {
namespace {

using tavrin::testing::ReadHttpRequest;
using tavrin::testing::ScriptedTcpServer;
using tavrin::testing::SendText;
using tavrin::testing::TempFolder;

constexpr char kCollector[] = "127.48.0.5";
constexpr uint16_t kPort = 8105;

class WinsockScope {
 public:
  WinsockScope() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockScope() { ::WSACleanup(); }
};

std::string Line(const std::string& id, const std::string& event) {
  Envelope envelope;
  envelope.session = "s";
  envelope.app_id = "52806034";
  Record record;
  record.type = 6;
  record.has_event = true;
  record.event = event;
  return SpoolLine(id, Destination{kCollector, kPort, "/sa"}, envelope, record);
}

std::vector<std::string> Ids(Spool& spool) {
  std::vector<std::string> ids;
  for (const SpoolEntry& entry : spool.ReadAll())
    ids.push_back(entry.id);
  return ids;
}

// Answers each batch with `refused_status` when its body names the poisoned event, else 200.
ScriptedTcpServer::Script Collector(int refused_status) {
  return [refused_status](SOCKET s, ScriptedTcpServer& self) {
    const std::string request = ReadHttpRequest(s);
    const bool poisoned = request.find("poisoned") != std::string::npos;
    self.Record(poisoned ? "poisoned" : "fine");
    SendText(s, poisoned ? "HTTP/1.1 " + std::to_string(refused_status) +
                               " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                         : "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\n"
                           "{\"code\":0}\n");
  };
}

// A batch refused for good (4xx other than 408/429) is tried kRefusedBatchTries times, then
// dropped, and the records behind it are delivered; time-outs, rate limits and server errors
// never drop anything.
TEST(DeliverSpool, ABatchRefusedForGoodIsDroppedAfterAFewTries) {
  WinsockScope winsock;
  struct Case {
    int status;
    bool dropped;
  } cases[] = {{400, true}, {403, true}, {413, true}, {408, false}, {429, false}, {500, false},
               {503, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    TempFolder folder;
    Spool spool(folder.path() + L"\\");
    ASSERT_TRUE(spool.Append(Line("s-1", "poisoned")));
    ScriptedTcpServer collector(kCollector, kPort, Collector(c.status));
    ASSERT_TRUE(collector.listening());
    RefusedBatch refused;
    int delivered = 0;
    int dropped = 0;
    for (int pass = 1; pass < kRefusedBatchTries; ++pass) {
      EXPECT_EQ(DeliverSpool(&spool, "Zav.dll", nullptr, nullptr, &delivered, &refused, &dropped),
                PassResult::kFailed);
      EXPECT_EQ(Ids(spool), std::vector<std::string>{"s-1"}) << "kept for another try";
    }
    // Records committed meanwhile travel behind the refused one.
    ASSERT_TRUE(spool.Append(Line("s-2", "later")));
    const PassResult last =
        DeliverSpool(&spool, "Zav.dll", nullptr, nullptr, &delivered, &refused, &dropped);
    if (c.dropped) {
      // The head batch (both records) went on its last refusal, and the pass went on.
      EXPECT_EQ(last, PassResult::kEmpty);
      EXPECT_EQ(dropped, 2);
      EXPECT_TRUE(Ids(spool).empty());
      // A record committed afterwards is delivered at once.
      ASSERT_TRUE(spool.Append(Line("s-3", "later")));
      EXPECT_EQ(DeliverSpool(&spool, "Zav.dll", nullptr, nullptr, &delivered, &refused, &dropped),
                PassResult::kEmpty);
      EXPECT_TRUE(Ids(spool).empty());
      EXPECT_EQ(delivered, 1);
    } else {
      EXPECT_EQ(last, PassResult::kFailed);
      EXPECT_EQ(Ids(spool), (std::vector<std::string>{"s-1", "s-2"})) << "nothing dropped";
      EXPECT_EQ(delivered, 0);
      EXPECT_EQ(dropped, 0);
    }
  }
}

// Without the refusal memory (Zav.exe's single pass) a refusal only ends the pass.
TEST(DeliverSpool, WithoutRefusalMemoryNothingIsDropped) {
  WinsockScope winsock;
  TempFolder folder;
  Spool spool(folder.path() + L"\\");
  ASSERT_TRUE(spool.Append(Line("s-1", "poisoned")));
  ScriptedTcpServer collector(kCollector, kPort, Collector(400));
  for (int pass = 0; pass < kRefusedBatchTries + 2; ++pass) {
    int delivered = 0;
    EXPECT_EQ(DeliverSpool(&spool, "Zav.exe", nullptr, nullptr, &delivered), PassResult::kFailed);
  }
  EXPECT_EQ(Ids(spool), std::vector<std::string>{"s-1"});
}

// The spool's folder can be written by any process of the user: a spool file far above the
// bound is read only up to kMaxSpoolBytes, its records up to there kept, the cut line set aside,
// and the file brought back within the bound.
TEST(Spool, AnOversizedSpoolFileIsReadWithinItsBound) {
  TempFolder folder;
  const std::wstring path = folder.path() + L"\\zav_spool.jsonl";
  std::string content = Line("s-1", "first") + "\n" + Line("s-2", "second") + "\n";
  const std::string filler = Line("s-x", std::string(1000, 'f')) + "\n";
  while (content.size() < static_cast<size_t>(Spool::kMaxSpoolBytes) + 4 * 1048576)
    content += filler;
  ASSERT_TRUE(tavrin::testing::WriteFileBytes(path, content));
  Spool spool(folder.path() + L"\\");
  const std::vector<SpoolEntry> entries = spool.ReadAll();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].id, "s-1");
  EXPECT_EQ(entries[1].id, "s-2");
  const std::string after = tavrin::testing::ReadFileBytes(path);
  EXPECT_LE(after.size(), static_cast<size_t>(Spool::kMaxSpoolBytes));
  EXPECT_EQ(after.back(), '\n') << "only whole lines stay";
  EXPECT_FALSE(spool.Append(std::string(Spool::kMaxSpoolBytes, 'x'))) << "appends keep the bound";
  EXPECT_LE(tavrin::testing::ReadFileBytes(folder.path() + L"\\zav_spool.bad.jsonl").size(),
            static_cast<size_t>(Spool::kMaxSpoolBytes));
}

}  // namespace
}  // namespace zav
