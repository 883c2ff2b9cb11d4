// The client against the local services' DNS role (UDP 53 on the six public resolver addresses of
// the deployment) and CONNECT proxy role (127.20.0.8:3128), with the deployment values as built:
// no resolver list is injected here. Run by with_services.sh; TAVRIN_SERVICES_STATE names the
// folder where the roles record what they received.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/support/failure.h"
#include "core/support/process_settings.h"
#include "core/support/text_convert.h"
#include "deployment/values.h"
#include "net/dns_query.h"
#include "net/tcp_http.h"
#include "tests/common/win_test_util.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

using testing::FailureText;
using testing::ScriptedTcpServer;

// Packs the four parsed bytes into a uint32_t in their memory order, the same layout the tests
// compare DnsQueryResult addresses against. A failed parse only marks the test as failed; it does
// not stop the call.
uint32_t Address(const char* dotted) {
  uint8_t bytes[4];
  EXPECT_TRUE(ParseDottedAddress(dotted, bytes)) << dotted;
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// The last line a role recorded in <state>\<file>.
std::string LastRecord(const char* file) {
  // Without TAVRIN_SERVICES_STATE (the tests are not run by with_services.sh), this returns an
  // empty string, so every find on it misses and the check fails instead of reading a wrong path.
  const char* state = std::getenv("TAVRIN_SERVICES_STATE");
  if (!state)
    return "";
  std::string text = testing::ReadFileBytes(Utf8ToWide(std::string(state) + "\\" + file));
  // Trailing newlines are stripped first so that rfind finds the separator before the last line
  // with content. For example, "a\nb\n" becomes "a\nb" and gives "b". Text with no newline at all
  // is returned whole.
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  const size_t at = text.rfind('\n');
  return at == std::string::npos ? text : text.substr(at + 1);
}

class ServicesTest : public testing::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // A null override puts the deployment resolver list back in use, even if an earlier test
    // replaced it.
    SetPublicResolversForTesting(nullptr);  // the deployment's resolvers, served by the role
  }
};

TEST_F(ServicesTest, EveryPublicResolverAnswers) {
  for (const char* server : deployment::kPublicResolvers) {
    DnsQueryResult result;
    ASSERT_EQ(QueryDns("gw.tavrin.test", server, &result), 0) << server;
    EXPECT_EQ(result.addresses[0], Address("127.44.0.20"));
    EXPECT_NE(LastRecord("dns.jsonl").find(std::string("\"server\": \"") + server + "\""),
              std::string::npos)
        << LastRecord("dns.jsonl");
  }
}

// Two configured servers for SetSystemDnsServersForTesting. Only the first is expected to be used.
std::vector<std::string> Configured() { return {"127.20.0.55", "127.20.0.56"}; }

TEST_F(ServicesTest, ServerChoiceFirstConfiguredElseFirstPublicResolver) {
  DnsQueryResult result;
  // With an empty server argument and no configured list, the role must record the query at
  // 127.20.0.53. After Configured is installed, even the named server "gateway" yields a query to
  // the first configured address.
  ASSERT_EQ(QueryDns("gw.tavrin.test", "", &result), 0);
  EXPECT_NE(LastRecord("dns.jsonl").find("\"server\": \"127.20.0.53\""), std::string::npos);
  SetSystemDnsServersForTesting(&Configured);
  ASSERT_EQ(QueryDns("gw.tavrin.test", "gateway", &result), 0);
  EXPECT_NE(LastRecord("dns.jsonl").find("\"server\": \"127.20.0.55\""), std::string::npos);
}

TEST_F(ServicesTest, RepliesOfEveryShape) {
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("cdn.tavrin.test", "127.20.0.54", &result), 0);
  EXPECT_EQ(result.count, 1);
  EXPECT_EQ(result.addresses[0], Address("127.44.0.21"));
  ASSERT_EQ(QueryDns("many.tavrin.test", "127.20.0.54", &result), 0);
  EXPECT_EQ(result.count, 20);
  EXPECT_EQ(QueryDns("nx.tavrin.test", "127.20.0.54", &result), -1);
  ASSERT_EQ(QueryDns("cut.tavrin.test", "127.20.0.54", &result), 0);
  EXPECT_EQ(result.count, 1);
  ASSERT_EQ(QueryDns("loop.tavrin.test", "127.20.0.54", &result), 0);
  EXPECT_EQ(result.count, 1);
  EXPECT_EQ(result.addresses[0], Address("127.30.2.1"));
  ASSERT_EQ(QueryDns("ptr.tavrin.test", "127.20.0.54", &result), 0);
  EXPECT_EQ(result.addresses[0], Address("127.30.3.1"));
  EXPECT_EQ(QueryDns("quiet.tavrin.test", "127.20.0.54", &result), -1);
  ASSERT_EQ(QueryDns("127.20.0.2", "127.20.0.54", &result), 0);  // a dotted name as a name
  EXPECT_EQ(result.addresses[0], Address("127.20.0.2"));
}

// Only the reply to this query counts: one from another address or port, with another
// identifier, without the reply flag or for another question is dropped. Forgeries alone leave
// the query without an answer; forgeries that arrive before the real reply change nothing.
TEST_F(ServicesTest, OnlyTheReplyOfTheServerAskedToThisQueryCounts) {
  struct Case {
    const char* name;
    int32_t result;
  } cases[] = {
      {"other-address.tavrin.test", -1}, {"other-port.tavrin.test", -1},
      {"wrong-id.tavrin.test", -1},      {"not-a-reply.tavrin.test", -1},
      {"other-question.tavrin.test", -1}, {"forged.tavrin.test", 0},
  };
  // SCOPED_TRACE labels each failure with the case name, because the loop runs one test body for
  // all six cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DnsQueryResult result;
    EXPECT_EQ(QueryDns(c.name, "127.20.0.54", &result), c.result);
    if (c.result == -1) {
      // For each refused case, the role's record must show that it really sent a forged reply, so
      // the -1 comes from rejecting that reply rather than from no reply at all.
      EXPECT_NE(LastRecord("dns.jsonl").find("\"forged\""), std::string::npos)
          << "the role sent its forgery: " << LastRecord("dns.jsonl");
    }
    for (int32_t i = 0; i < result.count; ++i)
      EXPECT_NE(result.addresses[i], Address("127.30.9.9")) << "a forged address was taken";
    if (c.result == 0) {
      EXPECT_EQ(result.count, 1);
      EXPECT_EQ(result.addresses[0], Address("127.30.4.1"));
    }
  }
}

ScriptedTcpServer::Script Ok() {
  // The script records the whole request and then answers with a two-byte body, "ok", sized by
  // Content-Length.
  return [](SOCKET s, ScriptedTcpServer& server) {
    server.Record(testing::ReadHttpRequest(s));
    testing::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  };
}

TEST_F(ServicesTest, FailingSystemResolutionSwitchesToTheFirstPublicResolver) {
  ScriptedTcpServer server("127.44.0.20", 8080, Ok());
  // The host name goes through resolution here, not a dotted address. The test expects that
  // afterwards the process settings hold resolver_mode 1 and the first public resolver, and that
  // exactly one vNetworkCheck event names 127.20.0.53.
  CTCPHttp http("gw.tavrin.test", 8080);
  EXPECT_EQ(http.GetBody("gw.tavrin.test", "/"), "ok");
  WithProcessSettings([](ProcessSettings& s) {
    EXPECT_EQ(s.resolver_mode, 1);
    EXPECT_EQ(s.resolver_server, deployment::kPublicResolvers[0]);
  });
  const auto events = logger_.events_named("vNetworkCheck");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings.at("host_name"), "127.20.0.53");
}

void UseTestProxy() {
  // These are process-wide settings: proxy_kind 1 with the proxy role's address and port 3128.
  WithProcessSettings([](ProcessSettings& s) {
    s.proxy_kind = 1;
    s.proxy_host = "127.20.0.8";
    s.proxy_port = 3128;
  });
}

TEST_F(ServicesTest, TunnelThroughTheProxyRole) {
  ScriptedTcpServer server("127.44.0.20", 8080, Ok());
  UseTestProxy();
  CTCPHttp http("127.44.0.20", 8080);
  http.SetReceiveTimeout(5000);
  EXPECT_EQ(http.GetBody("gw.example", "/through"), "ok");
  // The proxy role records the CONNECT request with CR and LF escaped, so the search string
  // escapes them too.
  EXPECT_NE(LastRecord("proxy.jsonl").find("CONNECT 127.44.0.20:8080 HTTP/1.1\\r\\n\\r\\n"),
            std::string::npos)
      << LastRecord("proxy.jsonl");
  // Stop comes before records(), so the server's handling of the tunnelled GET is complete. The
  // origin server must see the plain GET, with the Host header taken from the GetBody argument.
  server.Stop();
  EXPECT_EQ(server.records()[0],
            "GET /through HTTP/1.1\r\nHost: gw.example\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(logger_.events().empty());
}

TEST_F(ServicesTest, ProxyRoleRefusingSilentOrClosing) {
  UseTestProxy();
  // Each target makes the proxy role behave differently, and every one must end in "Proxy failed".
  // The 500 ms receive timeout keeps the case where no reply comes short.
  for (const char* target : {"127.44.0.21", "127.44.0.22", "127.44.0.23"}) {
    CTCPClient client;
    client.Resolve(target, 8080);
    client.set_proxy({1, "127.20.0.8", 3128});
    client.SetReceiveTimeout(500);
    EXPECT_EQ(FailureText([&] { client.Connect(); }), "Proxy failed") << target;
  }
}

}  // namespace
}  // namespace tavrin
