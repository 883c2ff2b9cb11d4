// A borderless top-level window of the skinned UI. It sizes itself for the display's scaling,
// centres itself in the work area and routes every message into HandleMessage through one
// shared window procedure. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/window_metrics.h"

namespace tavrin {

class IBaseWindow {
 public:
  // Design size in pixels at scale 1 (600 by 400 for the main window, 400 by 200 dialogs).
  IBaseWindow(uint32_t design_width, uint32_t design_height);
  // Destroys the platform window if it still exists.
  virtual ~IBaseWindow();
  // Every message of the window; no default body.
  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;

  IBaseWindow(const IBaseWindow&) = delete;
  IBaseWindow& operator=(const IBaseWindow&) = delete;

  // Registers `class_name` if needed and creates the window, hidden, at the scaled size centred
  // in the work area; rewrites the process-wide layout scale. `parent` null: an application
  // window of this program; otherwise a tool window owned by `parent`. False on failure.
  bool Create(const wchar_t* class_name, HWND parent);
  // Stores the new design size; if the window exists, resizes and re-centres it. True only when
  // the window exists and both the resize and the move succeeded.
  bool Resize(uint32_t design_width, uint32_t design_height);

  HWND window() const { return window_; }
  uint32_t design_width() const { return design_width_; }
  uint32_t design_height() const { return design_height_; }
  // The work area read by the last size computation.
  const RECT& work_area() const { return work_area_; }

  // The window procedure of every class registered by Create: the "WndClassPtr" property leads
  // to the object; without it the default procedure runs. Exceptions never leave it: a failure
  // raised by a handler (a dialog that cannot be created) ends the program as a start-up failure
  // does: the window's top-level owner is hidden, HandlerFailed() turns true and WM_QUIT is
  // posted, so that the message loop ends and the start-up sends its quit report.
  static LRESULT CALLBACK SharedWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  HWND window_ = nullptr;
  RECT work_area_{};
  uint32_t design_width_;
  uint32_t design_height_;

 private:
  // Reads the work area and the display ratio, sets the layout scale.
  WindowPlacement ComputePlacement();
};

// True once a window handler has raised a failure in this process: nested dialog loops pass
// WM_QUIT on to the loop around them. UI thread.
bool HandlerFailed();
void ResetHandlerFailedForTesting();

}  // namespace tavrin
