/*
 * Compares Sha256Hex with fixed hex digests for inputs whose lengths sit around the padding and
 * block edges. A second test checks that flipping a single bit at a block edge or at either end
 * changes the digest.
 */
#include "core/support/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
  const struct {
    std::string input;
    const char* digest;
  } kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // The padding fits the last block (55), just does not (56), and the block edges.
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {std::string(65, 'x'), "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
      {std::string(119, 'x'), "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
      {std::string(120, 'x'), "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The padding needs one 0x80 byte and an 8-byte length, so 55 + 9 = 64 bytes fits one block, 56
  // needs a second, and 119 against 120 is the same edge one block later.
  for (const auto& c : kCases) {
    // The trace shows the input's length rather than the input, since some inputs are 1,000,000
    // bytes long.
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Sha256Hex(c.input), c.digest);
  }
}

TEST(Sha256, ABitChangedAnywhereChangesTheDigest) {
  std::string bytes(4096, '\x5a');
  const std::string original = Sha256Hex(bytes);
  // 4096 bytes make 64 full blocks: positions 0 and 63 are the first block's ends, 64 starts the
  // second, and 4095 is the last byte before the padding block.
  for (size_t at : {size_t{0}, size_t{63}, size_t{64}, size_t{4095}}) {
    std::string changed = bytes;
    changed[at] ^= 1;
    EXPECT_NE(Sha256Hex(changed), original) << at;
  }
}

}  // namespace
}  // namespace tavrin
