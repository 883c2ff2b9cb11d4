// CDownloadThread against scripted HTTP servers on loopback (127.47.0.x), writing into a
// memory stand-in of the downloader that refuses any write outside the segment.
#include "net/download_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/support/failure.h"
#include "net/download_rules.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/range_server.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

using testing::FailureText;
using testing::Package;
using testing::RangeOf;
using testing::ServePackage;
using testing::Shape;
using testing::ReadHttpRequest;
using testing::ScriptedTcpServer;
using testing::SendText;

// kServer is served by the scripted servers in most tests; kMirror serves only the redirect
// target, and kNobody is used by the connect-failure test.
constexpr char kServer[] = "127.47.0.1";
constexpr char kMirror[] = "127.47.0.2";
constexpr char kNobody[] = "127.47.0.99";  // nothing listens there: connections are refused
constexpr uint16_t kPort = 8081;
constexpr uint16_t kMirrorPort = 8082;
// This receive time-out is passed to every thread except the stall test's, which passes 1000 so
// that two attempts fit around its server's 1.2 s silences.
constexpr int32_t kTimeoutMs = 2000;

// The downloader's side for one segment, in memory. Refuses (and counts) any write that is not
// the segment's next bytes or reaches past its end.
class MemorySink : public IDownloadSink {
 public:
  // file_ starts as file_size zero bytes, so any range never written reads back as '\0'; position_
  // is the only offset the next write may start at.
  MemorySink(size_t file_size, int64_t first, int64_t last)
      : file_(file_size, '\0'), position_(first), last_(last) {}

  // Every thread in this file is built with segment index 7, so any other index is refused. A
  // write passes only if it starts exactly at position_ and its last byte, offset + count - 1, is
  // at most last_. For example, with the one-byte segment 9..9, a 1-byte write at 9 passes (9 + 1
  // - 1 = 9), but a 2-byte write would reach byte 10 and count as a violation.
  bool WriteSegment(int32_t index, int64_t offset, const char* bytes, uint32_t count) override {
    std::lock_guard<std::mutex> hold(mutex_);
    // This counts before any check, so writes() includes refused calls; tests read 0 to prove
    // nothing ever reached the sink.
    ++writes_;
    // Forced failures and wrong indices return false without counting as violations; violations_
    // is kept for out-of-order or overreaching writes only.
    if (fail_writes_ || index != 7)
      return false;
    // offset is int64_t, so the uint32_t count is widened before the sum. With last_ 99 and
    // position_ 90, count 10 gives 99 and passes, while count 11 gives 100 and is refused.
    if (offset != position_ || offset + count - 1 > last_) {
      ++violations_;
      return false;
    }
    // count bytes replace count bytes, so file_ keeps its size as long as the write ends inside
    // it, which the last_ check ensures when last_ is below file_size.
    file_.replace(static_cast<size_t>(offset), count, bytes, count);
    // position() == last + 1 afterwards means every byte of the segment arrived once and in order.
    position_ += count;
    // The receive-size test compares these logs between runs, so the order and size of each
    // write-out are what it checks.
    write_log_.emplace_back(offset, count);
    return true;
  }
  // (offset, count) of every successful write, in order.
  std::vector<std::pair<int64_t, uint32_t>> write_log() {
    // This returns a copy taken under the lock, so the caller can compare it while the thread is
    // still running.
    std::lock_guard<std::mutex> hold(mutex_);
    return write_log_;
  }

  std::string bytes(int64_t first, int64_t last) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Both bounds are inclusive: bytes(0, 5) returns 6 characters.
    return file_.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
  }
  int64_t position() {
    std::lock_guard<std::mutex> hold(mutex_);
    return position_;
  }
  int writes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return writes_;
  }
  int violations() {
    std::lock_guard<std::mutex> hold(mutex_);
    return violations_;
  }
  // The flag is atomic, so it can be set without mutex_; AFailedWriteFailsTheThread sets it before
  // the thread is built.
  void set_fail_writes(bool fail) { fail_writes_ = fail; }

 private:
  // mutex_ guards every member except fail_writes_, because WriteSegment runs on the download
  // thread while the test reads from its own.
  std::mutex mutex_;
  std::string file_;
  int64_t position_;
  const int64_t last_;
  std::vector<std::pair<int64_t, uint32_t>> write_log_;
  int writes_ = 0;
  int violations_ = 0;
  std::atomic<bool> fail_writes_{false};
};

class DownloadThreadTest : public testing::NetTest {
 protected:
  // Both hooks are set on the class, not on one thread, so they are reset after each test to keep
  // one test's setting from reaching the next.
  void TearDown() override {
    CDownloadThread::FailBufferAllocationForTesting(false);
    CDownloadThread::SetReceiveChunkForTesting(0);
    testing::NetTest::TearDown();
  }

  // Waits (at most `seconds`) until the thread has ended.
  static bool WaitForEnd(CDownloadThread& thread, int seconds = 60) {
    // The default of 60 s becomes 60000 ms; the bool is false if the thread was still running when
    // the wait ended.
    return thread.WaitForExitFor(static_cast<uint32_t>(seconds) * 1000);
  }

  std::vector<std::string> ErrorStatuses() {
    std::vector<std::string> out;
    // at() throws if an error event lacks either key, which fails the test instead of hiding the
    // gap.
    for (const auto& e : logger_.events_named("vSoftDownloadError"))
      out.push_back(e.strings.at("error_type") + "/" + e.strings.at("error_status"));
    return out;
  }
};

TEST_F(DownloadThreadTest, FetchesItsSegmentWithTheExactRequest) {
  const std::string package = Package(3 * 1048576 + 123);
  ScriptedTcpServer server(kServer, kPort, ServePackage(package));
  ASSERT_TRUE(server.listening());
  // The package is 3145851 bytes, so this segment holds 3145850 - 1000 + 1 = 3144851 bytes: two
  // full 1 MiB buffers (2097152) and 1047699 more, which gives the three writes checked below.
  const int64_t first = 1000, last = static_cast<int64_t>(package.size()) - 1;
  MemorySink sink(package.size(), first, last);
  // The thread starts working on construction. 20 is the attempt limit
  // (RepliesThatAreNotTheRangeUseUpTheAttempts passes 3 and sees three connections), and 7 is the
  // index the sink demands.
  CDownloadThread thread(std::string("http://") + kServer + ":8081/pkg/a.exe?x=1", kTimeoutMs,
                         20, first, last, sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kComplete);
  EXPECT_EQ(thread.ExitCode(), 0);
  EXPECT_EQ(sink.bytes(first, last), package.substr(first));
  // Written when the 1 MiB buffer is full and at the end: 2 full buffers and the rest.
  EXPECT_EQ(sink.writes(), 3);
  server.Stop();
  ASSERT_EQ(server.records().size(), 1u);
  EXPECT_EQ(server.records()[0],
            BuildRangeRequest(kServer, "/pkg/a.exe?x=1", first, last));
  EXPECT_TRUE(logger_.events().empty());
}

TEST_F(DownloadThreadTest, OneByteSegment) {
  const std::string package = Package(10);
  ScriptedTcpServer server(kServer, kPort, ServePackage(package));
  MemorySink sink(package.size(), 9, 9);
  CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20, 9, 9,
                         sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kComplete);
  EXPECT_EQ(sink.bytes(9, 9), package.substr(9, 1));
  server.Stop();
  // The range is sent inclusive at both ends, so a one-byte segment asks for 9-9.
  EXPECT_EQ(RangeOf(server.records().at(0)), (std::pair<int64_t, int64_t>(9, 9)));
}

// Heads that do not arrive in one receive call are gathered; whatever shape the reply has, the
// segment ends up whole and nothing is written outside it.
TEST_F(DownloadThreadTest, RepliesOfManyShapesGiveTheExactSegment) {
  const std::string package = Package(2 * 1048576 + 77);
  // The segment is 1048587 bytes long, one full buffer plus 11, so every case crosses a buffer
  // write-out.
  const int64_t first = 5000, last = 5000 + 1048576 + 10;
  struct Case {
    const char* name;
    Shape shape;
  } cases[] = {
      {"head longer than one receive call",
       [](int, int64_t, int64_t, std::string* head, std::string*) {
         // head->size() - 2 is just before the final "\r\n", so the padding becomes one more
         // header line.
         head->insert(head->size() - 2, "X-Pad: " + std::string(5000, 'p') + "\r\n");
         return -1;
       }},
      {"empty line split across receive calls",
       [](int, int64_t, int64_t, std::string* head, std::string*) {
         // The inserted line is 7 + (1026 - h - 9) + 2 = 1026 - h bytes for an original head of h
         // bytes, so the head becomes exactly 1026 bytes and its closing "\r\n\r\n" sits at
         // 1022..1025, across the 1024 mark.
         head->insert(head->size() - 2, "X-Pad: " + std::string(1026 - head->size() - 9, 'p') +
                                            "\r\n");
         return -1;
       }},
      {"leading line ends before the status line",
       [](int, int64_t, int64_t, std::string* head, std::string*) {
         head->insert(0, "\r\n");
         return -1;
       }},
      {"server sends more than asked",
       [&package](int, int64_t, int64_t last_byte, std::string*, std::string* body) {
         *body += package.substr(static_cast<size_t>(last_byte) + 1, 3000);
         return -1;
       }},
      {"range ignored: 200 with the whole file",
       [&package](int, int64_t, int64_t, std::string* head, std::string* body) {
         *head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) +
                 "\r\n\r\n";
         *body = package;
         return -1;
       }},
      {"wrong Content-Length",
       [](int, int64_t, int64_t, std::string* head, std::string*) {
         const size_t at = head->find("Content-Length: ");
         // The declared length is far larger than anything sent, so the end of the segment cannot
         // be taken from it.
         head->replace(at, head->find("\r\n", at) - at, "Content-Length: 99999999999");
         return -1;
       }},
      {"first connection dropped inside the head",
       [](int n, int64_t, int64_t, std::string*, std::string*) { return n == 0 ? 20 : -1; }},
      {"first connection dropped after the head",
       [](int n, int64_t, int64_t, std::string* head, std::string*) {
         return n == 0 ? static_cast<int64_t>(head->size()) : -1;
       }},
      {"first connection dropped 1 byte short of a full buffer",
       [](int n, int64_t, int64_t, std::string* head, std::string*) {
         return n == 0 ? static_cast<int64_t>(head->size()) + 1048575 : -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTcpServer server(kServer, kPort, ServePackage(package, c.shape));
    ASSERT_TRUE(server.listening());
    MemorySink sink(package.size(), first, last);
    {
      CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20, first,
                             last, sink, 7);
      ASSERT_TRUE(WaitForEnd(thread));
      EXPECT_EQ(thread.state(), CDownloadThread::kComplete);
    }
    EXPECT_EQ(sink.bytes(first, last), package.substr(first, last - first + 1));
    EXPECT_EQ(sink.position(), last + 1);
    EXPECT_EQ(sink.violations(), 0);
    server.Stop();
  }
  // No reply shape here may produce an error event, not even the cut connections that were
  // resumed.
  EXPECT_TRUE(logger_.events().empty());
}

// How many bytes each receive call asks for is invisible outside the thread: for every reply
// shape, 1 KiB, 16 KiB and the built-in size send the same requests (resumed ranges included)
// and write the same bytes in the same pieces (the buffer's write-outs, which drive the
// progress).
TEST_F(DownloadThreadTest, TheReceiveSizeChangesNothingAPeerOrTheDownloaderSees) {
  const std::string package = Package(2 * 1048576 + 77);
  // The segment is 2097224 - 3 + 1 = 2097222 bytes: two full buffers and 70 more.
  const int64_t first = 3, last = static_cast<int64_t>(package.size()) - 5;
  struct Case {
    const char* name;
    Shape shape;
  } cases[] = {
      {"plain range", [](int, int64_t, int64_t, std::string*, std::string*) { return -1; }},
      {"long head, empty line far behind the first piece",
       [](int, int64_t, int64_t, std::string* head, std::string*) {
         head->insert(head->size() - 2, "X-Pad: " + std::string(20000, 'p') + "\r\n");
         return -1;
       }},
      {"dropped inside the head, then mid-body",
       [](int n, int64_t, int64_t, std::string* head, std::string*) -> int64_t {
         if (n == 0)
           return 20;
         // The second connection is cut 700001 body bytes in. Resuming at the first byte not
         // received, the third request starts at 3 + 700001 = 700004, whatever the receive size.
         return n == 1 ? static_cast<int64_t>(head->size()) + 700001 : -1;
       }},
      {"range ignored: 200 with the whole file",
       [&package](int, int64_t, int64_t, std::string* head, std::string* body) {
         *head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(package.size()) +
                 "\r\n\r\n";
         *body = package;
         return -1;
       }},
  };
  // The last size asks for a whole buffer in one receive.
  const int sizes[] = {1024, 16 * 1024, CDownloadThread::kReceiveChunk,
                       static_cast<int>(CDownloadThread::kBufferSize)};
  for (const Case& c : cases) {
    std::vector<std::string> first_requests;
    std::vector<std::pair<int64_t, uint32_t>> first_writes;
    for (const int size : sizes) {
      SCOPED_TRACE(std::string(c.name) + ", receive size " + std::to_string(size));
      CDownloadThread::SetReceiveChunkForTesting(size);
      ScriptedTcpServer server(kServer, kPort, ServePackage(package, c.shape));
      ASSERT_TRUE(server.listening());
      MemorySink sink(package.size(), first, last);
      {
        CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20,
                               first, last, sink, 7);
        ASSERT_TRUE(WaitForEnd(thread));
        EXPECT_EQ(thread.state(), CDownloadThread::kComplete);
      }
      server.Stop();
      EXPECT_EQ(sink.bytes(first, last), package.substr(first, last - first + 1));
      EXPECT_EQ(sink.violations(), 0);
      // The 1 KiB run is the reference; every larger size must send identical requests and make
      // identical write-outs.
      if (size == sizes[0]) {
        first_requests = server.records();
        first_writes = sink.write_log();
        continue;
      }
      EXPECT_EQ(server.records(), first_requests);
      EXPECT_EQ(sink.write_log(), first_writes);
    }
  }
  EXPECT_TRUE(logger_.events().empty());
}

TEST_F(DownloadThreadTest, ABrokenConnectionResumesAtTheFirstByteNotReceived) {
  const std::string package = Package(500000);
  ScriptedTcpServer server(kServer, kPort,
                           ServePackage(package, [](int n, int64_t, int64_t, std::string* head,
                                                    std::string*) {
                             // Exactly 300000 body bytes arrive on the first connection, so the
                             // resumed range must start at 300000.
                             return n == 0 ? static_cast<int64_t>(head->size()) + 300000 : -1;
                           }));
  MemorySink sink(package.size(), 0, 499999);
  CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20, 0, 499999,
                         sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kComplete);
  EXPECT_EQ(sink.bytes(0, 499999), package);
  server.Stop();
  const auto records = server.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(RangeOf(records[0]), (std::pair<int64_t, int64_t>(0, 499999)));
  EXPECT_EQ(RangeOf(records[1]), (std::pair<int64_t, int64_t>(300000, 499999)));
}

TEST_F(DownloadThreadTest, RedirectToAnotherHostAndPortKeepsTheRange) {
  const std::string package = Package(4096);
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer& srv) {
    srv.Record(ReadHttpRequest(s));
    // The first Location names a host where no server listens, so the download completes only if
    // the thread follows the second one despite its extra spaces.
    SendText(s, "HTTP/1.1 302 Found\r\nLocation: http://a/ignored\r\n"
                "Location:   http://127.47.0.2:8082/mirror/pkg.exe\r\n\r\n");
  });
  ScriptedTcpServer mirror(kMirror, kMirrorPort, ServePackage(package));
  MemorySink sink(package.size(), 1000, 4095);
  CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20, 1000,
                         4095, sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kComplete);
  EXPECT_EQ(sink.bytes(1000, 4095), package.substr(1000));
  server.Stop();
  mirror.Stop();
  ASSERT_EQ(mirror.records().size(), 1u);
  // The Host header names the mirror, and the range 1000-4095 is carried over unchanged.
  EXPECT_EQ(mirror.records()[0], BuildRangeRequest(kMirror, "/mirror/pkg.exe", 1000, 4095));
}

TEST_F(DownloadThreadTest, RedirectToABarePathFailsTheThread) {
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer&) {
    ReadHttpRequest(s);
    SendText(s, "HTTP/1.1 302 Found\r\nLocation: /pkg.exe\r\n\r\n");
  });
  MemorySink sink(100, 0, 99);
  CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20, 0, 99,
                         sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kFailed);
  // A redirect without a host ends the thread after a single connection rather than retrying, with
  // the same error status as a bad address at construction.
  EXPECT_EQ(thread.ExitCode(), -1);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"获取下载信息线程出错/初始化失败"});
}

TEST_F(DownloadThreadTest, RepliesThatAreNotTheRangeUseUpTheAttempts) {
  for (const char* reply : {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n",
                            "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}) {
    SCOPED_TRACE(reply);
    // logger_ collects events across loop iterations, so only the one error event added by this
    // reply is checked.
    const size_t errors_before = ErrorStatuses().size();
    ScriptedTcpServer server(kServer, kPort, [reply](SOCKET s, ScriptedTcpServer&) {
      ReadHttpRequest(s);
      SendText(s, reply);
    });
    MemorySink sink(100, 0, 99);
    {
      CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 3, 0, 99,
                             sink, 7);
      ASSERT_TRUE(WaitForEnd(thread));
      EXPECT_EQ(thread.state(), CDownloadThread::kFailed);
    }
    server.Stop();
    // An attempt limit of 3 gives exactly three connections, and each was answered by a status
    // other than 206.
    EXPECT_EQ(server.connections(), 3);
    EXPECT_EQ(sink.writes(), 0);  // an error page is never written as package bytes
    const std::vector<std::string> errors = ErrorStatuses();
    ASSERT_EQ(errors.size(), errors_before + 1);
    EXPECT_EQ(errors.back(), "下载线程出错/重试超过最大次数");
  }
}

TEST_F(DownloadThreadTest, EleventhConnectFailureInARowFailsTheThread) {
  MemorySink sink(100, 0, 99);
  CDownloadThread thread(std::string("http://") + kNobody + ":8081/p", kTimeoutMs, 20, 0, 99,
                         sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kFailed);
  // The attempt limit is 20, yet connect failures in a row end the thread at 11, so they are
  // limited on their own.
  EXPECT_EQ(thread.connect_failures(), 11);  // each Open counted one failure before raising
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"下载线程出错/连接错误"});
}

TEST_F(DownloadThreadTest, CancelDuringAStallEndsWithinOneReceiveTimeout) {
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer& srv) {
    ReadHttpRequest(s);
    // Only 3 of the 1000 promised bytes arrive, so the thread is left blocked in a receive.
    SendText(s, "HTTP/1.1 206 Partial Content\r\n\r\nabc");
    srv.WaitForStop(30000);  // silent until the test ends
  });
  MemorySink sink(1000, 0, 999);
  auto thread = std::make_unique<CDownloadThread>(std::string("http://") + kServer + ":8081/p",
                                                  kTimeoutMs, 20, 0, 999, sink, 7);
  ::Sleep(300);
  const auto before = std::chrono::steady_clock::now();
  // Destroying the thread must stop it; the time measured covers only this reset.
  thread.reset();
  const auto waited = std::chrono::steady_clock::now() - before;
  // Bounded by one receive time-out; a generous margin for a loaded machine.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 6000);
  server.Stop();
  EXPECT_TRUE(logger_.events().empty());
}

TEST_F(DownloadThreadTest, AStalledServerEndsEachAttemptAtTheReceiveTimeoutKeepingItsBytes) {
  const std::string package = Package(1000);
  // Each connection gets the head and 3 bytes of its range, then silence for 1.2 s (the server
  // is free again before the thread's second attempt: 1 s time-out + 0.5 s pause).
  ScriptedTcpServer server(kServer, kPort, [&package](SOCKET s, ScriptedTcpServer& srv) {
    const std::string request = ReadHttpRequest(s);
    srv.Record(request);
    const int64_t first = RangeOf(request).first;
    SendText(s, "HTTP/1.1 206 Partial Content\r\n\r\n" + package.substr(first, 3));
    srv.WaitForStop(1200);
  });
  MemorySink sink(package.size(), 0, 999);
  // The time-out is 1 s and there are 2 attempts; each attempt gets 3 bytes and then times out.
  CDownloadThread thread(std::string("http://") + kServer + ":8081/p", 1000, 2, 0, 999, sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kFailed);
  server.Stop();
  const auto records = server.records();
  ASSERT_EQ(records.size(), 2u);
  // The first attempt kept bytes 0..2, so the second asks from 3.
  EXPECT_EQ(RangeOf(records[1]).first, 3);
  // 0..2 came from the first attempt and 3..5 from the second, so bytes received before a time-out
  // are written out, not dropped.
  EXPECT_EQ(sink.bytes(0, 5), package.substr(0, 6));
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"下载线程出错/重试超过最大次数"});
}

TEST_F(DownloadThreadTest, AFailedWriteFailsTheThread) {
  const std::string package = Package(1000);
  ScriptedTcpServer server(kServer, kPort, ServePackage(package));
  MemorySink sink(package.size(), 0, 999);
  sink.set_fail_writes(true);
  CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20, 0, 999,
                         sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kFailed);
  // A 1000-byte package fits in one buffer, so its single write-out fails and no second connection
  // is made.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"下载线程出错/写文件出错"});
}

TEST_F(DownloadThreadTest, NoReceiveBufferFailsTheThreadBeforeItConnects) {
  ScriptedTcpServer server(kServer, kPort, ServePackage(Package(100)));
  CDownloadThread::FailBufferAllocationForTesting(true);
  MemorySink sink(100, 0, 99);
  CDownloadThread thread(std::string("http://") + kServer + ":8081/p", kTimeoutMs, 20, 0, 99,
                         sink, 7);
  ASSERT_TRUE(WaitForEnd(thread));
  EXPECT_EQ(thread.state(), CDownloadThread::kFailed);
  // With no buffer the thread ends before connecting, so the server is never reached.
  EXPECT_EQ(server.connections(), 0);
  EXPECT_EQ(sink.writes(), 0);
}

TEST_F(DownloadThreadTest, ABadAddressRaisesToTheCreator) {
  MemorySink sink(100, 0, 99);
  EXPECT_EQ(FailureText([&] { CDownloadThread thread("http://nowhere", kTimeoutMs, 20, 0, 99,
                                                     sink, 7); }),
            "init url failed");
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"获取下载信息线程出错/初始化失败"});
}

}  // namespace
}  // namespace tavrin
