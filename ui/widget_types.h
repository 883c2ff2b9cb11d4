// Widget type codes, states, rectangles and styles: the vocabulary shared by pages and the
// widget set. Platform-free (no windows.h): the geometry and state rules build natively too.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavrin {

// Type codes; pages and the hit test tell widgets apart by them.
enum WidgetType : int32_t {
  kWidgetBackground = 0,  // CImageResource used as a window background
  kWidgetImage = 1,       // CImageResource, a plain picture
  kWidgetButton = 2,      // CButtonResource
  kWidgetCheckbox = 3,    // CCheckboxResource
  kWidgetMovie = 4,       // CMovieResource
  kWidgetText = 5,        // CTextResource
  kWidgetEdit = 6,        // CEditResource
  kWidgetProgress = 7,    // CProgressResource
  kWidgetLayout = 9,      // CLayoutResource
  kWidgetSpacer = 10,     // CSpacerResource
};

// Widget states; each selects one of the widget's four styles.
enum WidgetState : int32_t {
  kStateNormal = 0,
  kStateHover = 1,
  kStatePressed = 2,
  kStateDisabled = 3,
};

// Window pixels; right and bottom are exclusive.
struct WidgetRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool Contains(int32_t x, int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  bool operator==(const WidgetRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const WidgetRect& o) const { return !(*this == o); }
};

enum TextAlignment : int32_t { kAlignNear = 0, kAlignCenter = 1, kAlignFar = 2 };
enum PictureSide : int32_t { kPictureLeft = 0, kPictureRight = 1 };

// How one state of a widget looks. Colours are ARGB; lengths are design pixels (multiplied by
// the layout scale when used).
struct WidgetStyle {
  uint32_t text_color = 0xFF000000;  // also the bar colour of a progress bar
  uint32_t fill_color = 0x00FFFFFF;  // transparent
  int32_t border_width = 0;
  int32_t corner_radius = 0;  // 0: square corners
  uint32_t border_color = 0xFFC0C0C0;
  int32_t font_size = 16;
  std::wstring font_family;  // see DefaultFontFamily
  bool underline = false;
  bool bold = false;  // wins over underline; the two never combine
  int32_t horizontal_alignment = kAlignNear;
  int32_t vertical_alignment = kAlignCenter;
  int32_t picture_side = kPictureLeft;  // buttons and check boxes
};

// Four styles: normal, hover, pressed, disabled.
using WidgetStyles = std::array<WidgetStyle, 4>;

// "SimHei" on Windows XP (os class 0, version 5.1), "Microsoft Yahei" on every other system.
// `os_class` is OsVersionClass() of the system support layer.
std::wstring DefaultFontFamily(int os_class);
// A fresh style with the defaults above and the system's font family.
WidgetStyle MakeDefaultStyle(int os_class);
// The four default styles of each class that has its own defaults.
WidgetStyles DefaultImageStyles(int os_class);
WidgetStyles DefaultButtonStyles(int os_class);
WidgetStyles DefaultCheckboxStyles(int os_class);
WidgetStyles DefaultEditStyles(int os_class);

}  // namespace tavrin
