/*
 * Tests the skin store, which writes Resource.zip from the program's resource into the work
 * folder, unpacks it into images, decodes pictures on request and reports progress through the
 * logger. Most tests unpack once with Unpack, tamper with the folder, then construct a second
 * store with a RecordingLogger installed and compare the event trace. A failed construction throws
 * Failure, and CreateResourceManager returns null for the same setup.
 */
#include "ui/resource_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/failure.h"
#include "tests/common/win_test_util.h"
#include "tests/ui/recording_logger.h"
#include "ui/skin_names.h"

namespace tavrin {
namespace {

using testing::RecordedEvent;
using testing::RecordingLogger;
using testing::TempFolder;

// Compared verbatim against the resource_status and error_status values in the trace.
const std::string kReady = "创建资源成功";
const std::string kFailed = "创建资源失败";
const std::string kMissing = "获取指定资源失败";
const std::string kUnpack = "资源解压失败";
const std::string kNoFolder = "创建缓存路径失败";

// A module without resource 103.
HMODULE NoSkinModule() {
  // kernel32 is loaded in every Windows process, so the handle is valid but carries no skin
  // resource.
  return ::GetModuleHandleW(L"kernel32.dll");
}
HMODULE ThisProgram() {
  return ::GetModuleHandleW(nullptr);
}

std::wstring WorkFolder(const TempFolder& temp) {
  // The store is given its folder with a trailing separator.
  return temp.path() + L"\\";
}

// "event:value" of each event, the value being the status or error text it carries.
std::vector<std::string> Trace(const RecordingLogger& log) {
  std::vector<std::string> out;
  for (const RecordedEvent& e : log.events()) {
    std::string item = e.name;
    for (const char* key : {"resource_status", "error_status"}) {
      auto found = e.properties.find(key);
      if (found != e.properties.end())
        item += ":" + found->second;
    }
    out.push_back(item);
  }
  return out;
}

// Counts only files, not subfolders.
size_t FilesIn(const std::wstring& folder) {
  size_t n = 0;
  for (const FolderEntry& e : ListFolder(folder))
    n += e.is_folder ? 0 : 1;
  return n;
}

// Fills <work>\images\ with the 18 pictures through a first store.
void Unpack(const TempFolder& temp) {
  // The quiet logger takes the first store's events, so they never reach a logger the test creates
  // later. The store is destroyed before it, leaving only the files on disk.
  RecordingLogger quiet;
  CResourceManager store(WorkFolder(temp), ThisProgram());
}

TEST(SkinStore, FirstRunWritesTheArchiveAndUnpacksIt) {
  TempFolder temp;
  RecordingLogger log;
  CResourceManager store(WorkFolder(temp), ThisProgram());
  EXPECT_EQ(Trace(log),
            (std::vector<std::string>{"vResourceMgrStart", "vResourceStatus:" + kReady}));
  EXPECT_EQ(store.image_count(), kSkinImageCount);
  EXPECT_TRUE(FileExists(temp / L"Resource.zip"));
  EXPECT_EQ(FilesIn(temp / L"images"), kSkinImageCount);
  Gdiplus::Image* logo = store.GetImage(L"logo.png");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(logo->GetWidth(), 160u);
  for (const wchar_t* name : kSkinImageNames) {
    Gdiplus::Image* image = store.GetImage(name);
    ASSERT_NE(image, nullptr) << testing::Narrow(name);
    EXPECT_EQ(image->GetLastStatus(), Gdiplus::Ok) << testing::Narrow(name);
    EXPECT_GT(image->GetWidth(), 0u) << "stored and deflated entries both decode";
  }
  // The second lookup returns the same pointer, so the picture is not decoded again.
  EXPECT_EQ(store.GetImage(L"logo.png"), logo) << "decoded once, then kept";
}

TEST(SkinStore, SecondRunOverACompleteFolderOnlyScans) {
  TempFolder temp;
  Unpack(temp);
  ASSERT_TRUE(::DeleteFileW((temp / L"Resource.zip").c_str()));
  RecordingLogger log;
  // Neither an archive on disk nor a resource: only the scan can succeed.
  CResourceManager store(WorkFolder(temp), NoSkinModule());
  EXPECT_EQ(Trace(log),
            (std::vector<std::string>{"vResourceMgrStart", "vResourceStatus:" + kReady}));
  EXPECT_EQ(store.image_count(), kSkinImageCount);
  EXPECT_FALSE(FileExists(temp / L"Resource.zip"));
}

TEST(SkinStore, SeventeenFilesAreServedAndTheMissingOneReported) {
  TempFolder temp;
  Unpack(temp);
  ASSERT_TRUE(::DeleteFileW((temp / L"images\\error_icon.png").c_str()));
  RecordingLogger log;
  CResourceManager store(WorkFolder(temp), ThisProgram());
  // The missing file is reported once during construction, yet the store still reports ready with
  // 17 pictures.
  EXPECT_EQ(Trace(log), (std::vector<std::string>{"vResourceMgrStart", "vResourceError:" + kMissing,
                                                  "vResourceStatus:" + kReady}));
  EXPECT_EQ(store.image_count(), kSkinImageCount - 1);
  EXPECT_NE(store.GetImage(L"inquire_icon.png"), nullptr);
  log.Clear();
  EXPECT_EQ(store.GetImage(L"error_icon.png"), nullptr);
  // Each later lookup of the missing name reports again.
  EXPECT_EQ(Trace(log), (std::vector<std::string>{"vResourceError:" + kMissing}));
}

TEST(SkinStore, LookupIsExactAndANullNameIsSilent) {
  TempFolder temp;
  Unpack(temp);
  RecordingLogger log;
  CResourceManager store(WorkFolder(temp), ThisProgram());
  log.Clear();
  EXPECT_EQ(store.GetImage(nullptr), nullptr);
  EXPECT_TRUE(log.events().empty()) << "a null name reports nothing";
  // Case, a truncated extension, a trailing space and the empty string all miss, each with one
  // report.
  for (const wchar_t* wrong : {L"Logo.png", L"LOGO.PNG", L"logo.pn", L"logo.png ", L""}) {
    log.Clear();
    EXPECT_EQ(store.GetImage(wrong), nullptr) << testing::Narrow(wrong);
    EXPECT_EQ(Trace(log), (std::vector<std::string>{"vResourceError:" + kMissing}));
  }
}

TEST(SkinStore, BrokenArchiveOnDiskIsReplacedFromTheResource) {
  TempFolder temp;
  ASSERT_TRUE(testing::WriteFileBytes(temp / L"Resource.zip", "PK\x03\x04 not really a zip"));
  RecordingLogger log;
  CResourceManager store(WorkFolder(temp), ThisProgram());
  // The unpack error is reported, then the archive is rewritten from the resource and unpacked.
  EXPECT_EQ(Trace(log), (std::vector<std::string>{"vResourceMgrStart", "vResourceError:" + kUnpack,
                                                  "vResourceStatus:" + kReady}));
  EXPECT_EQ(store.image_count(), kSkinImageCount);
}

TEST(SkinStore, NothingToUnpackFailsWithEveryReport) {
  TempFolder temp;
  ASSERT_TRUE(MakeDirectories(temp / L"images"));  // exists, but empty
  RecordingLogger log;
  try {
    CResourceManager store(WorkFolder(temp), NoSkinModule());
    FAIL() << "construction should fail";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "load resource error");
  }
  // With an empty images folder and no resource, every source is tried and reported before the
  // failed status.
  EXPECT_EQ(Trace(log),
            (std::vector<std::string>{"vResourceMgrStart", "vResourceError:" + kMissing,
                                      "vResourceError:" + kMissing, "vResourceError:" + kUnpack,
                                      "vResourceStatus:" + kFailed}));
  EXPECT_EQ(CreateResourceManager(WorkFolder(temp), NoSkinModule()), nullptr)
      << "the factory turns the failure into null";
}

TEST(SkinStore, ImageFolderThatCannotBeMadeFails) {
  TempFolder temp;
  // The "work folder" is a file: nothing can be created beneath it.
  ASSERT_TRUE(testing::WriteFileBytes(temp / L"blocker", "x"));
  RecordingLogger log;
  try {
    CResourceManager store(temp / L"blocker\\", ThisProgram());
    FAIL() << "construction should fail";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "make dir failed");
  }
  // Only the start event is reported: no failure status before the throw.
  EXPECT_EQ(Trace(log), (std::vector<std::string>{"vResourceMgrStart"}));
  EXPECT_EQ(CreateResourceManager(temp / L"blocker\\", ThisProgram()), nullptr);
}

TEST(SkinStore, WithoutWorkFolderNothingIsWrittenIntoTheCurrentFolder) {
  TempFolder temp;
  wchar_t previous[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_WIN32(::SetCurrentDirectoryW(temp.path().c_str()));
  RecordingLogger log;
  std::unique_ptr<IResourceMgr> store = CreateResourceManager(L"", ThisProgram());
  ::SetCurrentDirectoryW(previous);
  EXPECT_EQ(store, nullptr);
  EXPECT_EQ(Trace(log),
            (std::vector<std::string>{"vResourceMgrStart", "vResourceError:" + kNoFolder,
                                      "vResourceStatus:" + kFailed}));
  EXPECT_TRUE(ListFolder(temp.path()).empty()) << "no Resource.zip, no images folder";
}

TEST(SkinStore, FileThatDoesNotDecodeGivesAnErrorPicture) {
  TempFolder temp;
  Unpack(temp);
  ASSERT_TRUE(testing::WriteFileBytes(temp / L"images\\logo.png", "not a picture"));
  RecordingLogger log;
  CResourceManager store(WorkFolder(temp), ThisProgram());
  Gdiplus::Image* logo = store.GetImage(L"logo.png");
  ASSERT_NE(logo, nullptr);
  // A file that does not decode still yields a non-null Image, so callers must check GetLastStatus
  // and not only for null.
  EXPECT_NE(logo->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(logo->GetWidth(), 0u);
}

TEST(SkinStore, DefaultFactoryUsesTheProcessWorkFolder) {
  RecordingLogger log;
  // Relies on the process's default work folder and the program's resource being usable.
  std::unique_ptr<IResourceMgr> store = CreateResourceManager();
  ASSERT_NE(store, nullptr);
  EXPECT_NE(store->GetImage(L"main_bg.png"), nullptr);
}

}  // namespace
}  // namespace tavrin
