// The controller as the user drives it: pages switched through the main window, the custom page
// handed the install folder by it.
#include "core/app/main_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/app_info.h"
#include "core/support/scoped_handle.h"
#include "pages/custome_view.h"
#include "tests/common/recording_logger.h"
#include "tests/common/win_test_util.h"

namespace tavrin {
namespace {

using testing::ScopedRecordingLogger;
using testing::TempFolder;
using testing::WriteFileBytes;

// The product's uninstall entry pointing at a program file in a temporary folder, for the
// length of one test; removed again afterwards.
class ScopedInstalledProduct {
 public:
  explicit ScopedInstalledProduct(const std::wstring& program) {
    ScopedRegKey key;
    ok_ = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, key.receive(), nullptr) == ERROR_SUCCESS &&
          ::RegSetValueExW(key.get(), L"DisplayIcon", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(program.c_str()),
                           static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t))) ==
              ERROR_SUCCESS;
    CAppInfo::Instance().Refresh();
  }
  ~ScopedInstalledProduct() {
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProductUninstallKey);
    CAppInfo::Instance().Refresh();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// A typed folder gets the product folder appended on every visit of the custom page; only the
// installed product's own folder, handed over on the first visit, is shown unchanged.
TEST(MainWindow, CustomPageAppendsTheProductFolderOnEveryVisit) {
  struct Visit {
    const wchar_t* typed;     // typed into the page on this visit
    const wchar_t* expected;  // the page's install path afterwards
  };
  struct Case {
    const char* name;
    bool installed;
    std::vector<Visit> visits;  // custom page, type, back to the start page; again
  };
  const Case cases[] = {
      {"installed product: both visits append",
       true,
       {{L"D:\\Apps", L"D:\\Apps\\Tavrin\\tavrinorvik"},
        {L"E:\\Apps", L"E:\\Apps\\Tavrin\\tavrinorvik"},
        {L"D:\\Other", L"D:\\Other\\Tavrin\\tavrinorvik"}}},
      {"installed product: a second visit without typing, then typing",
       true,
       {{nullptr, nullptr}, {L"E:\\Apps", L"E:\\Apps\\Tavrin\\tavrinorvik"}}},
      {"no installed product",
       false,
       {{L"D:\\Apps", L"D:\\Apps\\Tavrin\\tavrinorvik"},
        {L"E:\\Apps", L"E:\\Apps\\Tavrin\\tavrinorvik"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedRecordingLogger log;
    TempFolder folder;
    const std::wstring program = folder / L"tavrinorvik.exe";
    ASSERT_TRUE(WriteFileBytes(program, "MZ"));
    std::unique_ptr<ScopedInstalledProduct> product;
    if (c.installed) {
      product = std::make_unique<ScopedInstalledProduct>(program);
      ASSERT_TRUE(product->ok());
      ASSERT_EQ(CAppInfo::Instance().GetAppPath(), program);
    }
    MainWindow window;
    ASSERT_EQ(window.current_page(), MainWindow::kBeginPage);
    const std::wstring start_path = window.install_path();
    if (c.installed) {
      EXPECT_EQ(start_path, folder.path());
    }

    for (size_t i = 0; i < c.visits.size(); ++i) {
      SCOPED_TRACE("visit " + std::to_string(i + 1));
      ASSERT_TRUE(window.ShowPage(MainWindow::kCustomPage));
      CCustomeView* page = window.custom_page();
      ASSERT_NE(page, nullptr);
      if (i == 0) {
        // The folder handed over first is shown as it is (installed) or as the default path.
        EXPECT_EQ(page->install_path(), start_path);
      }
      if (c.visits[i].typed) {
        page->SetInstallPath(c.visits[i].typed);
        EXPECT_EQ(page->install_path(), c.visits[i].expected);
      }
      ASSERT_TRUE(window.ShowPage(MainWindow::kBeginPage));
      EXPECT_EQ(window.install_path(), page->install_path());
    }
  }
}

}  // namespace
}  // namespace tavrin
