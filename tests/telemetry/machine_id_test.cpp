/*
 * Tests the machine identity helpers: Md5HexOfFile over a large file and over files it cannot
 * read, GetPrimaryAddress and GetCam on the running machine, and PrimaryAddressFrom over
 * hand-built adapter lists. Before the ranking cases run, ScopedConnections writes registry
 * entries for made-up adapter names. It deletes them when it goes out of scope, so those entries
 * exist only while that test runs.
 */
#include "telemetry/machine_id.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/md5.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::TempFolder;

TEST(Md5HexOfFile, HashesTheWholeFileInBlocks) {
  TempFolder folder;
  // Ten megabytes and a partial block; the digest was taken with md5sum.
  std::string content(10 * 1024 * 1024 + 123, '\0');
  // The index shifted right by 11 changes every 2048 bytes, so the pattern differs from block to
  // block. The 123 extra bytes leave the last block partial.
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>((i * 31 + (i >> 11)) & 0xff);
  ASSERT_TRUE(testing::WriteFileBytes(folder / L"package.exe", content));
  EXPECT_EQ(Md5HexOfFile(folder / L"package.exe"), "c68440597abce30a6768d11dc7080eb9");
}

TEST(Md5HexOfFile, EmptyMissingOrUnreadableGivesAnEmptyText) {
  TempFolder folder;
  ASSERT_TRUE(testing::WriteFileBytes(folder / L"empty", ""));
  EXPECT_EQ(Md5HexOfFile(folder / L"empty"), "") << "not the digest of empty input";
  EXPECT_EQ(Md5HexOfFile(folder / L"missing"), "");
  EXPECT_EQ(Md5HexOfFile(folder.path()), "") << "a folder";
  EXPECT_EQ(Md5HexOfFile(L""), "");
  // A file another program holds open for writing without sharing reads.
  HANDLE locked = ::CreateFileW((folder / L"locked").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  // The handle above was opened with no sharing, so opening the file for reading fails and the
  // result must be empty.
  EXPECT_EQ(Md5HexOfFile(folder / L"locked"), "");
  ::CloseHandle(locked);
}

TEST(PrimaryAddress, IsSixPairsOrEmptyAndKeptForTheProcess) {
  const std::string address = GetPrimaryAddress();
  if (!address.empty()) {
    // Six two-digit hex pairs joined by five dashes make 17 characters. The dashes sit at indexes
    // 2, 5, 8, 11 and 14, exactly where i % 3 == 2.
    ASSERT_EQ(address.size(), 17u) << address;
    for (size_t i = 0; i < address.size(); ++i) {
      if (i % 3 == 2)
        EXPECT_EQ(address[i], '-') << address;
      else
        EXPECT_NE(std::string("0123456789ABCDEF").find(address[i]), std::string::npos) << address;
    }
    EXPECT_NE(address, "00-00-00-00-00-00");
  }
  // A second call must give the same text, whether empty or not.
  EXPECT_EQ(GetPrimaryAddress(), address);
  // The cam is the MD5 hex of the address. Md5Hex gives an empty text for empty input, so with no
  // address the cam is empty; otherwise it has 32 hex characters.
  EXPECT_EQ(GetCam(), Md5Hex(address));
  EXPECT_EQ(GetCam().size(), address.empty() ? 0u : 32u);
  std::printf("primary address: \"%s\", virtual machine: %d\n", address.c_str(),
              IsRunningUnderVirtualMachine() ? 1 : 0);
}

// Connection entries of made-up adapters in the registry, removed again at the end.
class ScopedConnections {
 public:
  // ok_ gathers every create and set result with &=, so any single failure makes ok() false. Each
  // name is recorded even when its key could not be created, so the destructor tries to remove it
  // as well.
  ScopedConnections(std::initializer_list<std::pair<const char*, const char*>> entries) {
    for (const auto& [name, pnp] : entries) {
      const std::string key = Key(name);
      HKEY raw = nullptr;
      ok_ &= ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, (key + "\\Connection").c_str(), 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &raw, nullptr) == ERROR_SUCCESS;
      if (raw) {
        // The byte count includes the terminating null, which REG_SZ data is stored with.
        ok_ &= ::RegSetValueExA(raw, "PnpInstanceID", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(pnp),
                                static_cast<DWORD>(std::strlen(pnp) + 1)) == ERROR_SUCCESS;
        ::RegCloseKey(raw);
      }
      names_.push_back(name);
    }
  }
  ~ScopedConnections() {
    // The Connection subkey is deleted before its parent because RegDeleteKeyA does not remove a
    // key that still has subkeys.
    for (const std::string& name : names_) {
      ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, (Key(name) + "\\Connection").c_str());
      ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, Key(name).c_str());
    }
  }
  bool ok() const { return ok_; }

 private:
  static std::string Key(const std::string& name) {
    return "SYSTEM\\CurrentControlSet\\Control\\Network\\"
           "{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
           name;
  }
  bool ok_ = true;
  std::vector<std::string> names_;
};

// A machine with adapters always gets a cam: reported adapters ranked through their registry
// entries (the PCI card before the USB dongle, Wi-Fi and empty addresses left out), physical
// adapters of list A before reported ones of the same rank.
TEST(PrimaryAddress, ChosenFromReportedAdaptersAndTheirRegistryEntries) {
  const char* kUsb = "{7A1C0E11-0000-4000-8000-0000000000A1}";
  const char* kPci = "{7A1C0E11-0000-4000-8000-0000000000A2}";
  const char* kWifi = "{7A1C0E11-0000-4000-8000-0000000000A3}";
  const char* kZero = "{7A1C0E11-0000-4000-8000-0000000000A4}";
  const char* kBare = "{7A1C0E11-0000-4000-8000-0000000000A5}";  // no registry entry
  ScopedConnections connections({{kUsb, "USB\\VID_0BDA&PID_8153\\000001"},
                                 {kPci, "PCI\\VEN_8086&DEV_15F3\\3&11583659&0&FE"},
                                 {kWifi, "PCI\\VEN_8086&DEV_2723\\3&11583659&0&A3"},
                                 {kZero, "PCI\\VEN_10EC&DEV_8168\\4&1"}});
  ASSERT_TRUE(connections.ok());
  const auto adapter = [](const char* name, unsigned int type, std::vector<uint8_t> bytes) {
    ReportedAdapter a;
    a.name = name;
    a.type = type;
    a.address = std::move(bytes);
    return a;
  };
  const ReportedAdapter usb = adapter(kUsb, 6, {0x00, 0xE0, 0x4C, 0x68, 0x01, 0x02});
  const ReportedAdapter pci = adapter(kPci, 6, {0x3c, 0x7c, 0x3f, 0xaa, 0xbb, 0x0c});
  const ReportedAdapter wifi = adapter(kWifi, 71, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
  const ReportedAdapter zero = adapter(kZero, 6, {0, 0, 0, 0, 0, 0});
  const ReportedAdapter bare = adapter(kBare, 6, {0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
  struct Case {
    const char* name;
    std::vector<AdapterCandidate> list_a;
    std::vector<ReportedAdapter> reported;
    const char* expected;
  };
  // Traced first case: wifi and zero are left out, and of usb and pci the PCI entry ranks first,
  // giving 3C-7C-3F-AA-BB-0C whatever the list order. The second field of a list-A candidate sets
  // its rank: 1 ties with the reported PCI card and wins for being in list A, while 3 falls behind
  // it.
  const Case cases[] = {
      {"PCI card before the USB dongle", {}, {wifi, usb, zero, pci}, "3C-7C-3F-AA-BB-0C"},
      {"USB dongle when Wi-Fi is the other one", {}, {wifi, usb}, "00-E0-4C-68-01-02"},
      {"an adapter without registry entry still counts", {}, {zero, bare}, "52-54-00-12-34-56"},
      {"list A first at the same rank", {{"0A-0B-0C-0D-0E-0F", 1}}, {pci}, "0A-0B-0C-0D-0E-0F"},
      {"reported PCI before a USB adapter of list A", {{"0A-0B-0C-0D-0E-0F", 3}}, {usb, pci},
       "3C-7C-3F-AA-BB-0C"},
      {"nothing usable", {}, {wifi, zero}, ""},
  };
  for (const auto& c : cases) {
    const std::string address = PrimaryAddressFrom(c.list_a, c.reported);
    EXPECT_EQ(address, c.expected) << c.name;
    // An empty expected text marks the case with no usable adapter, where no cam is checked.
    if (*c.expected) {
      EXPECT_EQ(Md5Hex(address).size(), 32u) << c.name << ": the cam is not empty";
    }
  }
}

}  // namespace
}  // namespace tavrin
