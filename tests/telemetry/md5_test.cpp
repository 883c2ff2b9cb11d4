/*
 * Checks the Md5 class and its helpers against the RFC 1321 suite, against one-shot hashing when
 * input arrives in pieces, and, outside Windows, against the system md5sum over a large file.
 * DigestOf is the reference path used throughout: one Update, Final into 16 bytes, then
 * DigestToHex.
 */
#include "telemetry/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace tavrin {
namespace {

std::string DigestOf(const std::string& text) {
  Md5 md5;
  md5.Update(text.data(), text.size());
  uint8_t digest[16];
  md5.Final(digest);
  return DigestToHex(digest);
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, MatchesTheRfc1321Suite) {
  const struct {
    const char* input;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DigestOf(c.input), c.digest) << '"' << c.input << '"';
    // Md5Hex is skipped for the empty input because it returns an empty text there rather than the
    // suite's digest.
    if (*c.input) {
      EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';
    }
  }
}

TEST(Md5, EmptyInputGivesAnEmptyTextNotTheDigestOfNothing) {
  EXPECT_EQ(Md5Hex(std::string()), "");
  EXPECT_EQ(Md5Hex(nullptr, 0), "");
}

// Padding crosses a block boundary at 56 bytes; pieces of every size must give one digest.
TEST(Md5, PiecewiseUpdatesEqualOneShot) {
  // A fixed seed gives the same data on every run, so a failing length and piece size can be
  // reproduced.
  std::mt19937 random(7);
  std::string data(70000, '\0');
  for (char& c : data)
    c = static_cast<char>(random());
  // The lengths sit where padding changes. At 56 bytes the first block has no room left for the
  // 8-byte length, so 55 pads within one block while 56 needs a second. 63, 64 and 65 cross a
  // block end, and 119 and 120 repeat the padding edge in the second block.
  for (size_t length : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 4096u, 70000u}) {
    const std::string whole = DigestOf(data.substr(0, length));
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 4096u}) {
      Md5 md5;
      for (size_t at = 0; at < length; at += piece)
        md5.Update(data.data() + at, std::min(piece, length - at));
      uint8_t digest[16];
      md5.Final(digest);
      EXPECT_EQ(DigestToHex(digest), whole) << "length " << length << " piece " << piece;
    }
  }
}

#ifndef _WIN32
// A file of a few dozen megabytes, hashed in 4096-byte blocks, against the system's md5sum
// (natively; under Wine Md5HexOfFile meets a digest taken with md5sum, machine_id_test.cpp).
TEST(Md5, LargeFileMatchesMd5sum) {
  const std::string path = ::testing::TempDir() + "md5_large_test.bin";
  // 48 MiB is a whole number of 4096-byte blocks, so after it the reads take three full blocks and
  // a last one of 12345 − 3 × 4096 = 57 bytes.
  constexpr size_t kBytes = 48 * 1024 * 1024 + 12345;
  std::vector<char> block(1 << 20);
  std::mt19937 random(1321);
  Md5 md5;
  {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (size_t written = 0; written < kBytes;) {
      const size_t n = std::min(block.size(), kBytes - written);
      for (size_t i = 0; i < n; ++i)
        block[i] = static_cast<char>(random() >> 13);
      ASSERT_EQ(std::fwrite(block.data(), 1, n, file), n);
      written += n;
    }
    std::fclose(file);
  }
  {
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
      md5.Update(buffer, n);
    std::fclose(file);
  }
  uint8_t digest[16];
  md5.Final(digest);

  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  // md5sum prints the hex digest first on its line, so the first 32 characters of that line are
  // compared.
  ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
  pclose(pipe);
  std::remove(path.c_str());
  EXPECT_EQ(DigestToHex(digest), std::string(line, 32));
}
#endif

}  // namespace
}  // namespace tavrin
