// The operating-system class: a platform-free rule over the numbers the platform reports.
#pragma once

#include <cstdint>

namespace tavrin {

enum OsClass : int {
  kOsWindowsXp = 0,
  kOsVista = 1,
  kOsWindows7 = 2,
  kOsWindows7Sp1 = 3,
  kOsWindows8 = 4,   // reported as 6.2 or later, kernel not 10
  kOsWindows10 = 5,  // reported as 6.2 or later, kernel major 10
  kOsOther = 6,
};

struct OsVersionFacts {
  bool read_ok = false;  // the extended version information could be read
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t service_pack_major = 0;
  uint32_t kernel_major = 0;  // from the kernel's own version numbers; 0 when unavailable
};

int ClassifyOsVersion(const OsVersionFacts& facts);

}  // namespace tavrin
