/*
 * Checks EventSequenceNumber against hand-worked values: the seconds modulo 10,000,000, times 100,
 * plus the counter modulo 100. For example, 1712345678 with counter 7 gives 2345678 × 100 + 7 =
 * 234567807.
 */
#include "telemetry/event_sequence.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(EventSequence, SecondsModuloTenMillionTimesHundredPlusCounter) {
  EXPECT_EQ(EventSequenceNumber(1712345678, 0), 234567800);
  EXPECT_EQ(EventSequenceNumber(1712345678, 7), 234567807);
  EXPECT_EQ(EventSequenceNumber(1710000000, 0), 0);
  EXPECT_EQ(EventSequenceNumber(1719999999, 99), 999999999);
  // Beyond 2038 the 64-bit seconds still fold into range.
  EXPECT_EQ(EventSequenceNumber(4102444800LL, 1), 244480001);
}

TEST(EventSequence, EventsInOneSecondDifferByTheCounterStep) {
  EXPECT_EQ(EventSequenceNumber(1712345678, 42) - EventSequenceNumber(1712345678, 41), 1);
}

TEST(EventSequence, TheHundredAndFirstEventWrapsToTheFirstOnesCounterPart) {
  EXPECT_EQ(EventSequenceNumber(1712345678, 100), EventSequenceNumber(1712345678, 0));
  // 0xFFFFFFFF is 4294967295, which leaves 95 when divided by 100, so it lands on the same number
  // as counter 95.
  EXPECT_EQ(EventSequenceNumber(1712345678, 0xFFFFFFFFu), EventSequenceNumber(1712345678, 95));
}

}  // namespace
}  // namespace tavrin
