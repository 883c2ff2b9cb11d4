/*
 * Builds the default styles of each widget class. Every set starts from one base style carrying
 * the system's font family, copied into all four state slots. Button and check box sets then vary
 * one colour per state. Each call returns fresh values, with nothing shared between calls.
 */
#include "ui/widget_types.h"

namespace tavrin {
namespace {

constexpr int kOsClassWindowsXp = 0;  // the system support layer's class of version 5.1

WidgetStyles FourOf(const WidgetStyle& style) {
  // The slot order matches the WidgetState values, so styles[kStateHover] selects the hover style.
  return {style, style, style, style};
}

}  // namespace

std::wstring DefaultFontFamily(int os_class) {
  // Any os_class other than 0 gets the second family.
  return os_class == kOsClassWindowsXp ? L"SimHei" : L"Microsoft Yahei";
}

WidgetStyle MakeDefaultStyle(int os_class) {
  WidgetStyle style;
  style.font_family = DefaultFontFamily(os_class);
  return style;
}

WidgetStyles DefaultImageStyles(int os_class) {
  return FourOf(MakeDefaultStyle(os_class));
}

WidgetStyles DefaultButtonStyles(int os_class) {
  WidgetStyle base = MakeDefaultStyle(os_class);
  base.text_color = 0xFFFFFFFF;
  base.border_width = 0;
  base.border_color = 0x00FFFFFF;
  base.corner_radius = 2;
  base.horizontal_alignment = kAlignCenter;
  base.vertical_alignment = kAlignCenter;
  WidgetStyles styles = FourOf(base);
  // Only the fill differs between the four button states; all other fields come from base.
  styles[kStateNormal].fill_color = 0xFF4197FF;
  styles[kStateHover].fill_color = 0xFF62A6FB;
  styles[kStatePressed].fill_color = 0xFF1873DE;
  styles[kStateDisabled].fill_color = 0xFFD8D8D8;
  return styles;
}

WidgetStyles DefaultCheckboxStyles(int os_class) {
  WidgetStyle base = MakeDefaultStyle(os_class);
  base.fill_color = 0x00FFFFFF;
  base.border_color = 0x00FFFFFF;
  WidgetStyles styles = FourOf(base);
  // The disabled check box keeps the base text colour, because only three states are overridden
  // here.
  styles[kStateNormal].text_color = 0xFF4D4D4D;
  styles[kStateHover].text_color = 0xFF4197FF;
  styles[kStatePressed].text_color = 0xFF1873DE;
  return styles;
}

WidgetStyles DefaultEditStyles(int os_class) {
  WidgetStyle base = MakeDefaultStyle(os_class);
  base.text_color = 0xFF1A1A1A;
  base.fill_color = 0x00FFFFFF;
  base.border_color = 0x00FFFFFF;
  return FourOf(base);
}

}  // namespace tavrin
