// The page rules that need no platform: size texts, the progress percentages and status line,
// the addresses the final download reminder may open and the agreement address.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pages/progress_rules.h"
#include "pages/size_text.h"

namespace tavrin {
namespace {

// One binary step between units; the cases are built from powers of it so that each boundary falls
// exactly on 1024, 1024², 1024³ or 1024⁴ bytes.
constexpr double kKiB = 1024.0;

TEST(SizeText, PicksTheLargestUnitTheCountExceeds) {
  const struct {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0.0 B"},
      {1, "1.0 B"},
      {1024, "1024.0 B"},  // a unit holds values up to and including 1024 of it
      {1025, "1.0 KB"},
      {1536, "1.5 KB"},
      {kKiB * kKiB, "1024.0 KB"},
      {kKiB * kKiB + 1, "1.0 MB"},
      {300 * kKiB * kKiB, "300.0 MB"},
      {kKiB * kKiB * kKiB, "1024.0 MB"},
      {5 * kKiB * kKiB * kKiB, "5.0 GB"},
      {kKiB * kKiB * kKiB * kKiB, "1024.0 GB"},
      {2 * kKiB * kKiB * kKiB * kKiB, "2.0 TB"},
      {5000 * kKiB * kKiB * kKiB * kKiB, "5000.0 TB"},  // no unit above TB
      {64.0 * kKiB * kKiB - 3 * kKiB, "64.0 MB"},
  };
  // The byte count is streamed with a failure, so a wrong case names its input.
  for (const auto& c : cases)
    EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// 1e300 / 1024⁴ is about 9.09e287, and printed in full it would run to almost 290 digits. The text
// must stop at 31 characters, and the leading digits must still be right.
TEST(SizeText, StaysWithinItsBufferForHugeCounts) {
  const std::string text = SizeText(1e300);
  EXPECT_LE(text.size(), 31u);
  EXPECT_EQ(text.substr(0, 4), "9094") << text;  // 1e300 / 1024^4, cut at 31 characters
}

// The shown value is download × 80 / 100, cut to a whole number: 1 gives 0, 2 gives 160 / 100 = 1,
// and 99 gives 79. Inputs below 0 or above 100 are expected at the ends, 0 and 80.
TEST(ProgressPercent, DownloadFillsZeroToEighty) {
  const struct {
    int32_t download;
    uint32_t shown;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {50, 40}, {99, 79}, {100, 80}, {-5, 0}, {250, 80}};
  for (const auto& c : cases)
    EXPECT_EQ(DownloadPhasePercent(c.download), c.shown) << c.download;
}

// The shown value is 80 plus the whole seconds elapsed, and it stops at 99. For example, 4999 ms
// gives 80 + 4 = 84, and 19000 ms already reaches 99. The largest 32-bit count also gives 99 and
// does not overflow.
TEST(ProgressPercent, InstallerAddsWholeSecondsUpToNinetyNine) {
  const struct {
    uint32_t elapsed_ms;
    uint32_t shown;
  } cases[] = {{0, 80},     {999, 80},   {1000, 81},  {4999, 84},   {5000, 85},
               {19000, 99}, {19999, 99}, {20000, 99}, {600000, 99}, {0xFFFFFFFFu, 99}};
  for (const auto& c : cases)
    EXPECT_EQ(InstallPhasePercent(c.elapsed_ms), c.shown) << c.elapsed_ms;
}

// now is 0xFFFFF000 + 5000, which wraps to 904. The unsigned difference now − start is still 5000
// modulo 2³², so the result is 80 + 5 = 85.
TEST(ProgressPercent, ElapsedTimeSurvivesTheTimerWrapping) {
  const uint32_t start = 0xFFFFF000u;  // 4096 ms before the 32-bit timer wraps
  const uint32_t now = start + 5000;   // wraps to a small value
  ASSERT_LT(now, start);
  EXPECT_EQ(InstallPhasePercent(now - start), 85u);
}

TEST(ProgressPercent, StatusLineCarriesThePercentage) {
  EXPECT_EQ(ProgressStatusText(0), L"正在安装，请不要关闭：0%");
  EXPECT_EQ(ProgressStatusText(40), L"正在安装，请不要关闭：40%");
  EXPECT_EQ(ProgressStatusText(99), L"正在安装，请不要关闭：99%");
}

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithAHostAreOpened) {
  const struct {
    std::string address;
    bool accepted;
  } cases[] = {
      {"http://127.20.0.3/install.exe", true},
      {"https://127.20.0.3/application/soft_package/pc/52806034/software/64bit/install.exe", true},
      {"HTTPS://cdn.example/x", true},
      {"http://h", true},
      {"", false},
      {"http://", false},
      {"https:///path", false},
      {"ftp://127.20.0.3/install.exe", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"http://host/a b", false},
      {"http://host/\"x", false},
      {"http://host/\x01", false},
      {" http://host/", false},
      {"http://host/" + std::string(2048, 'a'), false},
      {"http://host/" + std::string(2048 - 12, 'a'), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsWebAddress(c.address), c.accepted) << c.address.substr(0, 80);
}

TEST(AgreementAddress, CarriesTheMachineIdentifier) {
  EXPECT_EQ(AgreementAddress("127.20.0.7", "abc123"),
            "https://127.20.0.7/soft-b30-user-agreement?_mid=abc123");
  EXPECT_EQ(AgreementAddress("127.20.0.7", ""), "https://127.20.0.7/soft-b30-user-agreement?_mid=");
}

}  // namespace
}  // namespace tavrin
