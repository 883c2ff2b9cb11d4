/*
 * Computes the machine identifiers the installer reports. The primary adapter address is chosen
 * from two candidate lists by ChoosePrimaryAddress. List A holds present network-adapter device
 * interfaces queried directly through NDIS, and it is skipped under a virtual machine. List B
 * holds the Ethernet adapters reported by IP Helper, each ranked through its registry Connection
 * entry. The result is computed once and cached for the process; the cam is its MD5, and
 * Md5HexOfFile hashes a file in blocks.
 */
#include "telemetry/machine_id.h"

#include <winsock2.h>

#include <windows.h>

#include <cpuid.h>
#include <iphlpapi.h>
#include <setupapi.h>

#include <vector>

#include "core/support/scoped_handle.h"
#include "core/support/system_info.h"
#include "core/support/text_convert.h"
#include "telemetry/adapter_choice.h"
#include "telemetry/md5.h"

namespace tavrin {
namespace {

// Network-adapter device-interface class {AD498944-762F-11D0-8DCB-00C04FC3358C}.
const GUID kNdisLanClass = {0xad498944,
                            0x762f,
                            0x11d0,
                            {0x8d, 0xcb, 0x00, 0xc0, 0x4f, 0xc3, 0x35, 0x8c}};
constexpr DWORD kMaxAdapterDevices = 255;  // device indices 0 to 254
constexpr DWORD kIoctlNdisQueryGlobalStats = 0x170002;
constexpr DWORD kOidPermanentAddress = 0x01010101;
constexpr DWORD kOidCurrentAddress = 0x01010102;
constexpr DWORD kNdisReplyBytes = 260;
constexpr UINT kEthernetType = 6;           // MIB_IF_TYPE_ETHERNET
constexpr DWORD kReadBlock = 4096;          // bytes per read of Md5HexOfFile
constexpr DWORD kMaxInstanceIdChars = 200;  // MAX_DEVICE_ID_LEN of cfgmgr32

// Traits for ScopedGeneric: a device information set counts as valid unless it is null or
// INVALID_HANDLE_VALUE, and it is destroyed with SetupDiDestroyDeviceInfoList when the scope ends.
struct DeviceInfoSetTraits {
  using Handle = HDEVINFO;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(Handle h) { ::SetupDiDestroyDeviceInfoList(h); }
};
using ScopedDeviceInfoSet = ScopedGeneric<DeviceInfoSetTraits>;

// Asks the adapter for one address object; false when the query fails or gives zeros.
bool QueryNdisAddress(HANDLE device, DWORD oid, uint8_t address[6]) {
  // The reply is zeroed and only its first 6 bytes are copied out; a reply shorter than 6 bytes or
  // an all-zero address is rejected, so an empty answer never becomes a candidate.
  uint8_t reply[kNdisReplyBytes] = {};
  DWORD returned = 0;
  if (!::DeviceIoControl(device, kIoctlNdisQueryGlobalStats, &oid, sizeof(oid), reply,
                         sizeof(reply), &returned, nullptr) ||
      returned < 6 || IsZeroAddress(reply))
    return false;
  memcpy(address, reply, 6);
  return true;
}

// List A: present devices of the network-adapter interface class that answer the NDIS queries.
std::vector<AdapterCandidate> PhysicalAdapters() {
  std::vector<AdapterCandidate> list;
  ScopedDeviceInfoSet devices(::SetupDiGetClassDevsW(&kNdisLanClass, nullptr, nullptr,
                                                     DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!devices)
    return list;
  // Enumeration ends at the first index with no interface, and never goes past 255 devices.
  for (DWORD index = 0; index < kMaxAdapterDevices; ++index) {
    SP_DEVICE_INTERFACE_DATA interface_data = {};
    interface_data.cbSize = sizeof(interface_data);
    if (!::SetupDiEnumDeviceInterfaces(devices.get(), nullptr, &kNdisLanClass, index,
                                       &interface_data))
      break;
    // This first call only asks for the size; its failure for the missing buffer is expected, so
    // only `needed` is checked. A size smaller than the fixed part cannot hold a device path.
    DWORD needed = 0;
    ::SetupDiGetDeviceInterfaceDetailW(devices.get(), &interface_data, nullptr, 0, &needed,
                                       nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
      continue;
    std::vector<uint8_t> detail_bytes(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail_bytes.data());
    // cbSize must be the size of the fixed structure, not of the larger allocated buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    if (!::SetupDiGetDeviceInterfaceDetailW(devices.get(), &interface_data, detail, needed, nullptr,
                                            &device))
      continue;

    wchar_t location[1024] = {};
    // Passing two bytes less than the buffer keeps the last wide character zero, so the text stays
    // terminated; devices without a location path are skipped.
    if (!::SetupDiGetDeviceRegistryPropertyW(devices.get(), &device, SPDRP_LOCATION_PATHS, nullptr,
                                             reinterpret_cast<BYTE*>(location),
                                             sizeof(location) - 2, nullptr) ||
        location[0] == L'\0')
      continue;
    wchar_t instance[kMaxInstanceIdChars + 1] = {};
    // The buffer has one extra character for the terminator; instance ids shorter than 3
    // characters are skipped, and the rank is taken from the id.
    if (!::SetupDiGetDeviceInstanceIdW(devices.get(), &device, instance, kMaxInstanceIdChars,
                                       nullptr) ||
        wcslen(instance) < 3)
      continue;
    const int rank = RankOfDeviceInstance(WideToUtf8(instance));

    // Access 0 opens the device only for queries, without read or write rights.
    ScopedFileHandle file(::CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
      continue;
    uint8_t address[6];
    // The permanent address is tried first and the current address is the fallback; a device
    // answering neither is left out of list A.
    if (!QueryNdisAddress(file.get(), kOidPermanentAddress, address) &&
        !QueryNdisAddress(file.get(), kOidCurrentAddress, address))
      continue;
    list.push_back({FormatAdapterAddress(address), rank});
  }
  return list;
}

// Ranks an IP Helper adapter by the PnpInstanceID of its Connection key; a missing key, a failed
// read or a value shorter than kMinPnpInstanceBytes gives kRankOther.
int RankOfConnection(const char* adapter_name) {
  const std::string key = std::string(
                              "SYSTEM\\CurrentControlSet\\Control\\Network\\"
                              "{4D36E972-E325-11CE-BFC1-08002BE10318}\\") +
                          adapter_name + "\\Connection";
  HKEY raw = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS)
    return kRankOther;
  ScopedRegKey connection(raw);
  char value[512] = {};
  DWORD size = sizeof(value) - 1;
  DWORD type = 0;
  if (::RegQueryValueExA(connection.get(), "PnpInstanceID", nullptr, &type,
                         reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      size < kMinPnpInstanceBytes)
    return kRankOther;
  // strnlen drops the terminating zeros that the registry size counts, and the size one below the
  // buffer leaves a zero at the end.
  return RankOfPnpInstanceValue(std::string(value, strnlen(value, size)));
}

// The adapters as IP Helper reports them, in its order.
std::vector<ReportedAdapter> AdaptersOfIpHelper() {
  std::vector<ReportedAdapter> reported;
  ULONG size = 0;
  // The sizing call must report ERROR_BUFFER_OVERFLOW with a non-zero size; any other answer, such
  // as no adapters at all, gives an empty list.
  if (::GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
    return reported;
  std::vector<uint8_t> buffer(size);
  auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if (::GetAdaptersInfo(first, &size) != NO_ERROR)
    return reported;
  for (const IP_ADAPTER_INFO* adapter = first; adapter; adapter = adapter->Next) {
    ReportedAdapter item;
    item.name = adapter->AdapterName;
    item.type = adapter->Type;
    // The reported length is clamped to the array's capacity before the bytes are copied.
    const UINT length = adapter->AddressLength < MAX_ADAPTER_ADDRESS_LENGTH
                            ? adapter->AddressLength
                            : MAX_ADAPTER_ADDRESS_LENGTH;
    item.address.assign(adapter->Address, adapter->Address + length);
    reported.push_back(std::move(item));
  }
  return reported;
}

std::string ComputePrimaryAddress() {
  std::vector<AdapterCandidate> list_a;
  // Under a virtual machine list A stays empty, so the choice rests on list B alone.
  if (!IsRunningUnderVirtualMachine())
    list_a = PhysicalAdapters();
  return PrimaryAddressFrom(list_a, AdaptersOfIpHelper());
}

std::string RegisterText(unsigned int value) {
  // The register's four bytes are taken in memory order; the fifth, zero byte terminates the text,
  // and a zero byte inside shortens it.
  char text[5] = {};
  memcpy(text, &value, 4);
  return text;
}

// The processor's hypervisor facts: vendor, interface and, for the Microsoft interface, the
// partition privilege flags that tell the root partition from a guest.
void ReadHypervisorSigns(VirtualMachineSigns* signs) {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Bit 31 of ECX in leaf 1 is the hypervisor-present bit; without it the hypervisor fields stay
  // as constructed.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 31)))
    return;
  // The hypervisor leaves are outside __get_cpuid's range check; the present bit allows them.
  __cpuid(0x40000000u, eax, ebx, ecx, edx);
  const unsigned int highest_leaf = eax;
  signs->hypervisor_vendor = RegisterText(ebx) + RegisterText(ecx) + RegisterText(edx);
  // The highest hypervisor leaf must reach 0x40000003 before leaves 1 and 3 are read.
  if (highest_leaf < 0x40000003u)
    return;
  __cpuid(0x40000001u, eax, ebx, ecx, edx);
  signs->hypervisor_interface = RegisterText(eax);
  if (signs->hypervisor_interface != "Hv#1")
    return;
  __cpuid(0x40000003u, eax, ebx, ecx, edx);
  // Only EBX of leaf 0x40000003 is kept.
  signs->partition_privileges_high = ebx;
}

}  // namespace

bool IsRunningUnderVirtualMachine() {
  static const wchar_t kBios[] = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
  VirtualMachineSigns signs;
  // Three firmware texts are collected in this fixed order for IsVirtualMachine.
  for (const wchar_t* value : {L"SystemManufacturer", L"SystemProductName", L"BIOSVendor"})
    signs.firmware.push_back(WideToUtf8(ReadRegistryString(HKEY_LOCAL_MACHINE, kBios, value, false)));
  ReadHypervisorSigns(&signs);
  return IsVirtualMachine(signs);
}

std::string PrimaryAddressFrom(const std::vector<AdapterCandidate>& list_a,
                               const std::vector<ReportedAdapter>& reported) {
  // List B: the Ethernet adapters with an address, ranked by their connection's registry entry.
  std::vector<AdapterCandidate> list_b;
  for (const ReportedAdapter& adapter : reported) {
    // Non-Ethernet adapters, addresses shorter than 6 bytes and all-zero addresses are left out of
    // list B.
    if (adapter.type != kEthernetType || adapter.address.size() < 6 ||
        IsZeroAddress(adapter.address.data()))
      continue;
    list_b.push_back(
        {FormatAdapterAddress(adapter.address.data()), RankOfConnection(adapter.name.c_str())});
  }
  return ChoosePrimaryAddress(list_a, list_b);
}

std::string GetPrimaryAddress() {
  // Thread-safe one-time computation: a second early caller waits for the first result instead
  // of reading a half-built text.
  static const std::string primary = ComputePrimaryAddress();
  // Adapters that appear or change later in the process are not seen, because the cached text is
  // returned, even when it is empty.
  return primary;
}

std::string GetCam() {
  return Md5Hex(GetPrimaryAddress());
}

std::string Md5HexOfFile(const std::wstring& path) {
  // Write sharing is allowed so a file that another process still holds open can be hashed.
  ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file)
    return std::string();
  Md5 md5;
  uint8_t block[kReadBlock];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), block, sizeof(block), &read, nullptr))
      return std::string();  // a digest of part of the file would pass for the whole
    // A successful read of zero bytes marks the end of the file.
    if (read == 0)
      break;
    md5.Update(block, read);
  }
  // An empty file gives an empty text instead of the digest of no data.
  if (md5.length() == 0)
    return std::string();
  uint8_t digest[16];
  md5.Final(digest);
  return DigestToHex(digest);
}

}  // namespace tavrin
