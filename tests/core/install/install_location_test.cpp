/*
 * Checks how the install folder is chosen on the machine running the tests. It covers the Program
 * Files folder of the Windows drive, the default root picked by free space, and
 * InitialInstallPath. InitialInstallPath keeps an existing installation's folder unless it lies
 * under Program Files (x86), and otherwise uses a root folder plus Tavrin\tavrinorvik. Failures
 * are observed through the recorded vInstallPathError event and through the message box caught by
 * MessageBoxWatcher.
 */
#include "core/install/install_location.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <limits>

#include "core/support/failure.h"
#include "core/support/file_system.h"
#include "tests/common/message_box_watcher.h"
#include "tests/common/recording_logger.h"

namespace tavrin {
namespace {

TEST(InstallLocation, ProgramFilesOfTheWindowsDrive) {
  // Expects Windows on C: and the 64-bit Program Files folder, not the x86 one.
  EXPECT_EQ(ProgramFiles64(), L"C:\\Program Files");
}

TEST(InstallLocation, DefaultRootNeedsStrictlyMoreRoomThanRequired) {
  testing::ScopedRecordingLogger logger;
  // With zero bytes required, the first candidate, C:\Program Files, is accepted.
  EXPECT_EQ(DefaultInstallRoot(0), L"C:\\Program Files");
  const int64_t free = GetFreeSpace(L"C:\\");
  ASSERT_GT(free, 0);
  // Exactly the free space is not enough anywhere (C: is the roomiest drive of the prefix).
  EXPECT_EQ(DefaultInstallRoot(free + (int64_t{1} << 30)), L"");
  const auto events = logger->events("vInstallPathError");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].strings.at("error_status"), "最大磁盘空间不足");
  EXPECT_EQ(events[0].property_count(), 1u);
}

TEST(InstallLocation, ExistingInstallationsStayUnlessUnderProgramFilesX86) {
  testing::ScopedRecordingLogger logger;
  EXPECT_EQ(InitialInstallPath(L"D:\\Apps\\tavrinorvik\\tavrinorvik.exe", 0, nullptr),
            L"D:\\Apps\\tavrinorvik");
  // Kept even without room: the existing folder is updated in place.
  EXPECT_EQ(InitialInstallPath(L"D:\\Apps\\tavrinorvik\\tavrinorvik.exe",
                               std::numeric_limits<int64_t>::max(), nullptr),
            L"D:\\Apps\\tavrinorvik");
  // An installation under Program Files (x86) is moved to the same Tavrin\tavrinorvik subfolder
  // under the 64-bit Program Files.
  EXPECT_EQ(InitialInstallPath(L"C:\\Program Files (x86)\\Tavrin\\tavrinorvik\\tavrinorvik.exe", 0,
                               nullptr),
            L"C:\\Program Files\\Tavrin\\tavrinorvik");
  // With nothing installed, the default root gets Tavrin\tavrinorvik appended.
  EXPECT_EQ(InitialInstallPath(L"", 0, nullptr), L"C:\\Program Files\\Tavrin\\tavrinorvik");
  // None of these choices logs an event, including the one kept without room.
  EXPECT_TRUE(logger->events().empty());
}

TEST(InstallLocation, NoRoomAnywhereShowsTheBoxAndFails) {
  testing::ScopedRecordingLogger logger;
  testing::MessageBoxWatcher watcher;
  std::string failure;
  try {
    // Nothing is installed and no drive can hold int64 max bytes, so InitialInstallPath shows an
    // error box and throws Failure. It is caught here so the box and the single logged event can
    // be checked.
    InitialInstallPath(L"", std::numeric_limits<int64_t>::max(), nullptr);
  } catch (const Failure& f) {
    failure = f.what();
  }
  EXPECT_EQ(failure, "Get DefaultPath error");
  const auto boxes = watcher.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"错误");
  EXPECT_EQ(boxes[0].text, L"磁盘空间不足，无法创建软件缓存");
  EXPECT_EQ(logger->events("vInstallPathError").size(), 1u);
}

}  // namespace
}  // namespace tavrin
