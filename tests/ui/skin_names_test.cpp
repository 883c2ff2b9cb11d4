/*
 * Checks how skin image names are ordered and looked up. CompareSkinNames compares raw unsigned
 * code units without folding case. The name table must hold distinct entries. FindSkinName
 * binary-searches a sorted list through a size and an index accessor, and gives back the position
 * or -1.
 */
#include "ui/skin_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace tavrin {
namespace {

// Adapts a vector to FindSkinName's size-plus-accessor form; the accessor returns a reference into
// the vector, so a probe copies no name.
int64_t Find(const std::vector<std::wstring>& keys, const std::wstring& name) {
  return FindSkinName(
      keys.size(), [&](size_t i) -> const std::wstring& { return keys[i]; }, name);
}

TEST(SkinNames, OrderIsByUnsignedCodeUnitsWithoutCaseFolding) {
  EXPECT_LT(CompareSkinNames(L"a", L"b"), 0);
  EXPECT_LT(CompareSkinNames(L"a", L"ab"), 0) << "a prefix sorts first";
  EXPECT_LT(CompareSkinNames(L"B", L"a"), 0) << "upper case before lower case";
  EXPECT_EQ(CompareSkinNames(L"logo.png", L"logo.png"), 0);
  EXPECT_GT(CompareSkinNames(L"\u00e9", L"z"), 0);
  EXPECT_GT(CompareSkinNames(L"\uff01", L"a"), 0) << "high code units compare unsigned";
  EXPECT_EQ(CompareSkinNames(L"", L""), 0);
}

TEST(SkinNames, ArchiveHoldsEighteenDistinctNames) {
  std::set<std::wstring> unique(std::begin(kSkinImageNames), std::end(kSkinImageNames));
  EXPECT_EQ(unique.size(), kSkinImageCount);
  EXPECT_EQ(kSkinImageCount, 18u);
}

TEST(SkinNames, BinarySearchFindsEveryStoredNameAndNothingElse) {
  std::vector<std::wstring> keys(std::begin(kSkinImageNames), std::end(kSkinImageNames));
  // The search relies on keys sorted by SkinNameLess, the order CompareSkinNames defines, so each
  // stored name's expected result is its position after this sort.
  std::sort(keys.begin(), keys.end(), SkinNameLess);
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(Find(keys, keys[i]), static_cast<int64_t>(i));
  for (const std::wstring& missing :
       {std::wstring(L"MAIN_BG.png"), std::wstring(L"Logo.png"), std::wstring(L"main_bg.pn"),
        std::wstring(L"main_bg.png "), std::wstring(), std::wstring(L"zzz"), std::wstring(L"0")})
    EXPECT_EQ(Find(keys, missing), -1);
  // With a size of 0 there is no range to search, so the result is -1 without calling the accessor
  // on any index.
  EXPECT_EQ(Find({}, L"logo.png"), -1) << "an empty list fails at once";
  EXPECT_EQ(Find({L"logo.png"}, L"logo.png"), 0);
}

}  // namespace
}  // namespace tavrin
