/*
 * Tests reading the Fennick uid from a cache folder's library, and the thread that posts the
 * install report to a loopback ScriptedTcpServer. The uid tests use the build's components folder
 * and copies placed in temporary folders. Each thread test builds a CFennickReportThread from
 * fixed sources, runs it with Resume and WaitForExit, and then compares its exit code, its failure
 * text and the connections the server counted. Each thread test opens Winsock for its whole body
 * and uses ports no other test uses, so servers never share a port.
 */
#include "telemetry/conversion/fennick_report_thread.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/support/process_settings.h"
#include "tests/common/planted_libraries.h"
#include "tests/common/recording_logger.h"
#include "tests/net/loopback_peers.h"

namespace tavrin {
namespace {

using testing::ReadHttpRequest;
using testing::ScriptedTcpServer;
using testing::SendText;

// The address the server binds and the thread connects to; the request's Host header is expected
// to carry it too.
constexpr char kHost[] = "127.0.0.1";
// Folders are passed with a trailing backslash, so file names are appended directly, as in the
// test that builds FennickUID.dll's path.
const wchar_t kComponents[] = L"C:\\build\\components\\";

// Winsock has to be started before the server or the thread opens a socket. Each test declares
// this first, so it is destroyed last, after the server and the thread, even when an ASSERT leaves
// the body early.
class WinsockScope {
 public:
  WinsockScope() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockScope() { ::WSACleanup(); }
};

// The lambdas capture copies, so the returned Sources does not depend on the arguments' lifetimes.
// An empty string stands for a source that yields nothing.
CFennickReportThread::Sources FixedSources(std::string app_name, std::string uid) {
  CFennickReportThread::Sources s;
  s.app_name = [app_name] { return app_name; };
  s.uid = [uid] { return uid; };
  return s;
}

// Resume starts the thread's work and WaitForExit blocks until it has ended, so ExitCode is read
// only from a finished run: 0 for success, 1 for each failure these tests check.
int32_t RunToEnd(CFennickReportThread& thread) {
  thread.Resume();
  thread.WaitForExit();
  return thread.ExitCode();
}

// A missing folder and an empty path both give an empty uid; the real one gives a non-empty value
// of at most 32 characters.
TEST(FennickUid, ReadFromTheCacheFolderLibrary) {
  EXPECT_EQ(ReadFennickUid(L"C:\\no\\such\\folder\\"), "");
  EXPECT_EQ(ReadFennickUid(L""), "");
  const std::string uid = ReadFennickUid(kComponents);
  EXPECT_FALSE(uid.empty());
  EXPECT_LE(uid.size(), 32u);
  EXPECT_EQ(ReadFennickUid(kComponents), uid);  // stable
}

TEST(FennickUid, OnlyTheBuildsOwnLibraryIsLoaded) {
  const std::wstring real = std::wstring(kComponents) + L"FennickUID.dll";
  const std::string real_bytes = testing::ReadFileBytes(real);
  ASSERT_FALSE(real_bytes.empty());
  std::string changed = real_bytes;
  // The copy differs from the real library by a single bit, so only a byte-exact check can tell
  // the two apart.
  changed[changed.size() - 1] ^= 1;  // the last byte: still a loadable library
  const struct {
    const char* name;
    std::string bytes;
    bool loaded;
  } kCases[] = {
      {"the build's own", real_bytes, true},
      {"one byte changed", changed, false},
      {"another library of that name",
       testing::ReadFileBytes(testing::TestProgramFolder() + L"marker_library.dll"), false},
  };
  // Each case writes its bytes under the expected name into a fresh temporary folder; "loaded" is
  // read as "a non-empty uid came back".
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const std::wstring cache = folder.path() + L"\\";
    ASSERT_TRUE(testing::WriteFileBytes(cache + L"FennickUID.dll", c.bytes));
    EXPECT_EQ(!ReadFennickUid(cache).empty(), c.loaded);
    // The check runs for every case, the accepted real library included.
    EXPECT_FALSE(FileExists(cache + L"FennickUID.dll.loaded")) << "a foreign library ran";
  }
}

// Either field missing must stop the thread before it connects, so the server counts no connection
// over both runs.
TEST(CFennickReportThread, NothingIsSentWithoutIdOrApplicationName) {
  WinsockScope winsock;
  ScriptedTcpServer server(kHost, 18461, [](SOCKET s, ScriptedTcpServer& self) {
    self.Record(ReadHttpRequest(s));
  });
  ASSERT_TRUE(server.listening());
  // One run with an empty uid, one with an empty application name.
  for (const auto& sources : {FixedSources("Tavrin Orvik", ""), FixedSources("", "uid-1")}) {
    CFennickReportThread thread(kHost, 18461, sources);
    EXPECT_EQ(RunToEnd(thread), 1);
    EXPECT_EQ(thread.failure(), "get uid or product_name failed");
  }
  EXPECT_EQ(server.connections(), 0);
}

// The logger's mid and the channel in the process settings become the mid and url_channel parts;
// the reply is a 200 with a success body.
TEST(CFennickReportThread, PostsTheSevenFieldsInNameOrder) {
  WinsockScope winsock;
  testing::ScopedRecordingLogger logger;
  logger->set_mid("MID-42");
  WithProcessSettings([](ProcessSettings& s) { s.channel = "huawei00"; });
  ScriptedTcpServer server(kHost, 18462, [](SOCKET s, ScriptedTcpServer& self) {
    self.Record(ReadHttpRequest(s));
    const std::string body = "{\"code\":\"server.success\",\"data\":{}}";
    SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
  });
  ASSERT_TRUE(server.listening());
  CFennickReportThread thread(kHost, 18462, FixedSources("Tavrin Orvik", "uid-7"));
  EXPECT_EQ(RunToEnd(thread), 0);
  EXPECT_EQ(thread.failure(), "");
  const auto requests = server.records();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& request = requests[0];
  // rfind with position 0 only matches at the start, so this checks that the request begins with
  // this request line and Host header.
  EXPECT_EQ(request.rfind("POST /v1/install/fennick HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0), 0u);
  // Parts in name order: app_id, app_version, cam, mid, product_name, uid, url_channel.
  const char* order[] = {"app_id", "app_version", "cam", "mid", "product_name", "uid", "url_channel"};
  // Each name must come strictly after the previous one; the first can't sit at offset 0 because
  // the request line comes first.
  size_t last = 0;
  for (const char* name : order) {
    const size_t at = request.find(std::string("name=\"") + name + "\"");
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
  // The blank line and the trailing CRLF are part of each pattern, so the match is a part's whole
  // value, not a prefix of a longer one.
  EXPECT_NE(request.find("name=\"app_id\"\r\n\r\n52806034\r\n"), std::string::npos);
  EXPECT_NE(request.find("name=\"mid\"\r\n\r\nMID-42\r\n"), std::string::npos);
  EXPECT_NE(request.find("name=\"uid\"\r\n\r\nuid-7\r\n"), std::string::npos);
  EXPECT_NE(request.find("name=\"url_channel\"\r\n\r\nhuawei00\r\n"), std::string::npos);
  EXPECT_NE(request.find("name=\"product_name\"\r\n\r\nTavrin Orvik\r\n"), std::string::npos);
  EXPECT_NE(request.find("name=\"app_version\"\r\n\r\n0.9.0.1\r\n"), std::string::npos);
  // Clears the channel again so later tests start without it.
  WithProcessSettings([](ProcessSettings& s) { s.channel.clear(); });
}

TEST(CFennickReportThread, ThreeFailedAttemptsEndWithParseError) {
  WinsockScope winsock;
  // Closes every connection at once: three attempts, then an empty body.
  ScriptedTcpServer server(kHost, 18463, [](SOCKET, ScriptedTcpServer&) {});
  ASSERT_TRUE(server.listening());
  CFennickReportThread thread(kHost, 18463, FixedSources("Tavrin Orvik", "uid-7"));
  EXPECT_EQ(RunToEnd(thread), 1);
  EXPECT_EQ(thread.failure(), "parse decrypt data error");
  EXPECT_EQ(server.connections(), 3);
}

// The status decides, not the body: a 2xx reply ends the report at once (a second POST would
// count the install twice), even when it has no body or its body cannot be read; only failures
// are tried again, three attempts in all.
TEST(CFennickReportThread, TheStatusDecidesWhetherToTryAgain) {
  // Seven cases on ports 18470 to 18476: port++ in the constructor call moves on after each use,
  // because each case runs its own server.
  WinsockScope winsock;
  struct Case {
    const char* reply;
    int connections;
    int32_t result;
    const char* failure;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1, 0, ""},  // empty: read as chunked
      {"HTTP/1.1 204 No Content\r\n\r\n", 1, 0, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nnot json!", 1, 0, ""},
      {"HTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\n{}", 1, 0, ""},
      {"HTTP/1.1 500 Oops\r\nContent-Length: 23\r\n\r\n{\"code\":1,\"data\":null}", 3, 1,
       "request error"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 3, 1, "request error"},
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 2\r\n\r\n{}", 3, 1,
       "request error"},
  };
  uint16_t port = 18470;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string reply = c.reply;
    // The reply is captured by value, because the server's handler may run on another thread.
    ScriptedTcpServer server(kHost, port, [reply](SOCKET s, ScriptedTcpServer& self) {
      self.Record(ReadHttpRequest(s));
      SendText(s, reply);
    });
    ASSERT_TRUE(server.listening());
    CFennickReportThread thread(kHost, port++, FixedSources("Tavrin Orvik", "uid-7"));
    EXPECT_EQ(RunToEnd(thread), c.result);
    EXPECT_EQ(thread.failure(), c.failure);
    // Stop comes before the count is read, so no attempt can still arrive after it.
    server.Stop();
    EXPECT_EQ(server.connections(), c.connections);
  }
}

// Both flags are captured by reference; the server is declared after them, so it is destroyed
// before they are.
TEST(CFennickReportThread, AThreadInsideAnExchangeIsLetGoAtExit) {
  WinsockScope winsock;
  // Accepts and holds the exchange open until the test lets it go.
  std::atomic<bool> let_go{false};
  std::atomic<bool> exchange_ended{false};
  ScriptedTcpServer server(kHost, 18464, [&](SOCKET, ScriptedTcpServer&) {
    while (!let_go.load())
      ::Sleep(5);
    exchange_ended = true;
  });
  ASSERT_TRUE(server.listening());
  auto thread = std::make_unique<CFennickReportThread>(kHost, 18464,
                                                       FixedSources("Tavrin Orvik", "uid-7"));
  thread->Resume();
  // Waits for the first connection, so the release happens while the exchange is open.
  while (server.connections() == 0)
    ::Sleep(5);
  // Returns while the exchange is still open: the owner never waits for the network.
  CFennickReportThread::StopAndRelease(std::move(thread));
  EXPECT_FALSE(exchange_ended.load());
  // No lock was left held: the shared settings stay usable from this thread.
  WithProcessSettings([](ProcessSettings& s) { s.channel = "x"; });
  WithProcessSettings([](ProcessSettings& s) { s.channel.clear(); });
  // Ends the handler's wait so that Stop can finish.
  let_go = true;
  server.Stop();
}

}  // namespace
}  // namespace tavrin
