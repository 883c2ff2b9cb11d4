// The platform-free part of Zav.dll: record lines, destinations and the reversible transform.
#include <gtest/gtest.h>

#include "components/zav/json_lite.h"
#include "components/zav/record_json.h"
#include "components/zav/transform.h"
#include "telemetry/event_catalogue.h"

namespace zav {
namespace {

// Builds one spool line from an event record with one property of each kind and reads it back
// twice: ReadSpoolLine for the id and destination, and the catalogue's ParseRecordedRecord for the
// record. Both readers must therefore agree on the same line format.
TEST(ZavRecordJson, SpoolLineIsReadBackByTheCatalogueReader) {
  Record record;
  record.type = 6;
  record.has_event = true;
  record.event = "pSoftInstall";
  record.sequence = 234567801;
  Property p;
  p.key = "download_time";
  p.kind = Property::Kind::kInt;
  p.int_value = -7;
  record.properties.push_back(p);
  // Resetting p before each property keeps values of the previous kind out of the next one.
  p = Property();
  p.key = "is_first_install";
  p.kind = Property::Kind::kBool;
  p.bool_value = true;
  record.properties.push_back(p);
  p = Property();
  p.key = "install_type";
  // The text mixes non-ASCII characters with a quote, a backslash and a newline; all three must be
  // escaped in the line and come back unchanged.
  p.text = "安装器\"\\\n";
  record.properties.push_back(p);
  Envelope envelope;
  envelope.session = "abc";
  envelope.app_id = "52806034";
  const std::string line =
      SpoolLine("abc-1", {"127.20.0.5", 80, "/sa?project=production"}, envelope, record);
  // An unescaped newline would split the record across two spool lines.
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one line per record";

  std::string id;
  Destination destination;
  ASSERT_TRUE(ReadSpoolLine(line, &id, &destination));
  EXPECT_EQ(id, "abc-1");
  EXPECT_EQ(destination.host, "127.20.0.5");
  EXPECT_EQ(destination.port, 80);
  EXPECT_EQ(destination.path, "/sa?project=production");

  tavrin::RecordedRecord parsed;
  std::string error;
  ASSERT_TRUE(tavrin::ParseRecordedRecord(line, &parsed, &error)) << error;
  EXPECT_EQ(parsed.event, "pSoftInstall");
  EXPECT_EQ(parsed.sequence, 234567801);
  // Properties come back in the order they were added: index 0 is the int, 1 the bool, 2 the text.
  ASSERT_EQ(parsed.properties.size(), 3u);
  EXPECT_EQ(parsed.properties[0].int_value, -7);
  EXPECT_TRUE(parsed.properties[1].bool_value);
  EXPECT_EQ(parsed.properties[2].text, "安装器\"\\\n");
}

TEST(ZavRecordJson, DataFieldsKeepEveryByte) {
  Record record;
  record.type = 4;
  Field f;
  f.id = 53;
  // The explicit length 5 keeps the zero byte; together with 0xff and a cut multibyte sequence,
  // the data is not valid UTF-8, so it cannot go into the line as plain text.
  f.data = std::string("a\0\xff\xc3(", 5);
  record.fields.push_back(f);
  const std::string line = SpoolLine("s-2", {"h", 8080, "/p"}, Envelope(), record);
  tavrin::RecordedRecord parsed;
  std::string error;
  ASSERT_TRUE(tavrin::ParseRecordedRecord(line, &parsed, &error)) << error;
  ASSERT_EQ(parsed.fields.size(), 1u);
  // All five bytes must survive the round trip through the JSON line.
  EXPECT_EQ(parsed.fields[0].data, f.data);
}

TEST(ZavRecordJson, TornAndForeignLinesAreNotRecords) {
  std::string id;
  Destination destination;
  const std::string whole =
      SpoolLine("s-3", {"h", 80, "/p"}, Envelope(), Record{6, true, "e", 1, {}, {}});
  ASSERT_TRUE(ReadSpoolLine(whole, &id, &destination));
  // Only a whole line with a non-empty id, an http destination and a record that carries a type is
  // accepted. Dropping the last character, an empty object, non-JSON text, an empty id, another
  // scheme or a record without a type all fail.
  for (const std::string& bad :
       {whole.substr(0, whole.size() - 1), std::string("{}"), std::string("garbage"),
        std::string(R"({"id":"","dest":"http://h:80/p","record":{"type":6}})"),
        std::string(R"({"id":"x","dest":"ftp://h:80/p","record":{"type":6}})"),
        std::string(R"({"id":"x","dest":"http://h:80/p","record":{}})")})
    EXPECT_FALSE(ReadSpoolLine(bad, &id, &destination)) << bad;
}

// Each case gives a url, whether it is accepted and, if so, its expected parts.
TEST(ZavRecordJson, DestinationUrls) {
  const struct {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* path;
  } kCases[] = {
      {"http://127.20.0.5:80/sa?project=production", true, "127.20.0.5", 80,
       "/sa?project=production"},
      {"http://collect.tavrin.example:8080/", true, "collect.tavrin.example", 8080, "/"},
      {"http://h/p", false, "", 0, ""},
      {"http://h:0/p", false, "", 0, ""},
      {"http://h:65536/p", false, "", 0, ""},
      {"http://:80/p", false, "", 0, ""},
      {"https://h:443/p", false, "", 0, ""},
      {"http://h:80", false, "", 0, ""},
      // Anything that would break the request line or the Host header apart.
      {"http://h:80/sa HTTP/1.1\r\nX-Injected: 1", false, "", 0, ""},
      {"http://h:80/s\na", false, "", 0, ""},
      {"http://h\r\nX: y:80/sa", false, "", 0, ""},
      {"http://h:80/s a", false, "", 0, ""},
      {"http://h:80/s\ta", false, "", 0, ""},
  };
  // Refused cases: no port, port 0 or above 65535, an empty host, any scheme but http, no path,
  // and a space, tab, CR or LF in host or path.
  for (const auto& c : kCases) {
    Destination d;
    EXPECT_EQ(ParseDestinationUrl(c.url, &d), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(d.host, c.host);
      EXPECT_EQ(d.port, c.port);
      EXPECT_EQ(d.path, c.path);
      // Formatting the parsed parts must reproduce the exact input, so no part is normalised on
      // the way.
      EXPECT_EQ(DestinationUrl(d), c.url);
    }
  }
}

TEST(ZavRecordJson, Utf8AndBase64) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("安装器"));
  EXPECT_TRUE(IsValidUtf8("\xf0\x9f\x98\x80"));
  // The refused inputs cover a stray byte, a cut sequence, an overlong form, a surrogate and a
  // code point past the Unicode range.
  for (const char* bad :
       {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe5\xae"})
    EXPECT_FALSE(IsValidUtf8(bad)) << testing::PrintToString(bad);
  // Lengths 0 to 3 cover every padding case of base64's three-byte groups; the last input adds a
  // zero byte and high bytes.
  for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"),
                                   std::string("foo"), std::string("\0\xff\x10\x80", 4)}) {
    std::string back;
    ASSERT_TRUE(Base64Decode(Base64Encode(bytes), &back));
    EXPECT_EQ(back, bytes);
  }
  // Four bytes are one full group plus one byte left over, which gives two padding characters.
  EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
  std::string out;
  // A length that is not a multiple of four and a character outside the alphabet are both refused.
  EXPECT_FALSE(Base64Decode("Zm9", &out));
  EXPECT_FALSE(Base64Decode("Zm9v!A==", &out));
}

TEST(ZavJsonLite, ReadsStrictJson) {
  JsonValue value;
  ASSERT_TRUE(ParseJson(
      R"( {"a": [1, -2, 3.5e1, true, false, null], "b": {"c": "\u00e9\ud83d\ude00\n"}} )", &value));
  const JsonValue* a = value.Find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items.size(), 6u);
  // 1 is read as an integer, while 3.5e1 is not, although it equals 35: a fraction or an exponent
  // makes a non-integer number.
  EXPECT_TRUE(a->items[0].is_integer);
  EXPECT_EQ(a->items[1].integer, -2);
  EXPECT_FALSE(a->items[2].is_integer);
  EXPECT_TRUE(a->items[3].boolean);
  EXPECT_EQ(a->items[5].type, JsonValue::Type::kNull);
  EXPECT_EQ(value.Find("b")->Find("c")->text, "\xc3\xa9\xf0\x9f\x98\x80\n");
  // INT64_MIN is still an integer; one past INT64_MAX is kept only as a non-integer number.
  ASSERT_TRUE(ParseJson("-9223372036854775808", &value));
  EXPECT_TRUE(value.is_integer);
  EXPECT_EQ(value.integer, INT64_MIN);
  ASSERT_TRUE(ParseJson("9223372036854775808", &value));
  EXPECT_FALSE(value.is_integer) << "beyond 64 bits: a number, not an integer";

  // kMaxJsonDepth + 2 nested arrays, properly closed, go past the depth limit, so deeper nesting
  // is refused.
  const std::string deep(kMaxJsonDepth + 2, '[');
  // Refused: empty text, an unclosed object, a trailing or missing comma, a duplicate key, an
  // unknown escape, lone surrogates, a raw newline or invalid byte in a string, a leading zero,
  // cut numbers and literals, text after the value, and an unterminated string.
  for (const std::string& bad :
       {std::string(""), std::string("{"), std::string("{\"a\":1,}"), std::string("[1 2]"),
        std::string("{\"a\":1,\"a\":2}"), std::string("\"\\x\""), std::string("\"\\ud800\""),
        std::string("\"\\udc00\""), std::string("\"a\nb\""), std::string("\"\xff\""),
        std::string("01"), std::string("1."), std::string("-"), std::string("1e"),
        std::string("tru"), std::string("{} x"), std::string("\"\\\""),
        deep + std::string(kMaxJsonDepth + 2, ']')})
    EXPECT_FALSE(ParseJson(bad, &value)) << bad;
}

// JsonQuote output must parse back to the same text, including quotes, backslash, slash, control
// characters and DEL.
TEST(ZavJsonLite, QuotedTextsReadBack) {
  for (const std::string& text : {std::string(""), std::string("plain"), std::string("\"q\" \\ /"),
                                  std::string("\x01\x1f\x7f\t\r\n"), std::string("安装器")}) {
    JsonValue value;
    ASSERT_TRUE(ParseJson(JsonQuote(text), &value)) << JsonQuote(text);
    EXPECT_EQ(value.text, text);
  }
}

// BuildHttpData wraps a payload with a number and a version under a key and a nonce; OpenHttpData
// gives all three back only with the same key and the text unaltered.
TEST(ZavTransform, RoundTripsAndDetectsTampering) {
  const uint8_t nonce[kNonceBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string payload(1000, 'x');
  std::string text;
  ASSERT_TRUE(BuildHttpData(-5, payload, "/v1.1", "key", nonce, &text));
  OpenedData opened;
  ASSERT_TRUE(OpenHttpData(text, "key", &opened));
  EXPECT_EQ(opened.payload, payload);
  EXPECT_EQ(opened.number, -5);
  EXPECT_EQ(opened.version, "/v1.1");
  EXPECT_FALSE(OpenHttpData(text, "other key", &opened));
  // Changing one character at the start, at two inner positions or near the end makes opening
  // fail; swapping between 'A' and 'B' makes sure the character really changes.
  for (size_t at : {size_t{0}, size_t{6}, size_t{20}, text.size() - 3}) {
    std::string altered = text;
    altered[at] = altered[at] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(OpenHttpData(altered, "key", &opened)) << at;
  }
  // A 16-character prefix is too short to open.
  EXPECT_FALSE(OpenHttpData(text.substr(0, 16), "key", &opened));
  // A 256-character version is refused by the builder.
  EXPECT_FALSE(BuildHttpData(0, payload, std::string(256, 'v'), "key", nonce, &text));
  // Empty payload, version and key are accepted and round trip.
  ASSERT_TRUE(BuildHttpData(0, "", "", "", nonce, &text));
  ASSERT_TRUE(OpenHttpData(text, "", &opened));
  EXPECT_EQ(opened.payload, "");
}

}  // namespace
}  // namespace zav
