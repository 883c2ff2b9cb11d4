/*
 * Picks one network adapter address and tests for a virtual machine. Instance names rank adapters
 * by their bus prefix, and ChoosePrimaryAddress takes the first address of the best rank from two
 * lists. The test matches firmware texts and the hypervisor vendor against vendor words.
 */
#include "telemetry/adapter_choice.h"

#include <cstdio>

namespace tavrin {
namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int RankOfPrefix(const std::string& text) {
  if (text.compare(0, 3, "PCI") == 0)
    return kRankPci;
  if (text.compare(0, 3, "ISA") == 0)
    return kRankIsa;
  if (text.compare(0, 3, "USB") == 0)
    return kRankUsb;
  return kRankOther;
}

}  // namespace

std::string FormatAdapterAddress(const uint8_t* bytes) {
  // Seventeen characters (six pairs and five dashes) plus the terminator. Exactly six bytes are
  // read, so 00 1A 2B 3C 4D 5E prints as "00-1A-2B-3C-4D-5E".
  char text[18];
  std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2],
                bytes[3], bytes[4], bytes[5]);
  return text;
}

bool IsZeroAddress(const uint8_t* bytes) {
  for (int i = 0; i < 6; ++i) {
    if (bytes[i])
      return false;
  }
  return true;
}

int RankOfDeviceInstance(const std::string& instance_id) {
  std::string upper = instance_id;
  for (char& c : upper)
    c = UpperAscii(c);
  return RankOfPrefix(upper);
}

int RankOfPnpInstanceValue(const std::string& value) {
  // Unlike RankOfDeviceInstance, this compares the value without upper-casing, so a "pci" prefix
  // ranks as other.
  if (value.size() + 1 < kMinPnpInstanceBytes)
    return kRankOther;
  return RankOfPrefix(value);
}

std::string ChoosePrimaryAddress(const std::vector<AdapterCandidate>& list_a,
                                 const std::vector<AdapterCandidate>& list_b) {
  // Rank comes first: a PCI address in list_b wins over any other rank in list_a. Within a rank,
  // list_a is searched before list_b, and the empty string means no candidate matched.
  for (int rank = kRankPci; rank <= kRankOther; ++rank) {
    for (const auto* list : {&list_a, &list_b}) {
      for (const auto& candidate : *list) {
        if (candidate.rank == rank)
          return candidate.address;
      }
    }
  }
  return std::string();
}

bool IsVirtualMachineVendor(const std::string& text) {
  static const char* const kVendors[] = {
      "vmware",    "virtualbox",      "vbox",         "qemu",  "kvm",     "bochs", "xen",
      "parallels", "virtual machine", "microsoft hv", "bhyve", "innotek",
  };
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* vendor : kVendors) {
    if (lower.find(vendor) != std::string::npos)
      return true;
  }
  return false;
}

bool IsVirtualMachine(const VirtualMachineSigns& signs) {
  for (const std::string& text : signs.firmware) {
    if (IsVirtualMachineVendor(text))
      return true;
  }
  if (signs.hypervisor_vendor.empty())
    return false;
  const bool microsoft = signs.hypervisor_vendor == "Microsoft Hv";
  // "microsoft hv" is in the vendor list, so a Microsoft hypervisor without this root-partition
  // pattern counts as a virtual machine.
  if (microsoft && signs.hypervisor_interface == "Hv#1" &&
      (signs.partition_privileges_high & kPrivilegeCreatePartitions) != 0)
    return false;  // the root partition: this is the physical machine
  return IsVirtualMachineVendor(signs.hypervisor_vendor);
}

}  // namespace tavrin
