#include "telemetry/machine_id.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "telemetry/md5.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::TempFolder;

TEST(Md5HexOfFile, HashesTheWholeFileInBlocks) {
  TempFolder folder;
  // Ten megabytes and a partial block; the digest was taken with md5sum.
  std::string content(10 * 1024 * 1024 + 123, '\0');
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
  EXPECT_EQ(Md5HexOfFile(folder / L"locked"), "");
  ::CloseHandle(locked);
}

TEST(PrimaryAddress, IsSixPairsOrEmptyAndKeptForTheProcess) {
  const std::string address = GetPrimaryAddress();
  if (!address.empty()) {
    ASSERT_EQ(address.size(), 17u) << address;
    for (size_t i = 0; i < address.size(); ++i) {
      if (i % 3 == 2)
        EXPECT_EQ(address[i], '-') << address;
      else
        EXPECT_NE(std::string("0123456789ABCDEF").find(address[i]), std::string::npos) << address;
    }
    EXPECT_NE(address, "00-00-00-00-00-00");
  }
  EXPECT_EQ(GetPrimaryAddress(), address);
  EXPECT_EQ(GetCam(), Md5Hex(address));
  EXPECT_EQ(GetCam().size(), address.empty() ? 0u : 32u);
  std::printf("primary address: \"%s\", virtual machine: %d\n", address.c_str(),
              IsRunningUnderVirtualMachine() ? 1 : 0);
}

}  // namespace
}  // namespace tavrin
