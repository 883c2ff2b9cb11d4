// Answers message boxes that the code under test shows on this process's threads: a watcher
// thread finds each dialog window ("#32770"), records its caption and text, and presses its
// default button. Lets tests run code paths that show a box without a human.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing {

class MessageBoxWatcher;
static BOOL CALLBACK MessageBoxWatcherFindBox(HWND window, LPARAM param);

// Internal linkage: these live in a header of the tests only.
static BOOL CALLBACK MessageBoxWatcherCollectText(HWND child, LPARAM param) {
  wchar_t class_name[32] = {};
  ::GetClassNameW(child, class_name, 32);
  if (std::wstring(class_name) == L"Static") {
    wchar_t text[1024] = {};
    ::GetWindowTextW(child, text, 1024);
    auto* out = reinterpret_cast<std::wstring*>(param);
    if (text[0] && out->empty())
      *out = text;
  }
  return TRUE;
}


class MessageBoxWatcher {
 public:
  struct Box {
    std::wstring caption;
    std::wstring text;
  };

  MessageBoxWatcher() : thread_([this] { Watch(); }) {}
  ~MessageBoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

  std::vector<Box> boxes() const {
    std::lock_guard<std::mutex> hold(lock_);
    return boxes_;
  }

 private:
  friend BOOL CALLBACK MessageBoxWatcherFindBox(HWND window, LPARAM param);

  void Watch() {
    while (!stop_) {
      ::EnumWindows(&MessageBoxWatcherFindBox, reinterpret_cast<LPARAM>(this));
      ::Sleep(50);
    }
  }

  mutable std::mutex lock_;
  std::vector<Box> boxes_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Records and answers one dialog window of this process.
static BOOL CALLBACK MessageBoxWatcherFindBox(HWND window, LPARAM param) {
  auto* self = reinterpret_cast<MessageBoxWatcher*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  wchar_t class_name[32] = {};
  ::GetClassNameW(window, class_name, 32);
  if (pid != ::GetCurrentProcessId() || std::wstring(class_name) != L"#32770" ||
      !::IsWindowVisible(window)) {
    return TRUE;
  }
  MessageBoxWatcher::Box box;
  wchar_t caption[512] = {};
  ::GetWindowTextW(window, caption, 512);
  box.caption = caption;
  ::EnumChildWindows(window, &MessageBoxWatcherCollectText, reinterpret_cast<LPARAM>(&box.text));
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    self->boxes_.push_back(box);
  }
  ::PostMessageW(window, WM_COMMAND, IDOK, 0);
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace tavrin::testing
