// The own DNS query and the resolver switch against DNS peers on UDP port 53 of loopback
// addresses. The system resolver is injected (names never resolve), and so are the configured
// DNS servers and the public resolvers, so that no packet leaves 127.0.0.0/8.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/support/failure.h"
#include "core/support/process_settings.h"
#include "net/dns_query.h"
#include "net/tcp_http.h"
#include "tests/net/dns_reply_builder.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

using testing::DnsReplyBuilder;
using testing::FailureText;
using testing::ScriptedDnsServer;
using testing::ScriptedTcpServer;

constexpr char kDns[] = "127.44.0.53";  // the first test public resolver

uint32_t Address(const char* dotted) {
  uint8_t bytes[4];
  EXPECT_TRUE(ParseDottedAddress(dotted, bytes)) << dotted;
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// The name of a query datagram, decoded from its labels.
std::string QueryName(const std::string& query) {
  std::string name;
  for (size_t at = 12; at < query.size() && query[at] != 0;) {
    const size_t length = static_cast<uint8_t>(query[at]);
    if (!name.empty())
      name += ".";
    name += query.substr(at + 1, length);
    at += 1 + length;
  }
  return name;
}

// Answers every query with the address records of `addresses` for the asked name.
ScriptedDnsServer::Answer Addresses(std::vector<std::string> addresses) {
  return [addresses](const std::string& query) {
    DnsReplyBuilder reply(QueryName(query));
    for (const std::string& a : addresses)
      reply.Address(Address(a.c_str()));
    return reply.bytes();
  };
}

// The peers here live in the test process, so their replies come from 127.0.0.1 (see
// SetAnyDnsReplySourceForTesting); the sender's address is checked in services_test.cpp.
class DnsTest : public testing::NetTest {
 protected:
  void SetUp() override {
    testing::NetTest::SetUp();
    SetAnyDnsReplySourceForTesting(true);
  }
  void TearDown() override {
    SetAnyDnsReplySourceForTesting(false);
    testing::NetTest::TearDown();
  }
};

// A reply that does not answer this query (another identifier, no reply flag, another name) is
// dropped: the query waits out its 3 seconds and fails instead of taking the addresses.
TEST_F(DnsTest, RepliesNotTiedToTheQueryAreDropped) {
  struct Case {
    const char* what;
    ScriptedDnsServer::Answer answer;
    bool echo_identifier;
  } cases[] = {
      {"another identifier",
       [](const std::string& query) {
         const uint16_t id = static_cast<uint16_t>(
             (static_cast<uint8_t>(query[0]) | static_cast<uint8_t>(query[1]) << 8) + 1);
         return DnsReplyBuilder(QueryName(query), id).Address(Address("127.44.6.6")).bytes();
       },
       false},
      {"another name",
       [](const std::string&) {
         return DnsReplyBuilder("evil.tavrin.test").Address(Address("127.44.6.6")).bytes();
       },
       true},
      {"the query sent back", [](const std::string& query) { return query; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDnsServer dns(kDns, c.answer, c.echo_identifier);
    ASSERT_TRUE(dns.bound());
    DnsQueryResult result;
    EXPECT_EQ(QueryDns("gw.tavrin.test", kDns, &result), -1);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(dns.queries().size(), 1u);
  }
}

TEST_F(DnsTest, QueryPacketAndFirstAddress) {
  ScriptedDnsServer dns(kDns, Addresses({"127.44.1.1", "127.44.1.2"}));
  ASSERT_TRUE(dns.bound());
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("gw.tavrin.test", kDns, &result), 0);
  EXPECT_EQ(result.count, 2);
  EXPECT_EQ(result.addresses[0], Address("127.44.1.1"));
  EXPECT_EQ(result.addresses[1], Address("127.44.1.2"));
  ASSERT_EQ(dns.queries().size(), 1u);
  const uint16_t pid = static_cast<uint16_t>(::GetCurrentProcessId() & 0xffff);
  EXPECT_EQ(dns.queries()[0], BuildDnsQuery("gw.tavrin.test", pid));
  EXPECT_EQ(static_cast<uint8_t>(dns.queries()[0][0]), pid & 0xff);  // low byte first
}

TEST_F(DnsTest, CnameThenAddress) {
  ScriptedDnsServer dns(kDns, [](const std::string& query) {
    return DnsReplyBuilder(QueryName(query)).Cname("edge.tavrin.test").Address(Address("127.44.1.9")).bytes();
  });
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("cdn.tavrin.test", kDns, &result), 0);
  EXPECT_EQ(result.count, 1);
  EXPECT_EQ(result.addresses[0], Address("127.44.1.9"));
}

TEST_F(DnsTest, TwentyFiveAnswersYieldTwenty) {
  std::vector<std::string> many;
  for (int i = 0; i < 25; ++i)
    many.push_back("127.44.2." + std::to_string(i));
  ScriptedDnsServer dns(kDns, Addresses(many));
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("many.tavrin.test", kDns, &result), 0);
  EXPECT_EQ(result.count, 20);
  EXPECT_EQ(result.addresses[19], Address("127.44.2.19"));
}

TEST_F(DnsTest, NoAnswersGivesMinusOne) {
  ScriptedDnsServer dns(kDns, [](const std::string& query) {
    return DnsReplyBuilder(QueryName(query)).SetRcode(3).bytes();
  });
  DnsQueryResult result;
  EXPECT_EQ(QueryDns("nx.tavrin.test", kDns, &result), -1);
  EXPECT_EQ(result.count, 0);
}

TEST_F(DnsTest, CompressionPointersInOwnerAndData) {
  ScriptedDnsServer dns(kDns, [](const std::string& query) {
    DnsReplyBuilder reply(QueryName(query));
    reply.CnamePointer(12).Address(Address("127.44.1.7"));
    return reply.bytes();
  });
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("p.tavrin.test", kDns, &result), 0);
  EXPECT_EQ(result.addresses[0], Address("127.44.1.7"));
}

TEST_F(DnsTest, TruncatedReplyKeepsTheAddressesReadSoFar) {
  ScriptedDnsServer dns(kDns, [](const std::string& query) {
    const std::string whole =
        DnsReplyBuilder(QueryName(query)).Address(Address("127.44.1.1")).Address(Address("127.44.1.2")).bytes();
    return whole.substr(0, whole.size() - 3);
  });
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("cut.tavrin.test", kDns, &result), 0);
  EXPECT_EQ(result.count, 1);
}

TEST_F(DnsTest, MaliciousRepliesNeverLoopOrReadOutside) {
  const std::vector<std::string> replies = {
      std::string("\x00\x00\x81\x80\x00\x01\x00\x14", 8),  // header cut short, 20 answers claimed
      std::string(12, '\xff'),                              // 65535 answers, nothing after
  };
  for (const std::string& bad : replies) {
    ScriptedDnsServer dns(kDns, [bad](const std::string&) { return bad; });
    DnsQueryResult result;
    EXPECT_EQ(QueryDns("bad.tavrin.test", kDns, &result), -1);
  }
  // An owner name that points at itself after one good record.
  ScriptedDnsServer loop(kDns, [](const std::string& query) {
    std::string bytes = DnsReplyBuilder(QueryName(query)).Address(Address("127.44.1.3")).bytes();
    const size_t at = bytes.size();
    bytes += DnsReplyBuilder::Pointer(static_cast<uint16_t>(at));
    bytes += std::string("\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\x7f\x2c\x01\x04", 14);
    bytes[7] = 2;
    return bytes;
  });
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("loop.tavrin.test", kDns, &result), 0);
  EXPECT_EQ(result.count, 1);
  EXPECT_EQ(result.addresses[0], Address("127.44.1.3"));
}

TEST_F(DnsTest, SilentServerGivesMinusOneAfterTheWait) {
  ScriptedDnsServer dns(kDns, [](const std::string&) { return std::string(); });
  DnsQueryResult result;
  const DWORD start = ::GetTickCount();
  EXPECT_EQ(QueryDns("quiet.tavrin.test", kDns, &result), -1);
  const DWORD waited = ::GetTickCount() - start;
  EXPECT_GE(waited, 2900u);
  EXPECT_EQ(dns.queries().size(), 1u);  // no retransmission
}

std::vector<std::string> ConfiguredServers() { return {"127.44.0.60", "127.44.0.61"}; }
std::vector<std::string> ConfiguredNonsense() { return {"not an address", "127.44.0.61"}; }

// Wine binds a UDP socket that asks for one unicast address to any address of that interface
// (so that it also receives broadcasts, as on Windows): a DNS peer inside this process hears
// port 53 of every 127.x address, and only one can listen at a time. Which server a query goes to
// is therefore checked against the local services' DNS role (services_test.cpp), whose sockets
// are bound exactly; here the fallbacks are checked to send a query at all.
TEST_F(DnsTest, ServerTextThatIsNoAddressFallsBackToConfiguredThenPublicResolvers) {
  ScriptedDnsServer dns(kDns, Addresses({"127.44.3.53"}));
  ASSERT_TRUE(dns.bound());
  DnsQueryResult result;
  ASSERT_EQ(QueryDns("x.tavrin.test", "", &result), 0);  // no configured servers: public ones
  SetSystemDnsServersForTesting(&ConfiguredServers);
  ASSERT_EQ(QueryDns("x.tavrin.test", "1.2.3", &result), 0);
  EXPECT_EQ(dns.queries().size(), 2u);  // one datagram each: only the first server is asked
  // A first configured entry that is no address gives -1 without sending anything.
  SetSystemDnsServersForTesting(&ConfiguredNonsense);
  EXPECT_EQ(QueryDns("x.tavrin.test", "", &result), -1);
  EXPECT_EQ(dns.queries().size(), 2u);
}

TEST_F(DnsTest, ResolveInModeOneReplacesTheHostText) {
  ScriptedDnsServer dns(kDns, Addresses({"127.44.1.5"}));
  CTCPClient client;
  client.set_resolver(1, kDns);
  client.Resolve("gw.tavrin.test", 80);
  EXPECT_EQ(client.host(), "127.44.1.5");
  EXPECT_EQ(client.address(), Address("127.44.1.5"));
  EXPECT_EQ(client.port(), 80);
}

TEST_F(DnsTest, InModeOneADottedHostIsSentToTheServerAsAName) {
  ScriptedDnsServer dns(kDns, [](const std::string& query) {
    const std::string name = QueryName(query);
    if (name != "127.44.0.2")
      return DnsReplyBuilder(name).SetRcode(3).bytes();
    return DnsReplyBuilder(name).Address(Address("127.44.0.2")).bytes();
  });
  CTCPClient client;
  client.set_resolver(1, kDns);
  client.Resolve("127.44.0.2", 80);
  EXPECT_EQ(client.address(), Address("127.44.0.2"));
  ASSERT_EQ(dns.queries().size(), 1u);
  EXPECT_EQ(QueryName(dns.queries()[0]), "127.44.0.2");
  EXPECT_EQ(FailureText([&] { client.Resolve("127.44.0.3", 80); }), "Can't resolve host name");
}

TEST_F(DnsTest, UnknownResolverModeFails) {
  CTCPClient client;
  client.set_resolver(2, kDns);
  EXPECT_EQ(FailureText([&] { client.Resolve("127.44.0.2", 80); }), "Can't resolve host name");
}

TEST_F(DnsTest, FailingSystemResolutionSwitchesToTheOwnQueryOnce) {
  ScriptedDnsServer dns(kDns, Addresses({"127.44.0.20"}));
  ScriptedTcpServer server("127.44.0.20", 8080, [](SOCKET s, ScriptedTcpServer&) {
    testing::ReadHttpRequest(s);
    testing::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  {
    CTCPHttp http("gw.tavrin.test", 8080);
    EXPECT_EQ(http.resolver_mode(), 1);
    EXPECT_EQ(http.host(), "127.44.0.20");
    EXPECT_EQ(http.GetBody("gw.tavrin.test", "/"), "ok");
  }
  EXPECT_EQ(testing::g_system_name_lookups.load(), 1);
  WithProcessSettings([](ProcessSettings& s) {
    EXPECT_EQ(s.resolver_mode, 1);
    EXPECT_EQ(s.resolver_server, kDns);
  });
  auto events = logger_.events_named("vNetworkCheck");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings.at("network_type"), "DNS解析");
  EXPECT_EQ(events[0].ints.at("conn_type"), 1);
  EXPECT_EQ(events[0].strings.at("host_name"), kDns);
  // Every later client starts in mode 1 and never asks the system resolver again.
  CTCPHttp later("cdn.tavrin.test", 8080);
  EXPECT_EQ(later.resolver_mode(), 1);
  EXPECT_EQ(testing::g_system_name_lookups.load(), 1);
  EXPECT_EQ(logger_.events_named("vNetworkCheck").size(), 1u);
  EXPECT_EQ(dns.queries().size(), 2u);
}

TEST_F(DnsTest, TenClientsThatNeedTheOwnQueryReportOnce) {
  ScriptedDnsServer dns(kDns, Addresses({"127.44.0.20"}));
  std::vector<std::thread> clients;
  std::atomic<int> resolved{0};
  for (int i = 0; i < 10; ++i) {
    clients.emplace_back([&resolved, i] {
      try {
        CTCPHttp http("h" + std::to_string(i) + ".tavrin.test", 80);
        if (http.address() == Address("127.44.0.20"))
          ++resolved;
      } catch (const Failure&) {
      }
    });
  }
  for (std::thread& t : clients)
    t.join();
  EXPECT_EQ(resolved.load(), 10);
  EXPECT_EQ(logger_.events_named("vNetworkCheck").size(), 1u);
}

TEST_F(DnsTest, SecondFailureAfterTheSwitchRaisesToTheCreator) {
  ScriptedDnsServer dns(kDns, [](const std::string& query) {
    return DnsReplyBuilder(QueryName(query)).SetRcode(3).bytes();
  });
  EXPECT_EQ(FailureText([] { CTCPHttp http("nx.tavrin.test", 80); }), "Can't resolve host name");
  EXPECT_TRUE(logger_.events().empty());
  WithProcessSettings([](ProcessSettings& s) { EXPECT_EQ(s.resolver_mode, 0); });
}

TEST_F(DnsTest, ClientStartedInModeOneIsSwitchedToTheSameValuesAndTriedAgain) {
  WithProcessSettings([](ProcessSettings& s) {
    s.resolver_mode = 1;
    s.resolver_server = "127.44.0.99";
  });
  std::atomic<int> asked{0};
  ScriptedDnsServer dns(kDns, [&asked](const std::string& query) {
    DnsReplyBuilder reply(QueryName(query));
    if (++asked == 1)
      return reply.SetRcode(2).bytes();  // the first query fails
    return reply.Address(Address("127.44.1.8")).bytes();
  });
  CTCPHttp http("gw.tavrin.test", 80);
  EXPECT_EQ(http.resolver_mode(), 1);
  EXPECT_EQ(http.resolver_server(), kDns);
  EXPECT_EQ(http.address(), Address("127.44.1.8"));
  EXPECT_EQ(asked.load(), 2);
  EXPECT_EQ(testing::g_system_name_lookups.load(), 0);
  WithProcessSettings([](ProcessSettings& s) { EXPECT_EQ(s.resolver_server, kDns); });
  EXPECT_EQ(logger_.events_named("vNetworkCheck").size(), 1u);
}

}  // namespace
}  // namespace tavrin
