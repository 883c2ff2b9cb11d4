// CTCPHttp against scripted HTTP servers on loopback.
#include "net/tcp_http.h"

#include <gtest/gtest.h>

#include <string>

#include "core/support/failure.h"
#include "tests/net/loopback_peers.h"
#include "tests/net/net_test_support.h"

namespace tavrin {
namespace {

using testing::FailureText;
using testing::ReadHttpRequest;
using testing::ScriptedTcpServer;
using testing::SendText;

// Every test in this file starts its own listener on this loopback address and port. Each server
// is stopped before the next one is created.
constexpr char kServer[] = "127.44.0.20";
constexpr uint16_t kPort = 8080;

// A server that records the request and answers with `reply`, then closes.
ScriptedTcpServer::Script Reply(const std::string& reply) {
  // The reply is captured by value because the script runs on an accepted connection after Reply
  // has returned.
  return [reply](SOCKET s, ScriptedTcpServer& server) {
    server.Record(ReadHttpRequest(s));
    SendText(s, reply);
  };
}

class HttpTest : public testing::NetTest {};

TEST_F(HttpTest, GetBodyByLengthSendsTheExactRequest) {
  ScriptedTcpServer server(kServer, kPort, Reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"));
  ASSERT_TRUE(server.listening());
  CTCPHttp http(kServer, kPort);
  http.SetReceiveTimeout(5000);
  http.SetSendTimeout(5000);
  EXPECT_EQ(http.GetBody("gw.example", "/applicationService/x?a=1"), "hello");
  server.Stop();
  ASSERT_EQ(server.records().size(), 1u);
  // The request is exact: the request line, Host and Connection: close, with a space after each
  // colon and no other header.
  EXPECT_EQ(server.records()[0],
            "GET /applicationService/x?a=1 HTTP/1.1\r\nHost: gw.example\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(logger_.events().empty());
}

TEST_F(HttpTest, HeadSendsTheExactRequestAndReadsOnlyTheHeader) {
  ScriptedTcpServer server(kServer, kPort,
                           Reply("HTTP/1.1 302 Found\r\nLocation: http://127.44.0.21/p\r\n"
                                 "Content-Length: 7\r\n\r\nignored"));
  CTCPHttp http(kServer, kPort);
  const ReplyHeader reply = http.Head("cdn.example", "/pkg/a.exe");
  // Head writes its headers without a space after the colon and adds Accept and User-Agent. Its
  // reply lines are the status line plus two headers, and the seven body bytes are never read.
  EXPECT_EQ(reply.status, "302");
  ASSERT_EQ(reply.lines.size(), 3u);
  EXPECT_EQ(reply.lines[1], "Location: http://127.44.0.21/p");
  EXPECT_EQ(reply.content_length, 7);
  server.Stop();
  EXPECT_EQ(server.records()[0],
            "HEAD /pkg/a.exe HTTP/1.1\r\nHost:cdn.example\r\nAccept:*/*\r\n"
            "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
            "Connection:close\r\n\r\n");
}

TEST_F(HttpTest, ChunkedBody) {
  // The chunk size 1A is hexadecimal for 26, matching the 26 'c' bytes.
  const std::string data(26, 'c');
  ScriptedTcpServer server(kServer, kPort,
                           Reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1A\r\n" +
                                 data + "\r\n0\r\n\r\n"));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(http.GetBody("h", "/c"), data);
}

TEST_F(HttpTest, LowerCaseContentLengthIsReadAsChunked) {
  // Only "Content-Length" is matched as written. The lowercase header is ignored and the body is
  // parsed as chunks: "3" followed by abc, then the zero chunk.
  ScriptedTcpServer server(kServer, kPort,
                           Reply("HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(http.GetBody("h", "/c"), "abc");
}

TEST_F(HttpTest, ContentLengthZeroThenCloseFails) {
  // A zero length followed by a close is reported as a failure, not as an empty body.
  ScriptedTcpServer server(kServer, kPort, Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(FailureText([&] { http.GetBody("h", "/z"); }), "Server can't send data");
}

TEST_F(HttpTest, OtherStatusesGiveAnEmptyBody) {
  for (const char* status : {"204 No Content", "301 Moved", "404 Not Found", "500 Oops"}) {
    ScriptedTcpServer server(
        kServer, kPort,
        Reply(std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 4\r\n\r\nbody"));
    CTCPHttp http(kServer, kPort);
    EXPECT_EQ(http.GetBody("h", "/s"), "") << status;
  }
}

TEST_F(HttpTest, HeaderBeyond4096BytesIsCutAndTheRestReadAsBody) {
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nX-Fill: ";
  // The padding brings the reply to exactly 4096 bytes, so "tail!!" begins at byte 4096. It lies
  // past the header limit and becomes the six-byte body set by Content-Length 6.
  reply += std::string(4096 - reply.size(), 'f');
  reply += "tail!!\r\n\r\n";
  ScriptedTcpServer server(kServer, kPort, Reply(reply));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(http.GetBody("h", "/big"), "tail!!");
}

TEST_F(HttpTest, CloseRightAfterTheZeroSizeLineFails) {
  // The server closes after the zero-size line and sends no closing CRLF, so GetBody reports a
  // failed read from the server.
  ScriptedTcpServer server(kServer, kPort, Reply("HTTP/1.1 200 OK\r\n\r\n0\r\n"));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(FailureText([&] { http.GetBody("h", "/c"); }), "Server can't send data");
}

TEST_F(HttpTest, SizeLineWithoutLineEndFails) {
  // An eleven-character size line fails with a stream error, which is different from the close
  // error in the test above.
  ScriptedTcpServer server(kServer, kPort, Reply("HTTP/1.1 200 OK\r\n\r\n00000000001\r\n"));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(FailureText([&] { http.GetBody("h", "/c"); }), "Read body stream error");
}

TEST_F(HttpTest, HugeContentLengthFailsWithoutAllocating) {
  ScriptedTcpServer server(kServer, kPort,
                           Reply("HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n\r\nhello"));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(FailureText([&] { http.GetBody("h", "/huge"); }), "Read body stream error");
}

TEST_F(HttpTest, SlowPeerSendingByteByByte) {
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer&) {
    ReadHttpRequest(s);
    // Each byte is sent alone with 2 ms between bytes. The 2000 ms receive timeout covers every
    // single wait, so the reply must be put together across many reads.
    for (char c : std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc")) {
      SendText(s, std::string(1, c));
      ::Sleep(2);
    }
  });
  CTCPHttp http(kServer, kPort);
  http.SetReceiveTimeout(2000);
  EXPECT_EQ(http.GetBody("h", "/slow"), "abc");
}

TEST_F(HttpTest, SilentPeerTimesOutWithTheReceiveTimeout) {
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer& self) {
    ReadHttpRequest(s);
    // WaitForStop keeps the connection open and silent for up to 10 s, so the 300 ms receive
    // timeout ends the read first.
    self.WaitForStop(10000);
  });
  CTCPHttp http(kServer, kPort);
  http.SetReceiveTimeout(300);  // stored now, applied to the socket after the connect
  EXPECT_EQ(FailureText([&] { http.GetBody("h", "/silent"); }), "socket recv failed");
}

TEST_F(HttpTest, PeerClosingWithoutAReplyFails) {
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer&) { ReadHttpRequest(s); });
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(FailureText([&] { http.Get("h", "/x"); }), "Server can't send data");
}

TEST_F(HttpTest, EachRequestOpensANewConnection) {
  ScriptedTcpServer server(kServer, kPort, Reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  CTCPHttp http(kServer, kPort);
  EXPECT_EQ(http.GetBody("h", "/1"), "ok");
  // The second GetBody must open its own connection, giving the server a count of two.
  EXPECT_TRUE(http.is_open());  // left open until the next request or the destructor
  EXPECT_EQ(http.GetBody("h", "/2"), "ok");
  server.Stop();
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(HttpTest, RefusedConnectionFailsAfterTheRotation) {
  CTCPHttp http("127.44.0.29", kPort);  // nothing listens there
  // Nothing listens on this address. One connect failure is counted, and no logger event is
  // written.
  EXPECT_EQ(FailureText([&] { http.GetBody("h", "/x"); }), "Connect failed");
  EXPECT_EQ(http.connect_failures(), 1);
  EXPECT_TRUE(logger_.events().empty());
}

TEST_F(HttpTest, PostFormSendsHeaderAndBodyAndReadsTheBodyWhateverTheStatus) {
  ScriptedTcpServer server(kServer, kPort,
                           Reply("HTTP/1.1 500 Error\r\nContent-Length: 8\r\n\r\n{\"c\":-1}"));
  CTCPHttp http(kServer, kPort);
  FormData form;
  // The fields are added as b then a, yet the expected body lists a first, so the fields are sent
  // sorted by name. The UTF-8 bytes pass through unchanged.
  form.AddField("b", "2");
  form.AddField("a", "\xe4\xb8\xad");
  EXPECT_EQ(http.PostForm("conv.example", "/report", form), "{\"c\":-1}");
  server.Stop();
  const std::string d = kFormDelimiter;
  const std::string body = d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n\xe4\xb8\xad\r\n" +
                           d + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n" + d +
                           "--\r\n";
  EXPECT_EQ(server.records()[0],
            "POST /report HTTP/1.1\r\nHost: conv.example\r\n"
            "Content-Type: multipart/form-data; boundary=---------------------------7da1f4c300560\r\n"
            "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

TEST_F(HttpTest, PostFormChunkedReply) {
  // There is no Content-Length or Transfer-Encoding header, so the reply is read as chunks and
  // gives "ok".
  ScriptedTcpServer server(kServer, kPort, Reply("HTTP/1.1 200 OK\r\n\r\n2\r\nok\r\n0\r\n\r\n"));
  CTCPHttp http(kServer, kPort);
  FormData form;
  form.AddField("k", "v");
  EXPECT_EQ(http.PostForm("h", "/f", form), "ok");
}

TEST_F(HttpTest, TimeoutsAreStoredAndAppliedToAnOpenSocket) {
  ScriptedTcpServer server(kServer, kPort, [](SOCKET s, ScriptedTcpServer& self) {
    ReadHttpRequest(s);
    SendText(s, "HTTP/1.1 200 OK\r\n\r\n");
    self.WaitForStop(10000);
  });
  CTCPHttp http(kServer, kPort);
  // Get reads only the header. The server then stays silent, and the receive timeout set
  // afterwards takes effect on the socket that is already open, so ReadChunkedBody fails.
  const ReplyHeader reply = http.Get("h", "/t");  // no time-out yet
  EXPECT_EQ(reply.status, "200");
  http.SetReceiveTimeout(200);  // applied at once to the open socket
  EXPECT_EQ(FailureText([&] { http.ReadChunkedBody(); }), "socket recv failed");
}

TEST_F(HttpTest, SendOnAClosedClientFails) {
  CTCPClient client;
  EXPECT_EQ(FailureText([&] { client.SendAll("x"); }), "socket send failed");
  // Sending an empty string on a client that was never opened raises no failure.
  EXPECT_EQ(FailureText([&] { client.SendAll(""); }), "");
}

}  // namespace
}  // namespace tavrin
