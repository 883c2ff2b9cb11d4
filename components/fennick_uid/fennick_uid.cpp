// FennickUID.dll: GetFennickUID(buffer, size) writes this machine's user id for the conversion
// report: 32 lower-case hexadecimal digits and a terminating zero, the same in every run on one
// Windows installation. Needs `size` >= 33; returns 0 on success, 1 when the buffer is missing
// or too small (nothing written), 2 when the machine cannot be identified or memory runs out
// (empty text written).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "components/common/machine_facts.h"
#include "telemetry/md5.h"
#include "telemetry/zav_api.h"

namespace {

int32_t WriteFennickUid(char* buffer) {
  std::string basis = components::MachineGuid();
  if (basis.empty())
    basis = components::ComputerName();
  if (basis.empty())
    return 2;
  const std::string id = tavrin::Md5Hex("fennick-uid|" + basis);
  std::memcpy(buffer, id.c_str(), id.size() + 1);
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int32_t ZAVAPI GetFennickUID(char* buffer, int32_t size) {
  constexpr int32_t kIdBytes = 33;  // 32 digits and the zero
  if (!buffer || size < kIdBytes)
    return 1;
  buffer[0] = '\0';
  // Runs inside the installer: no exception (memory running out, say) may leave this call.
  try {
    return WriteFennickUid(buffer);
  } catch (...) {
    buffer[0] = '\0';
    return 2;
  }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
