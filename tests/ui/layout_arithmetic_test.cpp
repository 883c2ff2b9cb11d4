/*
 * Checks ComputeLayout, which removes margins and spacing from a rect and splits the rest among
 * children by weight along a row or column, writing one WidgetRect per child. Each edge is rounded
 * half up from its accumulated position. A refused layout returns false and leaves the output
 * vector as it was.
 */
#include "ui/layout_arithmetic.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tavrin {

// Lets gtest print both WidgetRect values when an EXPECT_EQ on rects fails.
std::ostream& operator<<(std::ostream& os, const WidgetRect& r);

namespace {

// Sets only orientation, weights and child count; margins, spacing and scale keep LayoutSpec's
// defaults.
LayoutSpec Spec(int32_t orientation, std::vector<uint32_t> weights, size_t children) {
  LayoutSpec s;
  s.orientation = orientation;
  s.weights = std::move(weights);
  s.child_count = children;
  return s;
}

TEST(Layout, ColumnSharesHeightByWeight) {
  std::vector<WidgetRect> out;
  ASSERT_TRUE(ComputeLayout({0, 0, 80, 100}, Spec(kLayoutColumn, {1, 1}, 2), &out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (WidgetRect{0, 0, 80, 50}));
  EXPECT_EQ(out[1], (WidgetRect{0, 50, 80, 100}));

  LayoutSpec spaced = Spec(kLayoutColumn, {1, 1}, 2);
  spaced.spacing = 10;
  // Spacing comes out of the shared height first: 100 - 10 = 90, so each child gets 45 and the
  // second starts at 45 + 10 = 55.
  ASSERT_TRUE(ComputeLayout({0, 0, 80, 100}, spaced, &out));
  EXPECT_EQ(out[0], (WidgetRect{0, 0, 80, 45}));
  EXPECT_EQ(out[1], (WidgetRect{0, 55, 80, 100}));
}

TEST(Layout, EdgesRoundHalfUpFromAccumulatedPositions) {
  std::vector<WidgetRect> out;
  // Edges fall at 33.33 and 66.67 and round to 33 and 67, so the middle child is 34 high and the
  // outer two are 33.
  ASSERT_TRUE(ComputeLayout({0, 0, 10, 100}, Spec(kLayoutColumn, {1, 1, 1}, 3), &out));
  EXPECT_EQ(out[0], (WidgetRect{0, 0, 10, 33}));
  EXPECT_EQ(out[1], (WidgetRect{0, 33, 10, 67}));
  EXPECT_EQ(out[2], (WidgetRect{0, 67, 10, 100}));
}

TEST(Layout, RowWithMarginsFitsOrRefuses) {
  std::vector<WidgetRect> out;
  LayoutSpec row = Spec(kLayoutRow, {1, 1}, 2);
  row.margin_left = 30;
  row.margin_right = 30;
  // After margins 100 - 60 = 40 remains, so each child is 20 wide starting at x = 30.
  ASSERT_TRUE(ComputeLayout({0, 0, 100, 20}, row, &out));
  EXPECT_EQ(out[0], (WidgetRect{30, 0, 50, 20}));
  EXPECT_EQ(out[1], (WidgetRect{50, 0, 70, 20}));

  row.margin_top = 15;
  row.margin_bottom = 15;
  out = {WidgetRect{1, 2, 3, 4}};
  // Top and bottom margins need 30 of a rect only 20 high.
  EXPECT_FALSE(ComputeLayout({0, 0, 100, 20}, row, &out));
  ASSERT_EQ(out.size(), 1u) << "a refused layout leaves its output alone";
  EXPECT_EQ(out[0], (WidgetRect{1, 2, 3, 4}));
}

TEST(Layout, NeedsOnePixelPerChildAfterMargins) {
  std::vector<WidgetRect> out;
  LayoutSpec col = Spec(kLayoutColumn, {1, 1}, 2);
  col.margin_top = 49;
  col.margin_bottom = 49;  // 98 + 2 children = 100: fits exactly
  EXPECT_TRUE(ComputeLayout({0, 0, 10, 100}, col, &out));
  col.margin_bottom = 50;  // 101 > 100
  EXPECT_FALSE(ComputeLayout({0, 0, 10, 100}, col, &out));
}

TEST(Layout, RefusesMismatchedOrEmptyWeights) {
  std::vector<WidgetRect> out;
  EXPECT_FALSE(ComputeLayout({0, 0, 100, 100}, Spec(kLayoutColumn, {1}, 2), &out));
  EXPECT_FALSE(ComputeLayout({0, 0, 100, 100}, Spec(kLayoutColumn, {}, 0), &out));
  EXPECT_FALSE(ComputeLayout({0, 0, 100, 100}, Spec(kLayoutRow, {0, 0}, 2), &out));
}

TEST(Layout, UnknownOrientationPlacesNothingButSucceeds) {
  std::vector<WidgetRect> out = {WidgetRect{1, 2, 3, 4}};
  // Orientation 3 is neither row nor column: the call succeeds but clears the output.
  EXPECT_TRUE(ComputeLayout({0, 0, 100, 100}, Spec(3, {1, 1}, 2), &out));
  EXPECT_TRUE(out.empty());
}

TEST(Layout, StartPageRootAtBothScales) {
  // Root column of the start page: margins 20, 24, 20, 24 and weights 4, 3, 42, 6, 16, 10, 6.
  LayoutSpec root = Spec(kLayoutColumn, {4, 3, 42, 6, 16, 10, 6}, 7);
  root.margin_left = root.margin_right = 20;
  root.margin_top = root.margin_bottom = 24;
  std::vector<WidgetRect> out;
  // The inner area is 560 by 352 and the weights sum to 87. The first edge is 352 * 4 / 87 = 16.2,
  // giving 40. The logo edges 28.3 and 198.3 round to 28 and 198, a height of 170. The last bottom
  // is 24 + 352 = 376.
  ASSERT_TRUE(ComputeLayout({0, 0, 600, 400}, root, &out));
  EXPECT_EQ(out[0], (WidgetRect{20, 24, 580, 40}));  // title row about 16 high
  EXPECT_EQ(out[2].height(), 170);                   // logo column about 170
  EXPECT_EQ(out[6].bottom, 376);

  root.scale = 1.5;
  // With scale 1.5 the margins become 30 and 36 and the inner area 840 by 528. 528 * 4 / 87 = 24.3
  // gives 36..60, and the logo edges 42.5 and 297.4 round to 42 and 297, a height of 255.
  ASSERT_TRUE(ComputeLayout({0, 0, 900, 600}, root, &out));
  EXPECT_EQ(out[0], (WidgetRect{30, 36, 870, 60}));  // every length grows by 1.5
  EXPECT_EQ(out[2].height(), 255);
  EXPECT_EQ(out[6].bottom, 564);
}

}  // namespace
}  // namespace tavrin
