// The pictures of the skin archive and the ordering the skin store looks them up by.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin {

// The number of pictures the skin archive holds; a complete image folder has exactly these.
constexpr size_t kSkinImageCount = 18;
extern const wchar_t* const kSkinImageNames[kSkinImageCount];

// Orders names as sequences of UTF-16 code units compared unsigned, first difference deciding,
// a prefix before the longer name. No case folding. <0, 0 or >0.
int CompareSkinNames(const std::wstring& a, const std::wstring& b);
inline bool SkinNameLess(const std::wstring& a, const std::wstring& b) {
  return CompareSkinNames(a, b) < 0;
}

// Binary search over `count` keys sorted by CompareSkinNames, `key_at(i)` giving key i:
// low = 0, high = count - 1, middle = low + (high - low) / 2; equal ends the search; a name that
// sorts before the middle key continues with high = middle - 1, else low = middle + 1; fails
// when high < low. Returns the index or -1.
template <typename KeyAt>
int64_t FindSkinName(size_t count, KeyAt key_at, const std::wstring& name) {
  int64_t low = 0;
  int64_t high = static_cast<int64_t>(count) - 1;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    const int c = CompareSkinNames(name, key_at(static_cast<size_t>(middle)));
    if (c == 0)
      return middle;
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return -1;
}

}  // namespace tavrin
