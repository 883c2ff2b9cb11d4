/*
 * Tests the helpers that pick a machine's primary network adapter address and decide whether it
 * runs as a virtual machine. Each helper gets a table of cases. One test formats six address bytes
 * as text and checks for an all-zero address. Others rank device instance strings by bus prefix
 * and choose between two candidate lists. The last combines firmware strings, hypervisor vendor,
 * interface and partition privileges into one verdict. Every loop streams the row's text or name
 * into the failure message so a failing row can be told apart.
 */
#include "telemetry/adapter_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(AdapterChoice, AddressTextIsSixUpperCasePairs) {
  // Mixed-case input bytes check that output is upper-case whatever the input, and 0x09 becoming
  // "09" checks zero padding of each pair.
  const uint8_t bytes[6] = {0x00, 0x1a, 0x2B, 0xc3, 0xff, 0x09};
  EXPECT_EQ(FormatAdapterAddress(bytes), "00-1A-2B-C3-FF-09");
  const uint8_t zeros[6] = {};
  EXPECT_TRUE(IsZeroAddress(zeros));
  EXPECT_FALSE(IsZeroAddress(bytes));
}

// The rows set a rank for each bus prefix: PCI is 1, ISA is 2, USB is 3, and anything else,
// including the empty string, is 4. List A ignores case, so "pci\\ven_8086" ranks 1 there but 4 in
// list B. List B also needs length: "PCI\\A" is six bytes with its terminator, one short of seven,
// so it ranks 4.
TEST(AdapterChoice, RanksByBusPrefix) {
  const struct {
    const char* text;
    int device_rank;  // list A: upper-cased first
    int pnp_rank;     // list B: case-sensitive, at least 7 bytes with the terminator
  } kCases[] = {
      {"PCI\\VEN_8086&DEV_100E", 1, 1},
      {"pci\\ven_8086", 1, 4},
      {"ISA\\PNP0A03", 2, 2},
      {"USB\\VID_0B95&PID_1790", 3, 3},
      {"usb\\vid", 3, 4},
      {"ROOT\\NET\\0000", 4, 4},
      {"PCI\\AB", 1, 1},  // six characters and the terminator: long enough
      {"PCI\\A", 1, 4},   // too short for list B
      {"", 4, 4},
  };
  for (const auto& c : kCases) {
    // Both rankers run on every row, so one string checks the two matching rules side by side.
    EXPECT_EQ(RankOfDeviceInstance(c.text), c.device_rank) << c.text;
    EXPECT_EQ(RankOfPnpInstanceValue(c.text), c.pnp_rank) << c.text;
  }
}

// The lowest rank wins across both lists. On a tie, list A wins, then the earlier entry. Two empty
// lists give an empty string.
TEST(AdapterChoice, ChoosesByRankThenListAThenOrder) {
  using List = std::vector<AdapterCandidate>;
  const struct {
    const char* name;
    List a;
    List b;
    const char* expected;
  } kCases[] = {
      {"nothing qualifies", {}, {}, ""},
      {"a USB Ethernet adapter alone", {}, {{"USB-ETH", 3}}, "USB-ETH"},
      {"under a virtual machine list A is empty", {}, {{"B1", 4}, {"B2", 1}}, "B2"},
      {"a PCI adapter in list B outranks USB in list A", {{"A-USB", 3}}, {{"B-PCI", 1}}, "B-PCI"},
      {"same rank: list A first", {{"A-PCI", 1}}, {{"B-PCI", 1}}, "A-PCI"},
      {"same rank in one list: reported order", {}, {{"B-1", 2}, {"B-2", 2}}, "B-1"},
      {"rank 4 when nothing better", {{"A-X", 4}}, {{"B-X", 4}}, "A-X"},
      {"ISA beats USB across lists", {{"A-USB", 3}}, {{"B-ISA", 2}}, "B-ISA"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ChoosePrimaryAddress(c.a, c.b), c.expected) << c.name;
}

TEST(AdapterChoice, VirtualMachineVendors) {
  // Each string is expected to count as a virtual-machine vendor, while the empty string and
  // ordinary hardware makers below must not.
  for (const char* text : {"VMware, Inc.", "innotek GmbH", "VirtualBox", "QEMU", "KVMKVMKVM",
                           "Microsoft Corporation Virtual Machine", "Xen", "XenVMMXenVMM",
                           "Microsoft Hv", "Parallels Software International Inc.", "Bochs"})
    EXPECT_TRUE(IsVirtualMachineVendor(text)) << text;
  for (const char* text :
       {"", "Dell Inc.", "LENOVO", "GenuineIntel", "American Megatrends Inc.", "ASUSTeK"})
    EXPECT_FALSE(IsVirtualMachineVendor(text)) << text;
}

// The physical machine that runs Hyper-V (its Windows is the root partition) is no virtual machine,
// so its physical adapters count; a guest of any hypervisor is one.
TEST(AdapterChoice, VirtualMachineDecision) {
  const std::vector<std::string> oem = {"Dell Inc.", "XPS 13 9310", "Dell Inc."};
  const std::vector<std::string> surface = {"Microsoft Corporation", "Surface Laptop 4",
                                            "Microsoft Corporation"};
  const std::vector<std::string> hyperv_guest = {"Microsoft Corporation", "Virtual Machine",
                                                 "Microsoft Corporation"};
  const std::vector<std::string> vmware = {"VMware, Inc.", "VMware7,1", "VMware, Inc."};
  constexpr uint32_t kRoot = 0x002BB9FF;   // root partition: create partitions, CPU management ...
  constexpr uint32_t kGuest = 0x002BB8FE;  // a guest: the same without them
  struct Case {
    const char* name;
    std::vector<std::string> firmware;
    const char* vendor;
    const char* interface;
    uint32_t privileges;
    bool virtual_machine;
  };
  // The rows show that "Microsoft Hv" alone does not mean a guest. It counts as physical only with
  // the "Hv#1" interface and root or create-partition privileges. Guest privileges, no interface,
  // or another interface make it a virtual machine. VMware firmware wins even over root
  // privileges, and an unknown vendor string alone is not enough.
  const Case cases[] = {
      {"physical, no hypervisor", oem, "", "", 0, false},
      {"physical running Hyper-V / VBS / WSL2 (root partition)", oem, "Microsoft Hv", "Hv#1", kRoot,
       false},
      {"Surface with virtualisation-based security", surface, "Microsoft Hv", "Hv#1",
       kPrivilegeCreatePartitions, false},
      {"Hyper-V guest by firmware", hyperv_guest, "Microsoft Hv", "Hv#1", kGuest, true},
      {"Hyper-V guest with OEM-looking firmware", oem, "Microsoft Hv", "Hv#1", kGuest, true},
      {"Microsoft hypervisor without its interface", oem, "Microsoft Hv", "", 0, true},
      {"root privileges claimed by another interface", oem, "Microsoft Hv", "XXXX", kRoot, true},
      {"KVM guest", oem, "KVMKVMKVM", "", 0, true},
      {"VMware by firmware, no hypervisor leaf", vmware, "", "", 0, true},
      {"VMware guest with Hyper-V nested inside", vmware, "Microsoft Hv", "Hv#1", kRoot, true},
      {"unknown hypervisor vendor", oem, "SomeNewHv", "", 0, false},
  };
  for (const auto& c : cases) {
    // A fresh signs object for each row keeps fields from one case out of the next.
    VirtualMachineSigns signs;
    signs.firmware = c.firmware;
    signs.hypervisor_vendor = c.vendor;
    signs.hypervisor_interface = c.interface;
    signs.partition_privileges_high = c.privileges;
    EXPECT_EQ(IsVirtualMachine(signs), c.virtual_machine) << c.name;
  }
}

}  // namespace
}  // namespace tavrin
