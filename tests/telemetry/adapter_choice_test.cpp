#include "telemetry/adapter_choice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(AdapterChoice, AddressTextIsSixUpperCasePairs) {
  const uint8_t bytes[6] = {0x00, 0x1a, 0x2B, 0xc3, 0xff, 0x09};
  EXPECT_EQ(FormatAdapterAddress(bytes), "00-1A-2B-C3-FF-09");
  const uint8_t zeros[6] = {};
  EXPECT_TRUE(IsZeroAddress(zeros));
  EXPECT_FALSE(IsZeroAddress(bytes));
}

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
    EXPECT_EQ(RankOfDeviceInstance(c.text), c.device_rank) << c.text;
    EXPECT_EQ(RankOfPnpInstanceValue(c.text), c.pnp_rank) << c.text;
  }
}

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
  for (const char* text : {"VMware, Inc.", "innotek GmbH", "VirtualBox", "QEMU", "KVMKVMKVM",
                           "Microsoft Corporation Virtual Machine", "Xen", "XenVMMXenVMM",
                           "Microsoft Hv", "Parallels Software International Inc.", "Bochs"})
    EXPECT_TRUE(IsVirtualMachineVendor(text)) << text;
  for (const char* text :
       {"", "Dell Inc.", "LENOVO", "GenuineIntel", "American Megatrends Inc.", "ASUSTeK"})
    EXPECT_FALSE(IsVirtualMachineVendor(text)) << text;
}

}  // namespace
}  // namespace tavrin
