// The rules behind the primary network adapter address (the text the cam is computed from):
// address text, bus rank, the virtual-machine vendor test and the choice between the two adapter
// lists. Platform-free; machine_id.cpp gathers the lists from the platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// Bus ranks: 1 PCI, 2 ISA, 3 USB, 4 anything else or unreadable. Lower is preferred.
constexpr int kRankPci = 1;
constexpr int kRankIsa = 2;
constexpr int kRankUsb = 3;
constexpr int kRankOther = 4;

struct AdapterCandidate {
  std::string address;  // "%02X-%02X-%02X-%02X-%02X-%02X"
  int rank = kRankOther;
};

// Six bytes as upper-case hexadecimal pairs joined by "-"; `bytes` must hold at least six.
std::string FormatAdapterAddress(const uint8_t* bytes);
// True when the first six bytes are all zero (no usable address).
bool IsZeroAddress(const uint8_t* bytes);

// Rank of a device instance id (list A): upper-cased (ASCII letters only), then compared with
// the prefixes "PCI", "ISA", "USB".
int RankOfDeviceInstance(const std::string& instance_id);
// Rank of a "PnpInstanceID" registry value (list B): compared case-sensitively with the same
// prefixes; a value shorter than `kMinPnpInstanceBytes` (terminator included) ranks 4.
constexpr size_t kMinPnpInstanceBytes = 7;
int RankOfPnpInstanceValue(const std::string& value);

// For rank 1, 2, 3, 4 in turn: the first candidate of `list_a` with that rank, else the first
// of `list_b`. The first found wins; empty when both lists are empty.
std::string ChoosePrimaryAddress(const std::vector<AdapterCandidate>& list_a,
                                 const std::vector<AdapterCandidate>& list_b);

// Whether a firmware or hypervisor vendor text names a virtual machine (VMware, VirtualBox,
// QEMU/KVM, Hyper-V, Xen, Parallels, Bochs ...); case-insensitive.
bool IsVirtualMachineVendor(const std::string& text);

// What the platform tells about virtualisation, gathered by machine_id.cpp.
struct VirtualMachineSigns {
  // The firmware texts of the registry (system manufacturer, product name, BIOS vendor).
  std::vector<std::string> firmware;
  // The processor's hypervisor vendor (leaf 0x40000000), empty when no hypervisor is present.
  std::string hypervisor_vendor;
  // The hypervisor interface signature (leaf 0x40000001 EAX as four characters, "Hv#1" for the
  // Microsoft interface) and, for that interface, the partition privilege flags' high half
  // (leaf 0x40000003 EBX).
  std::string hypervisor_interface;
  uint32_t partition_privileges_high = 0;
};

// Bit 0 of the high privilege half: the partition may create partitions. Only the root partition
// of Hyper-V (the physical machine's own Windows) holds it; guests never do.
constexpr uint32_t kPrivilegeCreatePartitions = 1u << 0;

// The virtual-machine test of the adapter choice. A firmware text naming a virtual machine says
// yes. Otherwise the hypervisor decides: none says no; the Microsoft hypervisor with the
// create-partitions privilege is the root partition, the physical machine that runs Hyper-V
// (also with virtualisation-based security, WSL2 or Sandbox), and says no; any other hypervisor
// vendor that names a virtual machine (a Hyper-V guest included) says yes.
bool IsVirtualMachine(const VirtualMachineSigns& signs);

}  // namespace tavrin
