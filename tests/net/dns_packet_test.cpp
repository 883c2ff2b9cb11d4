/*
 * Tests the DNS packet helpers: building a query, encoding names as labels, reading addresses from
 * a reply, matching a reply to its query, and parsing and formatting dotted IPv4 addresses.
 * Replies come from DnsReplyBuilder, which writes a header, the question and answer records whose
 * owner names point back to the question name at offset 12. Several tests then edit bytes to make
 * cut, looping or out-of-range replies. Addresses are compared as four bytes in network order
 * through Address.
 */
#include "net/dns_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/net/dns_reply_builder.h"

namespace tavrin {
namespace {

using testing::DnsReplyBuilder;

// ReadDnsReply is given the length of the labels EncodeDnsName makes for the asked name, the same
// bytes the builder copies into the question.
std::vector<uint32_t> Read(const std::string& reply, const std::string& name) {
  return ReadDnsReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(),
                      EncodeDnsName(name).size());
}

// Copying the bytes keeps their order, so `a` is the first byte in memory as in a packet, whatever
// the host byte order.
uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// 12 header bytes, 01 61 02 62 63 00, then 00 01 00 01: 22 bytes (17 + 5 name bytes).
TEST(DnsQuery, PacketForABcIsHeaderNameTypeAndClass) {
  // The identifier goes low byte first (34 12), the flags 01 00 ask for recursion, and the
  // question count is one.
  const std::string packet = BuildDnsQuery("a.bc", 0x1234);
  const std::string expected("\x34\x12\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                             "\x01" "a" "\x02" "bc" "\x00"
                             "\x00\x01\x00\x01",
                             22);
  EXPECT_EQ(packet, expected);
}

TEST(DnsQuery, NameEncoding) {
  EXPECT_EQ(EncodeDnsName("a.bc"), std::string("\x01" "a" "\x02" "bc"));
  EXPECT_EQ(EncodeDnsName("a..b"), std::string("\x01" "a"));  // an empty part ends the name
  EXPECT_EQ(EncodeDnsName(".a"), "");
  EXPECT_EQ(EncodeDnsName("a."), std::string("\x01" "a"));
  EXPECT_EQ(EncodeDnsName(""), "");
  EXPECT_EQ(EncodeDnsName("127.20.0.1"), std::string("\x03" "127" "\x02" "20" "\x01" "0" "\x01" "1"));
  EXPECT_EQ(EncodeDnsName(std::string(256, 'x')), "");  // the length byte wraps to 0
  // The 17 fixed bytes are the 12-byte header, the closing zero and 4 of type and class; "a..b"
  // adds its 2 name bytes.
  EXPECT_EQ(BuildDnsQuery("a..b", 1).size(), 17u + 2u);
}

TEST(DnsReply, AddressRecordsInOrder) {
  DnsReplyBuilder reply("host.example");
  reply.Address(Address(127, 0, 0, 1)).Address(Address(127, 0, 0, 2));
  EXPECT_EQ(Read(reply.bytes(), "host.example"),
            (std::vector<uint32_t>{Address(127, 0, 0, 1), Address(127, 0, 0, 2)}));
}

TEST(DnsReply, TwentyFiveAnswersYieldTwenty) {
  DnsReplyBuilder reply("many.example");
  for (int i = 0; i < 25; ++i)
    reply.Address(Address(127, 30, 0, static_cast<uint8_t>(i)));
  const std::vector<uint32_t> addresses = Read(reply.bytes(), "many.example");
  // Twenty are kept, in order, so the last kept is the twentieth answer.
  ASSERT_EQ(addresses.size(), kMaxDnsAddresses);
  EXPECT_EQ(addresses[19], Address(127, 30, 0, 19));
}

TEST(DnsReply, CnameThenAddress) {
  DnsReplyBuilder reply("alias.example");
  reply.Cname("real.example").Address(Address(127, 1, 2, 3));
  EXPECT_EQ(Read(reply.bytes(), "alias.example"), std::vector<uint32_t>{Address(127, 1, 2, 3)});
}

TEST(DnsReply, CnameWithCompressedDataThenAddress) {
  DnsReplyBuilder reply("alias.example");
  // Offset 12 is the question name, so the CNAME data is only a pointer the reader must step over.
  reply.CnamePointer(12).Address(Address(127, 4, 5, 6));
  EXPECT_EQ(Read(reply.bytes(), "alias.example"), std::vector<uint32_t>{Address(127, 4, 5, 6)});
}

TEST(DnsReply, NoAnswers) {
  DnsReplyBuilder reply("none.example");
  reply.SetRcode(3);
  EXPECT_TRUE(Read(reply.bytes(), "none.example").empty());
}

TEST(DnsReply, OwnerNameWithoutCompression) {
  DnsReplyBuilder reply("x.example");
  // Owner names are written out as labels instead of a pointer, which the reader must skip to
  // reach each record's fixed part.
  reply.set_owner_compressed(false);
  reply.Address(Address(127, 9, 9, 9)).Address(Address(127, 9, 9, 8));
  EXPECT_EQ(Read(reply.bytes(), "x.example").size(), 2u);
}

TEST(DnsReply, OtherRecordTypesAreReadAsNames) {
  DnsReplyBuilder reply("t.example");
  // A type 16 record whose data happens to be a valid name comes before the address and does not
  // stop the reading.
  reply.Record(16, std::string("\x03" "abc" "\x00", 5)).Address(Address(127, 7, 7, 7));
  EXPECT_EQ(Read(reply.bytes(), "t.example"), std::vector<uint32_t>{Address(127, 7, 7, 7)});
}

TEST(DnsReply, TruncatedRepliesKeepWhatWasRead) {
  DnsReplyBuilder reply("cut.example");
  reply.Address(Address(127, 0, 0, 1)).Address(Address(127, 0, 0, 2));
  const std::string whole = reply.bytes();
  const size_t second_record = whole.size() - 16;  // compressed owner, fixed part, 4 bytes
  for (size_t size = 0; size < whole.size(); ++size) {
    // A cut anywhere before the second record starts yields nothing, even inside the first one;
    // from there on the first address is kept.
    const size_t expected = size < second_record ? 0 : 1;
    EXPECT_EQ(Read(whole.substr(0, size), "cut.example").size(), expected) << size;
  }
  EXPECT_EQ(Read(whole, "cut.example").size(), 2u);
}

TEST(DnsReply, AnswerCountBeyondTheRecordsStopsAtTheEnd) {
  DnsReplyBuilder reply("c.example");
  reply.Address(Address(127, 0, 0, 1));
  // The header claims 9 answers but one record follows; the reader stops at the end of the bytes.
  reply.SetAnswerCount(9);
  EXPECT_EQ(Read(reply.bytes(), "c.example").size(), 1u);
}

TEST(DnsReply, PointerToItselfEndsTheReading) {
  DnsReplyBuilder reply("loop.example");
  reply.Address(Address(127, 0, 0, 1));
  std::string bytes = reply.bytes();
  // A second answer whose owner name is a pointer to its own position.
  const size_t at = bytes.size();
  bytes.push_back(static_cast<char>(0xC0 | (at >> 8)));
  bytes.push_back(static_cast<char>(at & 0xff));
  // Type A, class IN, TTL 16, data length 4, then 127.0.0.2.
  bytes += std::string("\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\x7f\x00\x00\x02", 14);
  // Byte 7 is the low byte of the answer count, raised to 2 to take in the appended record.
  bytes[7] = 2;
  EXPECT_EQ(Read(bytes, "loop.example"), std::vector<uint32_t>{Address(127, 0, 0, 1)});
}

TEST(DnsReply, PointersThatLoopForwardEndTheReading) {
  DnsReplyBuilder reply("fw.example");
  std::string bytes = reply.bytes();
  // Owner name: a pointer forward to a label that is followed by a pointer back to it.
  const size_t at = bytes.size();
  // The target lies just past this record: 2 pointer bytes, 10 fixed bytes and 4 of data.
  const size_t target = at + 2 + 10 + 4;
  bytes.push_back(static_cast<char>(0xC0 | (target >> 8)));
  bytes.push_back(static_cast<char>(target & 0xff));
  bytes += std::string("\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\x7f\x00\x00\x03", 14);
  bytes += std::string("\x01" "a", 2);
  // The label at the target is followed by a pointer back to the target, so the name never ends.
  bytes.push_back(static_cast<char>(0xC0 | (target >> 8)));
  bytes.push_back(static_cast<char>(target & 0xff));
  bytes[7] = 1;
  EXPECT_TRUE(Read(bytes, "fw.example").empty());
}

TEST(DnsReply, PointerBeyondTheDatagramEndsTheReading) {
  DnsReplyBuilder reply("far.example");
  reply.Address(Address(127, 0, 0, 1));
  std::string bytes = reply.bytes();
  // An owner pointer with every offset bit set, 0x3FFF, past the datagram's end, then a complete A
  // record.
  bytes += std::string("\xff\xff\x00\x01\x00\x01\x00\x00\x00\x10\x00\x04\x7f\x00\x00\x02", 16);
  bytes[7] = 2;
  EXPECT_EQ(Read(bytes, "far.example").size(), 1u);
}

TEST(DnsReply, AddressRecordWithShortDataEndsTheReading) {
  DnsReplyBuilder reply("s.example");
  // A 2-byte A record ends the reading, and the good address after it is lost too.
  reply.Record(1, std::string("\x7f\x00", 2)).Address(Address(127, 0, 0, 9));
  EXPECT_TRUE(Read(reply.bytes(), "s.example").empty());
}

TEST(DnsReply, AddressRecordDataLongerThanFourBytesIsSkippedByItsLength) {
  DnsReplyBuilder reply("l.example");
  reply.Record(1, std::string("\x7f\x00\x00\x05\xee\xee", 6)).Address(Address(127, 0, 0, 6));
  EXPECT_EQ(Read(reply.bytes(), "l.example"),
            (std::vector<uint32_t>{Address(127, 0, 0, 5), Address(127, 0, 0, 6)}));
}

TEST(DnsReply, ShortOrEmptyReply) {
  EXPECT_TRUE(Read("", "x").empty());
  // Eight bytes do not hold the 12-byte header, even though they claim five answers.
  EXPECT_TRUE(Read(std::string("\x00\x00\x81\x80\x00\x01\x00\x05", 8), "x").empty());
}

// A reply counts only when it answers the query sent: its identifier, the reply flag, one
// question, and that question's name (any ASCII case), type and class.
TEST(DnsReplyMatchesQuery, IdentifierFlagAndQuestionMustMatch) {
  const std::string query = BuildDnsQuery("gw.tavrin.test", 0x1234);
  const std::string good =
      DnsReplyBuilder("gw.tavrin.test", 0x1234).Address(Address(127, 20, 0, 1)).bytes();
  // Changes one byte of the good reply; its question comes from the same name, so offsets counted
  // from the query's end land on the reply's type and class.
  auto with = [&](size_t at, char byte) {
    std::string changed = good;
    changed[at] = byte;
    return changed;
  };
  // Byte 2 set to 0x01 clears the reply flag, byte 5 is the low byte of the question count, and
  // size-3 and size-1 are the low bytes of type and class, set to 28 and 3.
  struct Case {
    const char* what;
    std::string reply;
    bool matches;
  } cases[] = {
      {"the answer", good, true},
      {"name in other case",
       DnsReplyBuilder("GW.Tavrin.TEST", 0x1234).Address(Address(127, 20, 0, 1)).bytes(), true},
      {"no answers, still the reply", DnsReplyBuilder("gw.tavrin.test", 0x1234).bytes(), true},
      {"other identifier",
       DnsReplyBuilder("gw.tavrin.test", 0x1235).Address(Address(127, 20, 0, 1)).bytes(), false},
      {"identifier bytes swapped",
       DnsReplyBuilder("gw.tavrin.test", 0x3412).Address(Address(127, 20, 0, 1)).bytes(), false},
      {"other name",
       DnsReplyBuilder("gx.tavrin.test", 0x1234).Address(Address(127, 20, 0, 1)).bytes(), false},
      {"longer name",
       DnsReplyBuilder("gw.tavrin.test.evil", 0x1234).Address(Address(127, 6, 6, 6)).bytes(),
       false},
      {"a query, not a reply", with(2, 0x01), false},
      {"two questions", with(5, 2), false},
      {"no question", with(5, 0), false},
      {"type AAAA", with(static_cast<size_t>(query.size() - 3), 28), false},
      {"class CH", with(static_cast<size_t>(query.size() - 1), 3), false},
      {"cut inside the question", good.substr(0, query.size() - 1), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DnsReplyMatchesQuery(reinterpret_cast<const uint8_t*>(c.reply.data()),
                                   c.reply.size(), query),
              c.matches)
        << c.what;
  }
  EXPECT_FALSE(DnsReplyMatchesQuery(nullptr, 0, query));
}

TEST(DottedAddress, ParseRules) {
  uint8_t bytes[4];
  EXPECT_TRUE(ParseDottedAddress("10.0.0.1", bytes));
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[3], 1);
  // Leading zeros are read as decimal, not octal.
  EXPECT_TRUE(ParseDottedAddress("010.0.0.1", bytes));
  EXPECT_EQ(bytes[0], 10);
  EXPECT_TRUE(ParseDottedAddress("255.255.255.255", bytes));
  EXPECT_TRUE(ParseDottedAddress("0000000127.0.0.001", bytes));
  EXPECT_EQ(bytes[0], 127);
  // Rejected: too few or too many parts, empty parts, surrounding spaces, signs, letters, parts
  // over 255 and numbers too long to fit.
  for (const char* bad : {"1.2.3", "1.2.3.4.", "1.2.3.256", " 1.2.3.4", "1.2.3.4 ", "1..2.3",
                          "1.2.3.4.5", "", "a.b.c.d", "1.2.3.-4", "1.2.3.99999999999", ".1.2.3"}) {
    EXPECT_FALSE(ParseDottedAddress(bad, bytes)) << bad;
  }
}

TEST(DottedAddress, Format) {
  // 16 bytes hold the longest form, 15 characters and the terminating zero.
  char buffer[16];
  EXPECT_STREQ(FormatDottedAddress(Address(127, 20, 0, 53), buffer, sizeof(buffer)),
               "127.20.0.53");
  EXPECT_STREQ(FormatDottedAddress(Address(255, 255, 255, 255), buffer, sizeof(buffer)),
               "255.255.255.255");
  EXPECT_STREQ(FormatDottedAddress(Address(0, 0, 0, 0), buffer, sizeof(buffer)), "0.0.0.0");
  char small[15];
  // Below 16 bytes the result is nullptr, even for an address that would fit.
  EXPECT_EQ(FormatDottedAddress(Address(1, 2, 3, 4), small, sizeof(small)), nullptr);
}

}  // namespace
}  // namespace tavrin
