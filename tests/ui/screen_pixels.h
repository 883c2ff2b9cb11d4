// Pixels of what a window shows, for the UI tests: captured from the screen (what the display
// really got) or, failing that, from the window's own device context; saved as PNG artefacts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/gdiplus_session.h"

namespace tavrin::testing {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // row-major, top row first
  bool from_screen = false;

  // 0 outside the picture.
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
      return 0;
    return argb[static_cast<size_t>(y) * width + x] | 0xFF000000u;
  }
};

inline int Red(uint32_t c) {
  return (c >> 16) & 0xFF;
}
inline int Green(uint32_t c) {
  return (c >> 8) & 0xFF;
}
inline int Blue(uint32_t c) {
  return c & 0xFF;
}
// Largest channel difference of the colour parts.
inline int ColourDistance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) {
    const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d = (x < 0 ? -x : x) > d ? (x < 0 ? -x : x) : d;
  }
  return d;
}

inline Pixels CopyFrom(HDC source, int x, int y, int width, int height) {
  Pixels out;
  out.width = width;
  out.height = height;
  out.argb.assign(static_cast<size_t>(width) * height, 0);
  HDC memory = ::CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    HGDIOBJ old = ::SelectObject(memory, dib);
    ::BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY | CAPTUREBLT);
    ::GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    out.argb.assign(p, p + static_cast<size_t>(width) * height);
    ::SelectObject(memory, old);
    ::DeleteObject(dib);
  }
  ::DeleteDC(memory);
  return out;
}

// What the display shows of the window's rectangle; when the screen cannot be read (all black),
// what the window's device context holds.
inline Pixels CaptureWindow(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  HDC screen = ::GetDC(nullptr);
  Pixels shot = CopyFrom(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
  ::ReleaseDC(nullptr, screen);
  shot.from_screen = true;
  bool any = false;
  for (uint32_t c : shot.argb)
    any = any || (c & 0xFFFFFF) != 0;
  if (any)
    return shot;
  HDC own = ::GetWindowDC(window);
  Pixels fallback = CopyFrom(own, 0, 0, r.right - r.left, r.bottom - r.top);
  ::ReleaseDC(window, own);
  return fallback;
}

inline bool FindEncoder(const wchar_t* mime, CLSID* clsid) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0)
    return false;
  std::vector<BYTE> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok)
    return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == mime) {
      *clsid = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// Writes the pixels as an opaque PNG (GDI+ must be running); false on failure.
inline bool SavePng(const Pixels& pixels, const std::wstring& path) {
  if (pixels.width <= 0 || pixels.height <= 0)
    return false;
  std::vector<uint32_t> opaque(pixels.argb);
  for (uint32_t& c : opaque)
    c |= 0xFF000000u;
  Gdiplus::Bitmap bitmap(pixels.width, pixels.height, pixels.width * 4, PixelFormat32bppARGB,
                         reinterpret_cast<BYTE*>(opaque.data()));
  CLSID png{};
  if (!FindEncoder(L"image/png", &png))
    return false;
  return bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

// Pumps the calling thread's messages for `ms` milliseconds so that windows paint and the
// display catches up.
inline void PumpFor(DWORD ms) {
  const DWORD start = ::GetTickCount();
  MSG msg{};
  while (::GetTickCount() - start < ms) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(10);
  }
}

}  // namespace tavrin::testing
