/*
 * Checks the request texts byte for byte and the multipart body that FormData streams part by
 * part. The HEAD, GET and POST builders are compared with exact literals, so any change of spacing
 * or header order fails. The form tests pull every part through Rewind and NextPart and check that
 * the joined bytes match BodyLength. The tunnel tests cover the CONNECT line and which proxy reply
 * heads count as accepted.
 */
#include "net/http_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tavrin {
namespace {

// Rewinds first so the join always starts at the first part; NextPart returns false after the last
// part, which carries the closing line.
std::string AllParts(FormData& form) {
  std::string body;
  std::string part;
  form.Rewind();
  while (form.NextPart(&part))
    body += part;
  return body;
}

TEST(RequestText, HeadIsByteExact) {
  // HEAD writes its headers with no space after the colon, unlike GET and POST below, and the
  // exact comparison pins that difference.
  EXPECT_EQ(BuildHeadRequest("h.example", "/a/b?x=1"),
            "HEAD /a/b?x=1 HTTP/1.1\r\n"
            "Host:h.example\r\n"
            "Accept:*/*\r\n"
            "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n"
            "Connection:close\r\n"
            "\r\n");
}

TEST(RequestText, GetIsByteExact) {
  EXPECT_EQ(BuildGetRequest("127.20.0.1", "/applicationService/x"),
            "GET /applicationService/x HTTP/1.1\r\nHost: 127.20.0.1\r\nConnection: close\r\n\r\n");
}

// An empty host drops the Host line from all three builders rather than writing an empty one.
TEST(RequestText, EmptyHostLeavesOutTheHostLine) {
  EXPECT_EQ(BuildGetRequest("", "/p"), "GET /p HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(BuildHeadRequest("", "/p").find("Host"), std::string::npos);
  EXPECT_EQ(BuildPostFormHeader("", "/p", 1).find("Host"), std::string::npos);
}

TEST(RequestText, PostHeaderIsByteExact) {
  EXPECT_EQ(BuildPostFormHeader("c.example", "/conv", 123),
            "POST /conv HTTP/1.1\r\n"
            "Host: c.example\r\n"
            "Content-Type: multipart/form-data; boundary=---------------------------7da1f4c300560\r\n"
            "Content-Length: 123\r\n"
            "Connection: close\r\n\r\n");
}

TEST(FormData, DelimiterAndBoundaryLengths) {
  // The delimiter is the boundary with two leading characters added: 40 + 2 = 42.
  EXPECT_EQ(std::strlen(kFormDelimiter), 42u);
  EXPECT_EQ(std::strlen(kFormBoundary), 40u);
  EXPECT_EQ(std::string(kFormDelimiter).substr(2), kFormBoundary);
}

TEST(FormData, FieldsGoInNameOrderAndTheBodyLengthIsExact) {
  FormData form;
  form.AddField("b", "2");
  form.AddField("a", "1");
  const std::string d = kFormDelimiter;
  // Fields added as b then a come out as a then b, and the closing line is the delimiter followed
  // by --\r\n.
  const std::string expected = d + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" +
                               d + "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n" +
                               d + "--\r\n";
  EXPECT_EQ(AllParts(form), expected);
  EXPECT_EQ(form.BodyLength(), static_cast<int64_t>(expected.size()));
}

TEST(FormData, AddingANameAgainReplacesItsValue) {
  FormData form;
  form.AddField("b", "2");
  form.AddField("a", "1");
  // A repeated name replaces its value in place, so the count stays 2 and BodyLength follows the
  // new value.
  form.AddField("a", "9");
  EXPECT_EQ(form.size(), 2u);
  const std::string body = AllParts(form);
  EXPECT_NE(body.find("name=\"a\"\r\n\r\n9\r\n"), std::string::npos);
  EXPECT_EQ(body.find("name=\"a\"\r\n\r\n1\r\n"), std::string::npos);
  EXPECT_EQ(form.BodyLength(), static_cast<int64_t>(body.size()));
}

TEST(FormData, NamesOrderedByBytesAndLastPartCarriesTheClosingLine) {
  FormData form;
  form.AddField("a", "x");
  form.AddField("B", "y");
  form.AddField("\xe4\xb8\xad", "z");
  form.Rewind();
  std::string part;
  ASSERT_TRUE(form.NextPart(&part));
  EXPECT_NE(part.find("name=\"B\""), std::string::npos);
  ASSERT_TRUE(form.NextPart(&part));
  EXPECT_NE(part.find("name=\"a\""), std::string::npos);
  ASSERT_TRUE(form.NextPart(&part));
  // 48 = 2 for the \r\n ending the value, 42 for the delimiter and 4 for --\r\n.
  EXPECT_EQ(part.substr(part.size() - 48), std::string("\r\n") + kFormDelimiter + "--\r\n");
  EXPECT_FALSE(form.NextPart(&part));
  // Rewind restarts the walk after it has run out.
  form.Rewind();
  ASSERT_TRUE(form.NextPart(&part));
  EXPECT_NE(part.find("name=\"B\""), std::string::npos);
}

TEST(FormData, EmptyFormLengthIsTheClosingLine) {
  FormData form;
  // With no fields only the closing line remains: 42 + 4 = 46.
  EXPECT_EQ(form.BodyLength(), 46);
}

TEST(TunnelRequest, FormatsHostAndPort) {
  EXPECT_EQ(BuildConnectRequest("127.20.0.3", 80), "CONNECT 127.20.0.3:80 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(BuildConnectRequest("h", 65535), "CONNECT h:65535 HTTP/1.1\r\n\r\n");
  // A host of 2000 characters is cut, so the whole request comes to 1023 characters.
  EXPECT_EQ(BuildConnectRequest(std::string(2000, 'h'), 1).size(), 1023u);
}

TEST(TunnelReply, AcceptsOnly200) {
  struct Case {
    std::string reply;
    bool accepted;
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", true},
      {"HTTP/1.0 200 OK\r\n\r\n", true},
      {"HTTP/1.1 200", true},  // 12 characters
      {"HTTP/1.1 200 ", true},
      {"HTTP/1.1 20", false},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
      {"HTTP/1.1 2000 odd\r\n", true},  // only 3 characters are read
      {"HTTP/1.1  20 odd\r\n", false},
      {std::string("HTTP/1.1\0 200 OK\r\n", 18), false},  // the text ends at the zero byte
      {"garbage", false},
      {"", false},
  };
  // A reply needs at least 12 characters, and only the three after the version and space are
  // compared with 200. That is why 2000 passes and a double space fails.
  for (const Case& c : cases)
    EXPECT_EQ(IsTunnelAccepted(c.reply.data(), c.reply.size()), c.accepted) << c.reply;
}

}  // namespace
}  // namespace tavrin
