/*
 * Holds the fixed list of skin picture names and the ordering used to sort and search them.
 */
#include "ui/skin_names.h"

#include <type_traits>

namespace tavrin {

// Eighteen entries, matching kSkinImageCount; the list is not in CompareSkinNames order.
const wchar_t* const kSkinImageNames[kSkinImageCount] = {
    L"main_bg.png",
    L"logo.png",
    L"global_btn_close_normal.png",
    L"global_btn_close_hover.png",
    L"main_checkbox_select.png",
    L"main_checkbox_deselect.png",
    L"main_word_custom_normal.png",
    L"main_word_custom_hover.png",
    L"main_word_custom_press.png",
    L"custom_btn_back_normal.png",
    L"custom_btn_back_hover.png",
    L"custom_btn_back_press.png",
    L"install_banner.png",
    L"error_icon.png",
    L"inquire_icon.png",
    L"main_word_custom_click.png",
    L"custom_btn_back_click.png",
    L"success_bg.png",
};

int CompareSkinNames(const std::wstring& a, const std::wstring& b) {
  using Unit = std::make_unsigned_t<wchar_t>;
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // The unsigned cast makes units above 0x7FFF sort after ASCII even where wchar_t is signed.
    // Uppercase sorts before lowercase: 'M' (0x4D) < 'l' (0x6C).
    const Unit x = static_cast<Unit>(a[i]);
    const Unit y = static_cast<Unit>(b[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  // When the names are equal up to the shorter length, the shorter sorts first, so "a" < "ab".
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace tavrin
