// What the page tests share: a stand-in for the main window that shows one view and records the
// page commands, a prepared skin store, message pumping, clicks at widget centres, a helper
// thread that answers the dialogs a page opens, widget table rows and screenshots.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/support/text_convert.h"
#include "tests/common/recording_logger.h"
#include "tests/common/win_test_util.h"
#include "ui/base_view.h"
#include "ui/base_window.h"
#include "ui/resource_manager.h"
#include "ui/widget_types.h"

namespace tavrin::testing {

// The main window as the pages see it: every message it does not keep goes to the current view.
// WM_PAGE_COMMAND is recorded (with the number of events reported before it arrived) instead of
// switching pages; messages named in `kept` are recorded and not forwarded.
class TestHost : public IBaseWindow {
 public:
  struct Command {
    WPARAM page;
    size_t events_before;
  };

  // `display_ratio`: the display scaling the window is sized for (1.0 = 96 dots per inch).
  explicit TestHost(RecordingLogger* log,
                    uint32_t design_width = 600,
                    uint32_t design_height = 400,
                    double display_ratio = 1.0);
  ~TestHost() override;

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The view that receives the forwarded messages; borrowed.
  void set_view(IBaseView* view) { view_ = view; }
  std::set<UINT>& kept() { return kept_; }
  // When set, a page command makes the host show no page any more (as the main window shows
  // another one), so that later paints do not reach the page that asked.
  void set_leave_on_command(bool leave) { leave_on_command_ = leave; }
  const std::vector<Command>& commands() const { return commands_; }
  std::vector<WPARAM> pages() const;
  const std::vector<UINT>& kept_messages() const { return kept_messages_; }
  void Clear() {
    commands_.clear();
    kept_messages_.clear();
  }

 private:
  RecordingLogger* log_;
  IBaseView* view_ = nullptr;
  bool leave_on_command_ = false;
  std::set<UINT> kept_;
  std::vector<Command> commands_;
  std::vector<UINT> kept_messages_;
};

// The skin store on the test program's resource 103, unpacked into a temporary work folder.
class TestSkin {
 public:
  TestSkin();
  IResourceMgr* get() { return store_.get(); }

 private:
  TempFolder folder_;
  std::unique_ptr<CResourceManager> store_;
};

// The events of the code under test, without the skin store's own ("vResource...").
std::vector<RecordedEvent> PageEvents(const RecordingLogger& log);

// Every event and click record reported so far matches the event catalogue (names, property
// keys, kinds and values; window and button codes); failures name the record.
void ExpectCatalogued(const RecordingLogger& log);

// Dispatches every message waiting for this thread. True when WM_QUIT was among them (it is
// consumed).
bool Pump();
// Pumps until `done` holds or `timeout_ms` passed; true when it held. WM_QUIT is noted in
// `*quit` when given.
bool PumpUntil(const std::function<bool()>& done, uint32_t timeout_ms, bool* quit = nullptr);

// The centre of a widget in client coordinates, packed as in a mouse message.
LPARAM CentreOf(const IBaseResource& widget);
// A press and a release over the widget, posted to `window`, then pumped. Returns whether
// WM_QUIT came.
bool ClickWidget(HWND window, const IBaseResource& widget);
// Only the release (no press, so that a non-button never starts dragging the window).
bool ReleaseOver(HWND window, const IBaseResource& widget);
// A key going down (`repeat`: as the auto-repeat of a key held down) and up, posted to
// `window`, then pumped. Returns whether WM_QUIT came.
bool PressKey(HWND window, WPARAM key, bool repeat = false);

// "type/id/text/visible/state" of every widget in list order, for comparing with a page's
// table (text: caption or text, empty for other kinds; state only for buttons).
std::vector<std::string> WidgetRows(const IBaseView& view);
// The styles of every styled widget in list order, for comparing with a page's table:
// "<index>/<id>: " and, when the four states share one style, "all <style>"; otherwise
// "n <style> | h <style> | p <style> | d <style>". A style reads
// "text=AARRGGBB fill=AARRGGBB border=AARRGGBB size=N [underline] [bold] h=near|centre|far
// v=near|centre|far" (text and fill colours, border colour, font size, underline, alignments).
std::vector<std::string> StyleRows(const IBaseView& view);
// The pieces of such a row, for writing a page's table.
std::string StyleOf(uint32_t text,
                    uint32_t fill,
                    uint32_t border,
                    int32_t size,
                    bool underline = false,
                    int32_t horizontal = kAlignNear,
                    int32_t vertical = kAlignCenter);
std::string AllStates(size_t index, int32_t id, const std::string& style);
std::string PerState(size_t index,
                     int32_t id,
                     const std::string& normal,
                     const std::string& hover,
                     const std::string& pressed,
                     const std::string& disabled);
// A style left at the field defaults.
std::string DefaultStyle();

// The index of the first widget with this identifier and type, or -1.
int32_t IndexOf(const IBaseView& view, int32_t id, int32_t type);

// Answers the dialogs a page opens on this thread: for each step, waits (on its own thread) for a
// new visible window of the step's class in this process and posts a press and a release at the
// centre of its button with the step's identifier.
class DialogAnswerer {
 public:
  struct Step {
    std::wstring class_name;
    int32_t button_id;
  };
  explicit DialogAnswerer(std::vector<Step> steps);
  ~DialogAnswerer();
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;

  // Steps answered so far.
  size_t answered() const { return answered_.load(); }
  // The window of each answered step.
  std::vector<HWND> windows() const;

 private:
  void Run();

  std::vector<Step> steps_;
  std::atomic<size_t> answered_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<HWND> windows_;
  std::thread thread_;
};

// Shows the window, lets it paint and saves what the screen shows of it as
// C:\build\artifacts\pages\<name>.png. False when the picture could not be made.
bool SaveScreenshot(HWND window, const std::wstring& name);
// The same for a view drawn off-screen into a transparent 32-bit surface of the window's size
// (what a layered dialog hands to the system).
bool SaveViewPicture(IBaseView& view, HWND window, const std::wstring& name);

}  // namespace tavrin::testing
