/*
 * Maps reported version numbers to an OsClass: 5.1 is XP, 6.0 Vista, 6.1 split by service pack,
 * later 6.x by kernel major; anything else is kOsOther.
 */
#include "core/support/os_version.h"

namespace tavrin {

int ClassifyOsVersion(const OsVersionFacts& facts) {
  if (!facts.read_ok)
    return kOsOther;
  if (facts.major == 5)
    return facts.minor == 1 ? kOsWindowsXp : kOsOther;
  if (facts.major == 6) {
    if (facts.minor == 0)
      return kOsVista;
    if (facts.minor == 1)
      return facts.service_pack_major == 0 ? kOsWindows7 : kOsWindows7Sp1;
    return facts.kernel_major == 10 ? kOsWindows10 : kOsWindows8;
  }
  return kOsOther;
}

}  // namespace tavrin
