// The CONNECT tunnel, the proxy rotation of Open and the system proxy discovery, against scripted
// proxies, a PAC file served on loopback and the test prefix's registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/failure.h"
#include "core/support/process_settings.h"
#include "net/system_proxy.h"
#include "net/tcp_http.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

using testing::FailureText;
using testing::ReadHttpRequest;
using testing::ScriptedTcpServer;
using testing::SendText;

constexpr char kTarget[] = "127.44.0.20";
constexpr uint16_t kTargetPort = 8080;
constexpr char kProxy[] = "127.44.0.8";
constexpr uint16_t kProxyPort = 3128;
constexpr char kDeadProxy[] = "127.44.0.9";  // nothing listens there
// The body is the two bytes ok, so a GetBody result of ok shows the whole reply came through the
// tunnel or the direct path.
constexpr char kOkReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Reads the CONNECT request up to its empty line.
std::string ReadConnectRequest(SOCKET s) {
  // Reads one byte at a time so that nothing past the empty line is taken, leaving the tunneled
  // request that follows for ReadHttpRequest. A peer that closes early yields whatever arrived.
  std::string request;
  char byte;
  while (request.find("\r\n\r\n") == std::string::npos && ::recv(s, &byte, 1, 0) == 1)
    request.push_back(byte);
  return request;
}

// A proxy that accepts the tunnel and then plays the target server itself.
ScriptedTcpServer::Script AcceptingProxy() {
  // Records two entries per connection: the CONNECT request first, then the request sent through
  // the tunnel.
  return [](SOCKET s, ScriptedTcpServer& proxy) {
    proxy.Record(ReadConnectRequest(s));
    SendText(s, "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n");
    proxy.Record(ReadHttpRequest(s));
    SendText(s, kOkReply);
  };
}

ScriptedTcpServer::Script DirectServer() {
  // Records one entry: the request as sent directly.
  return [](SOCKET s, ScriptedTcpServer& server) {
    server.Record(ReadHttpRequest(s));
    SendText(s, kOkReply);
  };
}

void SetProcessProxy(int32_t kind, const std::string& host, int32_t port) {
  // Writes the process-wide proxy that clients made afterwards start from; the NetTest fixture
  // resets it to kind 0 before each test.
  WithProcessSettings([&](ProcessSettings& s) {
    s.proxy_kind = kind;
    s.proxy_host = host;
    s.proxy_port = port;
  });
}

ProxySetting ProcessProxy() {
  // Reads back what rotation or discovery stored, to check what later clients will start with.
  return WithProcessSettings([](ProcessSettings& s) {
    return ProxySetting{s.proxy_kind, s.proxy_host, s.proxy_port};
  });
}

// The current user's proxy configuration in the registry, as WinHTTP reads it: the binary value
// DefaultConnectionSettings under Internet Settings\Connections (version, counter, flags, then
// length-prefixed proxy list, bypass list and configuration script address). Removed again when
// the object goes away, so that no other test meets it.
class UserProxyConfig {
 public:
  static constexpr DWORD kProxy = 0x2;
  static constexpr DWORD kScript = 0x4;

  // Each length goes out as a four-byte value in the machine's byte order just before its text,
  // and the flags always gain 0x1 besides the caller's bits.
  UserProxyConfig(DWORD flags, const std::string& proxy, const std::string& script) {
    std::string blob;
    auto dword = [&blob](DWORD v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
    dword(0x46);
    dword(1);
    dword(flags | 0x1);
    dword(static_cast<DWORD>(proxy.size()));
    blob += proxy;
    dword(0);  // no bypass list
    dword(static_cast<DWORD>(script.size()));
    blob += script;
    blob.append(32, '\0');
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                               reinterpret_cast<const BYTE*>(blob.data()),
                               static_cast<DWORD>(blob.size())),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  // Deletes only the value and leaves the key, so later tests find no configuration.
  ~UserProxyConfig() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      ::RegDeleteValueW(key, L"DefaultConnectionSettings");
      ::RegCloseKey(key);
    }
  }
  UserProxyConfig(const UserProxyConfig&) = delete;
  UserProxyConfig& operator=(const UserProxyConfig&) = delete;

 private:
  static constexpr wchar_t kKey[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
};

class ProxyTest : public testing::NetTest {};

TEST_F(ProxyTest, TunnelThroughAnAcceptingProxy) {
  // The script plays the target only after accepting the CONNECT, so a result of ok proves the
  // tunnel carried the request.
  ScriptedTcpServer proxy(kProxy, kProxyPort, AcceptingProxy());
  SetProcessProxy(1, kProxy, kProxyPort);
  CTCPHttp http(kTarget, kTargetPort);
  http.SetReceiveTimeout(5000);
  EXPECT_EQ(http.GetBody("gw.example", "/p"), "ok");
  // Stop joins the server thread, so both records are in before they are read.
  proxy.Stop();
  ASSERT_EQ(proxy.records().size(), 2u);
  // The CONNECT names the target's address and port, while the tunneled GET carries the Host given
  // to GetBody.
  EXPECT_EQ(proxy.records()[0], "CONNECT 127.44.0.20:8080 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(proxy.records()[1], "GET /p HTTP/1.1\r\nHost: gw.example\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(http.connect_failures(), 0);
  EXPECT_TRUE(logger_.events().empty());  // no rotation, no report
}

// The proxy's reply head is read up to its empty line before the tunnel is used, however it is
// cut into TCP pieces: nothing of it is taken for the target's reply, and nothing of the target's
// reply for the proxy's.
TEST_F(ProxyTest, AReplyHeadInSeveralPiecesIsReadWholeBeforeTheTunnel) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // sent 100 ms apart
  } cases[] = {
      {"status line, then the rest",
       {"HTTP/1.1 200 Connection established\r\n", "Proxy-Agent: test\r\n\r\n"}},
      {"cut inside the final empty line",
       {"HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r", "\n"}},
      {"cut inside the status", {"HTTP/1.1 2", "00 OK\r\n\r\n"}},
      {"one byte, then the rest", {"H", "TTP/1.0 200 Connection established\r\n\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> pieces = c.pieces;
    // Captured by value: the script runs on the server's thread and must own what it sends.
    ScriptedTcpServer proxy(kProxy, kProxyPort, [pieces](SOCKET s, ScriptedTcpServer& self) {
      self.Record(ReadConnectRequest(s));
      for (const std::string& piece : pieces) {
        SendText(s, piece);
        ::Sleep(100);
      }
      self.Record(ReadHttpRequest(s));
      SendText(s, kOkReply);
    });
    SetProcessProxy(1, kProxy, kProxyPort);
    CTCPHttp http(kTarget, kTargetPort);
    http.SetReceiveTimeout(5000);
    EXPECT_EQ(http.GetBody("gw.example", "/p"), "ok");
    proxy.Stop();
    ASSERT_EQ(proxy.records().size(), 2u);
    // The tunneled request arrives whole and unchanged however the head was cut.
    EXPECT_EQ(proxy.records()[1], "GET /p HTTP/1.1\r\nHost: gw.example\r\nConnection: close\r\n\r\n");
  }
}

// A reply head that never ends (bounded like any reply head, and by the receive time-out), or
// ends with the connection, fails the tunnel.
TEST_F(ProxyTest, AnEndlessOrCutReplyHeadFailsTheTunnel) {
  struct Case {
    const char* what;
    std::string reply;
    bool stay_open;
  } cases[] = {
      {"a head longer than the limit",
       "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(kReplyHeaderLimit, 'x') + "\r\n\r\n", true},
      {"closed before the empty line", "HTTP/1.1 200 Connection established\r\n", false},
      {"no end before the time-out", "HTTP/1.1 200 Connection established\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = c.reply;
    const bool stay_open = c.stay_open;
    // With stay_open set, the script holds the connection until Stop or 10 s, so only the head
    // limit or the 2000 ms receive time-out can end the read. Without it, the script returns and
    // the server closes the connection.
    ScriptedTcpServer proxy(kProxy, kProxyPort, [reply, stay_open](SOCKET s, ScriptedTcpServer& self) {
      ReadConnectRequest(s);
      SendText(s, reply);
      if (stay_open)
        self.WaitForStop(10000);
    });
    // Connect is called on a bare client, so the text thrown by the handshake itself is what gets
    // checked.
    CTCPClient client;
    client.Resolve(kTarget, kTargetPort);
    client.set_proxy({1, kProxy, kProxyPort});
    client.SetReceiveTimeout(2000);
    // Every way the head goes wrong is thrown as the same Proxy failed text.
    EXPECT_EQ(FailureText([&] { client.Connect(); }), "Proxy failed");
    proxy.Stop();
  }
}

TEST_F(ProxyTest, Proxy407FailsTheTunnelAndRotatesToDirectOnTheNextFailure) {
  ScriptedTcpServer proxy(kProxy, kProxyPort, [](SOCKET s, ScriptedTcpServer& self) {
    self.Record(ReadConnectRequest(s));
    SendText(s, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
  });
  ScriptedTcpServer target(kTarget, kTargetPort, DirectServer());
  SetProcessProxy(1, kProxy, kProxyPort);
  CTCPHttp http(kTarget, kTargetPort);
  // First failure: the system proxy (none configured) leaves the proxy in place; fails again.
  EXPECT_EQ(FailureText([&] { http.GetBody("h", "/p"); }), "Proxy failed");
  EXPECT_EQ(http.connect_failures(), 1);
  EXPECT_EQ(target.connections(), 0);
  // Second failure: direct.
  EXPECT_EQ(http.GetBody("h", "/p"), "ok");
  EXPECT_EQ(http.connect_failures(), 2);
  // Three proxy connections in all: two during the first GetBody, which tried the proxy again
  // after discovery, and one more before the switch to direct.
  EXPECT_EQ(proxy.connections(), 3);
  // Rotation stored kind 0 process-wide and reported it once, with conn_type 0 and the host of the
  // dropped proxy.
  const ProxySetting stored = ProcessProxy();
  EXPECT_EQ(stored.kind, 0);
  const auto events = logger_.events_named("vNetworkCheck");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings.at("network_type"), "网络代理");
  EXPECT_EQ(events[0].ints.at("conn_type"), 0);
  EXPECT_EQ(events[0].strings.at("host_name"), kProxy);
}

TEST_F(ProxyTest, UnreachableProxyRotatesToDirectOnTheNextFailure) {
  ScriptedTcpServer target(kTarget, kTargetPort, DirectServer());
  SetProcessProxy(1, kDeadProxy, kProxyPort);
  CTCPClient client;  // a client that lives across attempts, as the download threads keep one
  client.Resolve(kTarget, kTargetPort);
  // The first failure only runs discovery; with no system proxy configured, the proxy stays and
  // nothing is reported.
  EXPECT_EQ(FailureText([&] { client.Open(); }), "Can't connect proxy server");
  EXPECT_EQ(client.connect_failures(), 1);
  EXPECT_EQ(client.proxy().kind, 1);  // no system proxy configured: unchanged
  EXPECT_TRUE(logger_.events().empty());
  client.Open();  // second failure of the proxy: direct
  EXPECT_EQ(client.connect_failures(), 2);
  EXPECT_EQ(client.proxy().kind, 0);
  // The opened client now talks directly to the target, so a plain GET with no CONNECT gets the
  // reply.
  client.SendAll(BuildGetRequest("h", "/"));
  // ReadReplyHeader yields the length that ReadReplyBody then reads: 2 for ok.
  const ReplyHeader reply = ReadReplyHeader(client);
  EXPECT_EQ(ReadReplyBody(client, reply.content_length), "ok");
  // Only the kind changes in the stored setting; the host and port of the dead proxy are kept.
  const ProxySetting stored = ProcessProxy();
  EXPECT_EQ(stored.kind, 0);
  EXPECT_EQ(stored.host, kDeadProxy);
  EXPECT_EQ(stored.port, kProxyPort);
  ASSERT_EQ(logger_.events_named("vNetworkCheck").size(), 1u);
  // Every later client starts direct.
  CTCPHttp later(kTarget, kTargetPort);
  // A new client reads the stored kind 0, connects directly at once and adds no event.
  EXPECT_EQ(later.GetBody("h", "/"), "ok");
  EXPECT_EQ(later.connect_failures(), 0);
  EXPECT_EQ(logger_.events_named("vNetworkCheck").size(), 1u);
}

TEST_F(ProxyTest, ProxyThatNeverAnswersTheConnectRequestFails) {
  ScriptedTcpServer proxy(kProxy, kProxyPort, [](SOCKET s, ScriptedTcpServer& self) {
    ReadConnectRequest(s);
    self.WaitForStop(10000);
  });
  CTCPClient client;
  client.Resolve(kTarget, kTargetPort);
  client.set_proxy({1, kProxy, kProxyPort});
  client.SetReceiveTimeout(300);  // applied before the handshake
  // The 300 ms time-out ends the wait for a reply long before the script's 10 s hold.
  EXPECT_EQ(FailureText([&] { client.Connect(); }), "Proxy failed");
}

TEST_F(ProxyTest, ProxyClosingWithoutAReplyFails) {
  ScriptedTcpServer proxy(kProxy, kProxyPort,
                          [](SOCKET s, ScriptedTcpServer&) { ReadConnectRequest(s); });
  CTCPClient client;
  client.Resolve(kTarget, kTargetPort);
  client.set_proxy({1, kProxy, kProxyPort});
  // The script returns after reading, so the server closes the connection without sending any
  // reply.
  EXPECT_EQ(FailureText([&] { client.Connect(); }), "Proxy failed");
}

TEST_F(ProxyTest, ProxyThatDoesNotAcceptWithinOneSecond) {
  // A listener whose queue is full and that never accepts: further connects are not answered.
  ScriptedTcpServer full(kProxy, kProxyPort, nullptr, 1);
  // Backlog 1 and no script mean no thread ever accepts, so the queue fills with the eight
  // non-blocking connects below.
  ASSERT_TRUE(full.listening());
  std::vector<SOCKET> fillers;
  for (int i = 0; i < 8; ++i) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long non_blocking = 1;
    ::ioctlsocket(s, FIONBIO, &non_blocking);
    const sockaddr_in at = testing::LoopbackAddress(kProxy, kProxyPort);
    ::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof(at));
    fillers.push_back(s);
  }
  ::Sleep(200);
  CTCPClient client;
  client.Resolve(kTarget, kTargetPort);
  client.set_proxy({1, kProxy, kProxyPort});
  // The connect to the proxy is given about a second; the 900 ms bound leaves room for the tick
  // count's coarse steps.
  const DWORD start = ::GetTickCount();
  EXPECT_EQ(FailureText([&] { client.Connect(); }), "Can't connect proxy server");
  EXPECT_GE(::GetTickCount() - start, 900u);
  for (SOCKET s : fillers)
    ::closesocket(s);
}

TEST_F(ProxyTest, UnresolvableProxyHost) {
  CTCPClient client;
  client.Resolve(kTarget, kTargetPort);
  client.set_proxy({1, "proxy.invalid", kProxyPort});  // the injected system resolver refuses
  EXPECT_EQ(FailureText([&] { client.Connect(); }), "Can't connect proxy server");
}

TEST_F(ProxyTest, OtherProxyKindsAreRefused) {
  ScriptedTcpServer proxy(kProxy, kProxyPort, AcceptingProxy());
  CTCPClient client;
  client.Resolve(kTarget, kTargetPort);
  client.set_proxy({2, kProxy, kProxyPort});
  // Kind 2 is refused with its own text even though an accepting proxy is listening.
  EXPECT_EQ(FailureText([&] { client.Connect(); }), "Proxy not support");
}

TEST_F(ProxyTest, DiscoveryWithoutConfigurationChangesNothing) {
  ProxySetting setting{1, "kept", 7};
  // With no registry value, the setting passed in is left untouched rather than cleared.
  DiscoverSystemProxy("http://127.44.0.20", &setting);
  EXPECT_EQ(setting.kind, 1);
  EXPECT_EQ(setting.host, "kept");
  EXPECT_EQ(setting.port, 7);
}

TEST_F(ProxyTest, DiscoveryReadsTheUsersProxyList) {
  // The https entry is skipped and the http entry wins, as in ApplyProxyList.
  UserProxyConfig config(UserProxyConfig::kProxy, "https=127.44.0.7:1;http=127.44.0.8:3128", "");
  ProxySetting setting;
  DiscoverSystemProxy("http://127.44.0.20", &setting);
  EXPECT_EQ(setting.kind, 1);
  EXPECT_EQ(setting.host, "127.44.0.8");
  EXPECT_EQ(setting.port, 3128);
}

TEST_F(ProxyTest, DiscoveryListWithoutAnHttpEntryChangesNothing) {
  // The scheme match is case-sensitive, so HTTP does not count and the default setting stays kind
  // 0 with no host.
  UserProxyConfig config(UserProxyConfig::kProxy, "HTTP=127.44.0.8:4", "");
  ProxySetting setting;
  DiscoverSystemProxy("http://127.44.0.20", &setting);
  EXPECT_EQ(setting.kind, 0);
  EXPECT_EQ(setting.host, "");
}

// Serves `script` as the configuration script at http://127.44.0.7:8088/proxy.pac.
ScriptedTcpServer::Script PacFile(const std::string& script) {
  // Content-Length is the script's size, so the reader stops at its end.
  return [script](SOCKET s, ScriptedTcpServer& server) {
    server.Record(ReadHttpRequest(s));
    SendText(s, "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                "Content-Length: " + std::to_string(script.size()) + "\r\nConnection: close\r\n\r\n" +
                script);
  };
}

TEST_F(ProxyTest, DiscoveryAsksTheConfigurationScript) {
  ScriptedTcpServer pac("127.44.0.7", 8088,
                        PacFile("function FindProxyForURL(url, host) {\n"
                                "  if (host == \"127.44.0.20\") return \"PROXY 127.44.0.8:3128\";\n"
                                "  return \"DIRECT\";\n}\n"));
  // The script's answer wins over the proxy list, which names 127.44.0.6.
  UserProxyConfig config(UserProxyConfig::kScript | UserProxyConfig::kProxy, "127.44.0.6:1",
                         "http://127.44.0.7:8088/proxy.pac");
  ProxySetting setting;
  DiscoverSystemProxy("http://127.44.0.20", &setting);
  EXPECT_EQ(setting.kind, 1);
  EXPECT_EQ(setting.host, "127.44.0.8");
  EXPECT_EQ(setting.port, 3128);
  EXPECT_GE(pac.connections(), 1);

  ProxySetting direct{1, "before", 1};
  // For another host the script returns DIRECT, which sets kind 0 over the earlier value.
  DiscoverSystemProxy("http://127.44.0.21", &direct);
  EXPECT_EQ(direct.kind, 0);
}

TEST_F(ProxyTest, UnreachableConfigurationScriptChangesNothing) {
  // Nothing listens on port 8089, so the script cannot be fetched and the setting stays as it was.
  UserProxyConfig config(UserProxyConfig::kScript, "", "http://127.44.0.7:8089/none.pac");
  ProxySetting setting{1, "kept", 7};
  DiscoverSystemProxy("http://127.44.0.20", &setting);
  EXPECT_EQ(setting.kind, 1);
  EXPECT_EQ(setting.host, "kept");
}

TEST_F(ProxyTest, FailedDirectConnectDiscoversTheSystemProxyAndReportsIt) {
  ScriptedTcpServer proxy(kProxy, kProxyPort, AcceptingProxy());
  UserProxyConfig config(UserProxyConfig::kProxy, "http=127.44.0.8:3128", "");
  // Nothing listens at the target: only the proxy reaches it.
  CTCPHttp http("127.44.0.29", kTargetPort);
  // The direct connect fails, discovery finds the http entry in the registry, and the retry
  // through the tunnel returns ok; that counts as one failure.
  EXPECT_EQ(http.GetBody("h", "/via-proxy"), "ok");
  EXPECT_EQ(http.connect_failures(), 1);
  proxy.Stop();
  EXPECT_EQ(proxy.records()[0], "CONNECT 127.44.0.29:8080 HTTP/1.1\r\n\r\n");
  // Discovery stores the proxy for later clients and reports it with conn_type 1.
  const ProxySetting stored = ProcessProxy();
  EXPECT_EQ(stored.kind, 1);
  EXPECT_EQ(stored.host, kProxy);
  EXPECT_EQ(stored.port, kProxyPort);
  const auto events = logger_.events_named("vNetworkCheck");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings.at("network_type"), "网络代理");
  EXPECT_EQ(events[0].ints.at("conn_type"), 1);
  EXPECT_EQ(events[0].strings.at("host_name"), kProxy);
}

}  // namespace
}  // namespace tavrin
