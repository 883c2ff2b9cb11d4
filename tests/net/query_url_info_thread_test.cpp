// QueryUrlInfoThread against a stand-in package information and scripted HEAD servers on
// loopback (127.47.0.x).
#include "net/query_url_info_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/download_fakes.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

using testing::FakePkgInfo;
using testing::ReadHttpRequest;
using testing::RecordingReceiver;
using testing::ScriptedTcpServer;
using testing::SendText;

// Each scripted server binds its own loopback host, so the CDN and the mirror can share kPort. The
// probe host listens on its own port, kProbePort.
constexpr char kCdn[] = "127.47.0.11";
constexpr char kMirror[] = "127.47.0.12";
constexpr char kProbe[] = "127.47.0.13";
constexpr uint16_t kPort = 8091;
constexpr uint16_t kProbePort = 8093;

std::string Url(const char* host, const std::string& path) {
  return std::string("http://") + host + ":" + std::to_string(kPort) + path;
}

// Answers every HEAD by its path: `replies` maps a path to the reply text; other paths get 404.
ScriptedTcpServer::Script HeadReplies(std::map<std::string, std::string> replies) {
  // The lambda captures `replies` by copy, so the script keeps its own map after HeadReplies
  // returns and the server runs it later for each connection.
  return [replies](SOCKET s, ScriptedTcpServer& server) {
    const std::string request = ReadHttpRequest(s);
    const size_t space = request.find(' ');
    // The path is the text between the first and second blank of the request line. For "HEAD
    // /a.exe HTTP/1.1", space is 4 and the next blank is at 11, so the path is the 6 bytes
    // "/a.exe".
    const std::string path = request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    // Recording happens before any reply, so tests see every path that was asked, including ones
    // answered with 404.
    server.Record(path);
    const auto it = replies.find(path);
    SendText(s, it != replies.end() ? it->second
                                    : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  };
}

// Each `extra` header line must end in "\r\n", because the closing "\r\n" ends the head. Ok(10)
// gives "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n".
std::string Ok(int64_t length, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

// Each test gets a fresh receiver. RunQuery may be called several times in one test, and the
// receiver then holds the latest result.
class QueryTest : public testing::NetTest {
 protected:
  // Runs one query to its end and returns what the receiver got.
  UrlInfo RunQuery(FakePkgInfo* info, const std::string& fallback = "") {
    DownloadSources sources;
    // The query reads the package information through this function. The caller keeps ownership,
    // and `info` outlives the query because the query is destroyed when RunQuery returns.
    sources.pkg_info = [info] { return info; };
    sources.own_module_path = L"C:\\Users\\u\\Downloads\\Tavrin_setup.exe";
    sources.probe_hosts = {kProbe};
    sources.probe_port = kProbePort;
    // An empty `fallback` selects the CDN's "/fallback/install.exe". Tests script that path only
    // when they want the fallback to answer.
    sources.fallback_address = fallback.empty() ? Url(kCdn, "/fallback/install.exe") : fallback;
    QueryUrlInfoThread query(receiver_, sources);
    // The query does nothing until Resume. started() below confirms that it ran.
    query.Resume();
    // Polls every 10 ms for at most 90 seconds. A hung query then fails the expectations instead
    // of blocking the suite.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!query.finished() && std::chrono::steady_clock::now() < until)
      ::Sleep(10);
    EXPECT_TRUE(query.started());
    EXPECT_TRUE(query.finished());
    return receiver_.result();
  }

  // Collects the error_status of each "vSoftDownloadError" event, in order. Tests compare whole
  // lists, or the slice added by one pass, to pin down exactly which errors a run reported.
  std::vector<std::string> ErrorStatuses() {
    std::vector<std::string> out;
    for (const auto& e : logger_.events_named("vSoftDownloadError"))
      out.push_back(e.strings.at("error_status"));
    return out;
  }

  RecordingReceiver receiver_;
};

// Both addresses answer, with different sizes and names. The first answer's 3000 and "x.exe"
// (quotes removed) are kept, and the second address is still listed. The receiver hears exactly
// once, and nothing is logged.
TEST_F(QueryTest, FirstAnsweringAddressFixesNameAndSizeOthersAddThemselves) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({
      {"/a.exe", Ok(3000, "Content-Disposition: attachment; filename=\"x.exe\"\r\n")},
      {"/b.exe", Ok(9999, "Content-Disposition: attachment; filename=y.exe\r\n")},
  }));
  FakePkgInfo info(1, {Url(kCdn, "/a.exe"), Url(kCdn, "/b.exe")}, "1.2.0.5");
  const UrlInfo result = RunQuery(&info);
  EXPECT_EQ(result.size, 3000);
  EXPECT_EQ(result.file_name, L"x.exe");
  EXPECT_EQ(result.addresses, (std::vector<std::string>{Url(kCdn, "/a.exe"), Url(kCdn, "/b.exe")}));
  EXPECT_EQ(receiver_.calls(), 1);
  EXPECT_TRUE(logger_.events().empty());
}

// A name offered by the network that could leave the package folder is never used: the
// installer's own name rule applies instead.
TEST_F(QueryTest, UnsafeOfferedFileNamesFallBackToTheInstallerName) {
  // Each value is sent exactly as written after "filename=", so both quoted and bare forms are
  // covered. Inside the quotes, the doubled backslashes on the wire are escaped single
  // backslashes.
  for (const char* value : {"\"..\\\\..\\\\Windows\\\\evil.exe\"", "\"../../evil.exe\"",
                            "\"C:\\\\evil.exe\"", "\"C:evil.exe\"", "\"sub/x.exe\"",
                            "\"NUL\"", "\"x.exe.\"", "\"..\"", "\"a:b\"",
                            // the settings file, and names that are no program's
                            "\"config.ini\"", "CONFIG.INI", "\"x.zip\"", "x.exe.ini"}) {
    SCOPED_TRACE(value);
    // The server is rebuilt on each pass, so every value gets a fresh server on the same host and
    // port.
    ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({
        {"/a.exe", Ok(10, std::string("Content-Disposition: attachment; filename=") + value +
                              "\r\n")}}));
    FakePkgInfo info(1, {Url(kCdn, "/a.exe")}, "1.2.0.5");
    const UrlInfo result = RunQuery(&info);
    // The name comes from the own module "Tavrin_setup.exe" plus "_install_v" and the version
    // code. The offered size of 10 is still accepted.
    EXPECT_EQ(result.file_name, L"Tavrin_setup_install_v1.2.0.5.exe");
    EXPECT_EQ(result.size, 10);
  }
}

// The gateway's version code becomes part of the name made from the installer's own name: one
// with path pieces or other refused characters gives the default name, never a path elsewhere.
TEST_F(QueryTest, AVersionCodeThatWouldLeaveTheFolderGivesTheDefaultName) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({{"/a.exe", Ok(10)}}));
  struct Case {
    const char* version;
    const wchar_t* name;
  } cases[] = {
      {"1\\..\\..\\..\\Windows\\x", L"OstrelPkg.exe"},
      {"1/../../x", L"OstrelPkg.exe"},
      {"C:x", L"OstrelPkg.exe"},
      {"1.2\r\nX", L"OstrelPkg.exe"},
      {"1.2.0.5", L"Tavrin_setup_install_v1.2.0.5.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    FakePkgInfo info(1, {Url(kCdn, "/a.exe")}, c.version);
    EXPECT_EQ(RunQuery(&info).file_name, c.name);
  }
}

// Addresses from the gateway or a redirect that would break the HEAD request apart are refused
// ("初始化失败") and never sent.
TEST_F(QueryTest, AddressesThatWouldBreakTheRequestAreNeverAsked) {
  // "/b" is a tripwire. If the blank in "/b c.exe" reached a request line, HeadReplies would read
  // the path as "/b" and record it; the final records check shows it never was.
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({
      {"/a.exe", "HTTP/1.1 302 Found\r\nLocation: /b c.exe\r\n\r\n"},
      {"/b", Ok(10)},
  }));
  // The first three addresses carry CR or LF in the path or the host. The last one is well formed
  // but redirects to a Location with a blank.
  for (const std::string& address :
       {Url(kCdn, "/x.exe HTTP/1.1\r\nX-Injected: 1"), Url(kCdn, "/x\n.exe"),
        std::string("http://127.47.0.11\r\nX: y:8091/x.exe"), Url(kCdn, "/a.exe")}) {
    SCOPED_TRACE(address);
    // The logger keeps events across passes, so only the statuses added by this pass are compared.
    // For example, 2 entries before must become exactly 3, and the new one must be the refusal
    // status.
    const std::vector<std::string> before = ErrorStatuses();
    FakePkgInfo info(1, {address});
    const UrlInfo result = RunQuery(&info);
    EXPECT_TRUE(result.addresses.empty());
    const std::vector<std::string> after = ErrorStatuses();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before.size()), after.end()),
              std::vector<std::string>{"初始化失败"});
  }
  cdn.Stop();
  // Only the redirecting address was asked; its Location with a blank was not.
  EXPECT_EQ(cdn.records(), std::vector<std::string>{"/a.exe"});
}

TEST_F(QueryTest, RelativeRedirectIsAskedOnTheSameHostAndPort) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({
      {"/a.exe", "HTTP/1.1 302 Found\r\nLocation: /files/pkg.exe\r\n\r\n"},
      {"/files/pkg.exe", "HTTP/1.1 302 Found\r\nLocation: http://127.47.0.12:8091/m/pkg.exe\r\n\r\n"},
  }));
  ScriptedTcpServer mirror(kMirror, kPort, HeadReplies({{"/m/pkg.exe", Ok(1234)}}));
  FakePkgInfo info(1, {Url(kCdn, "/a.exe")});
  const UrlInfo result = RunQuery(&info);
  EXPECT_EQ(result.size, 1234);
  // FakePkgInfo gets no version code here, so the "_v..." part is left out.
  EXPECT_EQ(result.file_name, L"Tavrin_setup_install.exe");  // no version code
  EXPECT_EQ(result.addresses, std::vector<std::string>{Url(kMirror, "/m/pkg.exe")});
  cdn.Stop();
  EXPECT_EQ(cdn.records(), (std::vector<std::string>{"/a.exe", "/files/pkg.exe"}));
}

// Loops and over-long chains end as an answer without lines: the run reports and ends with an
// empty result; nothing else is asked.
TEST_F(QueryTest, RedirectLoopsAndLongChainsEndTheRun) {
  // Builds /c0 → /c1 → … → /c10, ten redirects long; /c10 itself is unscripted. /loop1 and /loop2
  // point at each other, mixing absolute and relative forms, and /self answers 307 to itself.
  std::map<std::string, std::string> chain;
  for (int i = 0; i < 10; ++i) {
    chain["/c" + std::to_string(i)] =
        "HTTP/1.1 301 Moved\r\nLocation: /c" + std::to_string(i + 1) + "\r\n\r\n";
  }
  chain["/loop1"] = "HTTP/1.1 302 Found\r\nLocation: " + Url(kCdn, "/loop2") + "\r\n\r\n";
  chain["/loop2"] = "HTTP/1.1 302 Found\r\nLocation: /loop1\r\n\r\n";
  chain["/self"] = "HTTP/1.1 307 Again\r\nLocation: " + Url(kCdn, "/self") + "\r\n\r\n";
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies(chain));
  for (const char* start : {"/c0", "/loop1", "/self"}) {
    SCOPED_TRACE(start);
    // The server and the logger persist across passes, so counts are taken before each pass and
    // only the growth is checked.
    const size_t errors = ErrorStatuses().size();
    const size_t asked = cdn.records().size();
    // The second address, "/never", shows that a failed first address ends the whole run instead
    // of moving on to the next one.
    FakePkgInfo info(1, {Url(kCdn, start), Url(kCdn, "/never")});
    const UrlInfo result = RunQuery(&info);
    EXPECT_TRUE(result.addresses.empty());
    EXPECT_EQ(result.size, 0);
    ASSERT_EQ(ErrorStatuses().size(), errors + 1);
    EXPECT_EQ(ErrorStatuses().back(), "获取头信息失败");
    const std::vector<std::string> records = cdn.records();
    EXPECT_LE(records.size() - asked, 6u);  // at most the first request and 5 redirects
    for (size_t i = asked; i < records.size(); ++i)
      EXPECT_NE(records[i], "/never");
  }
}

// /missing.exe is unscripted and gets a 404. The run reports one status and stops, so the scripted
// /b.exe and the fallback are never asked.
TEST_F(QueryTest, AnErrorStatusEndsTheRunWithoutAskingFurther) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({{"/b.exe", Ok(5)}, {"/fallback/install.exe", Ok(5)}}));
  FakePkgInfo info(1, {Url(kCdn, "/missing.exe"), Url(kCdn, "/b.exe")});
  const UrlInfo result = RunQuery(&info);
  EXPECT_TRUE(result.addresses.empty());
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"获取头信息失败"});
  cdn.Stop();
  EXPECT_EQ(cdn.records(), std::vector<std::string>{"/missing.exe"});
  EXPECT_EQ(receiver_.calls(), 1);
}

// A 200 without Content-Length gives no size, so the fallback is asked. Its 777 becomes the size,
// the fallback becomes the only address, and no error status is logged.
TEST_F(QueryTest, AddressesWithoutLengthFallBackToTheFixedAddress) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({
      {"/a.exe", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n"},
      {"/fallback/install.exe", Ok(777)},
  }));
  FakePkgInfo info(1, {Url(kCdn, "/a.exe")});
  const UrlInfo result = RunQuery(&info);
  EXPECT_EQ(result.size, 777);
  EXPECT_EQ(result.addresses, std::vector<std::string>{Url(kCdn, "/fallback/install.exe")});
  EXPECT_TRUE(ErrorStatuses().empty());
}

// The fallback's "Content-Length: 0" counts as no size either. Nothing usable is left, so one
// status is reported.
TEST_F(QueryTest, NoUsableAnswerAnywhereReportsNoPackageInformation) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({
      {"/a.exe", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n"},
      {"/fallback/install.exe", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
  }));
  FakePkgInfo info(1, {Url(kCdn, "/a.exe")});
  const UrlInfo result = RunQuery(&info);
  EXPECT_TRUE(result.addresses.empty());
  EXPECT_TRUE(result.file_name.empty());  // cleared with the size that was not found
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"获取包信息失败"});
}

TEST_F(QueryTest, FailedPackageInformationAsksTheFallbackAtOnce) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({{"/fallback/install.exe", Ok(64)}}));
  // In this state, the listed "/a.exe" (which would get a 404) is not used: the result holds only
  // the fallback, and it arrives within 5 seconds.
  FakePkgInfo info(2, {Url(kCdn, "/a.exe")});
  const auto before = std::chrono::steady_clock::now();
  const UrlInfo result = RunQuery(&info);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(result.addresses, std::vector<std::string>{Url(kCdn, "/fallback/install.exe")});
  EXPECT_EQ(result.size, 64);
}

TEST_F(QueryTest, PendingInformationWithoutNetworkReportsNetworkFailure) {
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({{"/fallback/install.exe", Ok(64)}}));
  // No server listens on kProbe:kProbePort, so the probe fails. One status is reported and the CDN
  // records no request at all.
  FakePkgInfo info(0, {});
  const UrlInfo result = RunQuery(&info);  // no probe host listens
  EXPECT_TRUE(result.addresses.empty());
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"网络失败"});
  cdn.Stop();
  EXPECT_TRUE(cdn.records().empty());  // the fallback is not asked
}

TEST_F(QueryTest, InformationStillPendingAfterTheWaitGivesWayToTheFallback) {
  // The probe script does nothing, so connections succeed and close at once. While the information
  // stays in state 0, the run waits about ten seconds and then uses the fallback.
  ScriptedTcpServer probe(kProbe, kProbePort, [](SOCKET, ScriptedTcpServer&) {});
  ScriptedTcpServer cdn(kCdn, kPort, HeadReplies({{"/fallback/install.exe", Ok(64)}}));
  FakePkgInfo info(0, {Url(kCdn, "/a.exe")});
  const auto before = std::chrono::steady_clock::now();
  const UrlInfo result = RunQuery(&info);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(9999));
  EXPECT_EQ(result.addresses, std::vector<std::string>{Url(kCdn, "/fallback/install.exe")});
  // The probe rounds are paced, not a connection storm: about one per 100 ms.
  EXPECT_LE(probe.connections(), 120);
  EXPECT_GE(probe.connections(), 20);
}

TEST_F(QueryTest, HeadWithoutAnyAnswerUsesTenAttempts) {
  // Records the whole request and closes without a reply. Ten recorded requests show the attempt
  // count, and the two statuses come in the order listed.
  ScriptedTcpServer cdn(kCdn, kPort, [](SOCKET s, ScriptedTcpServer& server) {
    server.Record(ReadHttpRequest(s));  // then close without a reply
  });
  FakePkgInfo info(1, {Url(kCdn, "/a.exe")});
  const UrlInfo result = RunQuery(&info);
  EXPECT_TRUE(result.addresses.empty());
  EXPECT_EQ(ErrorStatuses(), (std::vector<std::string>{"重试次数过多", "获取头信息失败"}));
  cdn.Stop();
  EXPECT_EQ(cdn.records().size(), 10u);
}

TEST_F(QueryTest, DestroyingTheQueryStopsAWaitAtOnce) {
  ScriptedTcpServer probe(kProbe, kProbePort, [](SOCKET, ScriptedTcpServer&) {});
  FakePkgInfo info(0, {});
  // Builds the query by hand to control when it ends. No own_module_path is set, because no name
  // is produced before the wait is cut short.
  DownloadSources sources;
  sources.pkg_info = [&info] { return &info; };
  sources.probe_hosts = {kProbe};
  sources.probe_port = kProbePort;
  sources.fallback_address = Url(kCdn, "/fallback/install.exe");
  auto query = std::make_unique<QueryUrlInfoThread>(receiver_, sources);
  query->Resume();
  ::Sleep(500);
  const auto before = std::chrono::steady_clock::now();
  // Destroying the query has to return within 2 seconds, far short of the roughly ten-second wait
  // seen in the previous pending test.
  query.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_EQ(receiver_.calls(), 1);  // the receiver hears the end even then
  EXPECT_TRUE(receiver_.result().addresses.empty());
  EXPECT_TRUE(ErrorStatuses().empty());
}

TEST_F(QueryTest, ABadAddressIsReportedAndEndsTheRun) {
  // With no server or port behind it, this address ends the run with the same single status as the
  // request-breaking addresses above.
  FakePkgInfo info(1, {"http://nowhere"});
  const UrlInfo result = RunQuery(&info);
  EXPECT_TRUE(result.addresses.empty());
  EXPECT_EQ(ErrorStatuses(), std::vector<std::string>{"初始化失败"});
}

}  // namespace
}  // namespace tavrin
