// Machine identifiers computed by the installer itself: the primary network adapter address and
// the cam (its MD5), plus the MD5 of a file for the package check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "telemetry/adapter_choice.h"

namespace tavrin {

// The primary adapter address ("%02X-..." six pairs), computed on the first call and kept for
// the process; empty when no adapter qualifies. The first computation is serialised, so any
// thread may ask first. Never fails.
std::string GetPrimaryAddress();

// One adapter as the IP Helper interface reports it.
struct ReportedAdapter {
  std::string name;              // the adapter name ("{GUID}")
  unsigned int type = 0;         // 6: Ethernet
  std::vector<uint8_t> address;  // the reported address bytes
};

// The choice behind GetPrimaryAddress from list A and the reported adapters: list B keeps the
// Ethernet adapters with a non-zero address, each ranked by the "PnpInstanceID" of its connection
// in the registry (the machine hive's SYSTEM\CurrentControlSet\Control\Network key of the
// network-adapter class, then <name>\Connection).
std::string PrimaryAddressFrom(const std::vector<AdapterCandidate>& list_a,
                               const std::vector<ReportedAdapter>& reported);

// Md5Hex of the primary address: empty when the primary address is empty.
std::string GetCam();

// MD5 of the whole file as 32 lower-case hexadecimal digits, read in 4096-byte blocks; empty
// when the file cannot be opened for reading, cannot be read to its end, or is empty.
std::string Md5HexOfFile(const std::wstring& path);

// Whether a platform test says the program runs under a virtual machine (firmware vendor texts in
// the registry, the processor's hypervisor vendor). A test that cannot be made says no.
bool IsRunningUnderVirtualMachine();

}  // namespace tavrin
