/*
 * Checks ClassifyOsVersion against a table of reported version facts, each paired with the class
 * it must map to. A first entry of false yields kOsOther whatever the numbers, and 6.2 maps to
 * kOsWindows8 or kOsWindows10 depending on its last number (6 against 10).
 */
#include "core/support/os_version.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(ClassifyOsVersion, MapsReportedVersionsToClasses) {
  struct Case {
    OsVersionFacts facts;
    int expected;
  };
  const Case cases[] = {
      {{false, 6, 1, 0, 0}, kOsOther},
      {{true, 5, 1, 3, 0}, kOsWindowsXp},
      {{true, 5, 2, 0, 0}, kOsOther},
      {{true, 6, 0, 2, 0}, kOsVista},
      {{true, 6, 1, 0, 0}, kOsWindows7},
      {{true, 6, 1, 1, 0}, kOsWindows7Sp1},
      {{true, 6, 2, 0, 6}, kOsWindows8},
      {{true, 6, 3, 0, 0}, kOsWindows8},  // kernel numbers unavailable count as 0
      {{true, 6, 2, 0, 10}, kOsWindows10},
      {{true, 10, 0, 0, 10}, kOsOther},
      {{true, 4, 0, 0, 0}, kOsOther},
  };
  // The failure message prints the numbers so a failing row can be found without an index.
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyOsVersion(c.facts), c.expected)
        << c.facts.major << "." << c.facts.minor << " sp" << c.facts.service_pack_major << " k"
        << c.facts.kernel_major;
  }
}

}  // namespace
}  // namespace tavrin
