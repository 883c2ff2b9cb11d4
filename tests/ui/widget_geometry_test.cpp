/*
 * Pins down the integer geometry used to place widgets: outsets and aspect-ratio fitting of image
 * boxes, the half-up rounding they share, and pictures fitted centred or against one side. It also
 * covers text placed beside a picture, progress bar width, the arcs of rounded outlines and the
 * default styles. Each expectation is a worked case, so a change to any one rounding step fails a
 * single line.
 */
#include "ui/widget_geometry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tavrin {

// Lets gtest print WidgetRect values in failure messages; it sits in namespace tavrin so
// argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& os, const WidgetRect& r) {
  return os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// One row of the table below: the input box, outsets in design pixels, an aspect ratio where 0
// means none, the layout scale, and the rectangle expected back.
struct AspectCase {
  const char* what;
  WidgetRect given;
  int32_t outset_x, outset_y;
  double aspect, scale;
  WidgetRect expected;
};

TEST(ImageRect, OutsetsAndAspectRatio) {
  // Worked rows: a 100 by 20 box is wider than ratio 3.5, so the height stays 20 and the width
  // becomes 70, centred from 15 to 85. Outset 3 at scale 1.5 is 4.5, kept as 4 on each side. In
  // the 101-wide box the left edge 40.5 and the right edge 60.5 round to 41 and 61.
  const AspectCase cases[] = {
      {"no aspect, no outsets", {10, 20, 110, 40}, 0, 0, 0.0, 1.0, {10, 20, 110, 40}},
      {"outset y grows top and bottom", {10, 20, 110, 40}, 0, 4, 0.0, 1.0, {10, 16, 110, 44}},
      {"negative outset shrinks", {10, 20, 110, 40}, 0, -4, 0.0, 1.0, {10, 24, 110, 36}},
      {"outset x scaled then truncated", {10, 20, 110, 40}, 3, 0, 0.0, 1.5, {6, 20, 114, 40}},
      {"square on a wide box keeps the height", {0, 0, 100, 20}, 0, 0, 1.0, 1.0, {40, 0, 60, 20}},
      {"3.5 on a wide box", {0, 0, 100, 20}, 0, 0, 3.5, 1.0, {15, 0, 85, 20}},
      {"2.0 on a square box keeps the width", {0, 0, 100, 100}, 0, 0, 2.0, 1.0, {0, 25, 100, 75}},
      {"half pixels round up on both edges", {0, 0, 101, 20}, 0, 0, 1.0, 1.0, {41, 0, 61, 20}},
      {"outsets apply before the ratio", {10, 10, 30, 20}, 5, 5, 1.0, 1.0, {10, 5, 30, 25}},
      {"banner fills 600 by 300 exactly", {0, 0, 600, 300}, 0, 0, 2.0, 1.0, {0, 0, 600, 300}},
      {"zero height does not divide by zero", {0, 0, 10, 0}, 0, 0, 2.0, 1.0, {5, 0, 5, 0}},
      {"tiny aspect counts as none", {0, 0, 100, 20}, 0, 0, 1e-9, 1.0, {0, 0, 100, 20}},
  };
  for (const AspectCase& c : cases) {
    EXPECT_EQ(ApplyOutsetsAndAspect(c.given, c.outset_x, c.outset_y, c.aspect, c.scale), c.expected)
        << c.what;
  }
}

// The negative inputs show this is not floor(x + 0.5): -1.6 + 0.5 = -1.1 gives -1, where floor
// would give -2.
TEST(ImageRect, RoundHalfUpIsIntegerPartOfPlusHalf) {
  EXPECT_EQ(RoundHalfUp(2.5), 3);
  EXPECT_EQ(RoundHalfUp(2.49), 2);
  EXPECT_EQ(RoundHalfUp(-0.4), 0);  // truncation toward zero after adding one half
  EXPECT_EQ(RoundHalfUp(-1.6), -1);
}

TEST(PictureRect, ContainFitCentred) {
  // Exact fit, height-limited, width-limited with half-pixel edges, no picture.
  EXPECT_EQ(ContainFitCentred({0, 0, 600, 400}, 600, 400), (WidgetRect{0, 0, 600, 400}));
  // A 20 by 20 picture in a 100 by 50 box is limited by the height, so it becomes 50 by 50, placed
  // at (100 - 50) / 2 = 25.
  EXPECT_EQ(ContainFitCentred({0, 0, 100, 50}, 20, 20), (WidgetRect{25, 0, 75, 50}));
  // A 20 by 10 picture in a 50 by 100 box is limited by the width, so it becomes 50 by 25; its top
  // 37.5 and bottom 62.5 round half up to 38 and 63.
  EXPECT_EQ(ContainFitCentred({0, 0, 50, 100}, 20, 10), (WidgetRect{0, 38, 50, 63}));
  // A picture with zero width collapses to an empty rectangle at the box's top-left corner.
  EXPECT_EQ(ContainFitCentred({7, 9, 50, 100}, 0, 10), (WidgetRect{7, 9, 7, 9}));
  // The logo box of the start page at scale 1: 560 by 134 holds a 160 by 160 logo 134 high.
  EXPECT_EQ(ContainFitCentred({20, 43, 580, 177}, 160, 160), (WidgetRect{233, 43, 367, 177}));
}

TEST(PictureRect, ContainFitAgainstOneSide) {
  // The picture takes the box's full 20-pixel height and sits flush with the chosen side: 12 by 12
  // becomes 20 by 20, from 10 to 30 on the left or from 90 to 110 on the right.
  EXPECT_EQ(ContainFitAtSide({10, 0, 110, 20}, 12, 12, kPictureLeft), (WidgetRect{10, 0, 30, 20}));
  EXPECT_EQ(ContainFitAtSide({10, 0, 110, 20}, 12, 12, kPictureRight),
            (WidgetRect{90, 0, 110, 20}));
  // Width-limited: vertically centred.
  EXPECT_EQ(ContainFitAtSide({0, 0, 10, 30}, 20, 10, kPictureLeft), (WidgetRect{0, 13, 10, 18}));
}

TEST(TextRect, BesidePictureLeavesGapOnPictureSide) {
  // The picture side loses the picture width plus a gap of 3: on the left the text starts at 10 +
  // 20 + 3 = 33, and on the right it ends at 110 - 20 - 3 = 87.
  EXPECT_EQ(TextRectBesidePicture({10, 0, 110, 20}, 20, kPictureLeft),
            (WidgetRect{33, 0, 110, 20}));
  EXPECT_EQ(TextRectBesidePicture({10, 0, 110, 20}, 20, kPictureRight),
            (WidgetRect{10, 0, 87, 20}));
  // These two cases fix the gap's boundary: a box 3 wide gets no gap and a box 4 wide gets 3, at
  // the same height.
  EXPECT_EQ(PictureTextGap({0, 0, 3, 10}), 0);
  EXPECT_EQ(PictureTextGap({0, 0, 4, 10}), 3);
  // With no gap and a picture width of 0, the text keeps the whole box.
  EXPECT_EQ(TextRectBesidePicture({0, 0, 3, 10}, 0, kPictureLeft), (WidgetRect{0, 0, 3, 10}));
}

TEST(ProgressBar, WidthFollowsPercentageTruncated) {
  const WidgetRect track{10, 0, 510, 8};
  // The bar width is the track width times the percentage over 100, truncated: 500 * 40 / 100 =
  // 200, so the right edge is 210. On a 7-wide track, 50 gives 3.5, kept as 3. Percentages above
  // 100 fill the track and go no further.
  EXPECT_EQ(ProgressBarRect(track, 0), (WidgetRect{10, 0, 10, 8}));
  EXPECT_EQ(ProgressBarRect(track, 40), (WidgetRect{10, 0, 210, 8}));
  EXPECT_EQ(ProgressBarRect(track, 100), (WidgetRect{10, 0, 510, 8}));
  EXPECT_EQ(ProgressBarRect(track, 250), (WidgetRect{10, 0, 510, 8})) << "clamped to the track";
  EXPECT_EQ(ProgressBarRect({0, 0, 7, 8}, 50), (WidgetRect{0, 0, 3, 8}));
}

TEST(RoundedOutline, ArcsSitInsideTheLastPixel) {
  std::array<OutlineArc, 4> a;
  // Radius 5 gives arc boxes of diameter 10, with the corners in order top-left, top-right,
  // bottom-right, bottom-left starting at 180, 270, 0 and 90 degrees. The right and bottom boxes
  // end on the last pixel: 100 - 1 - 10 = 89 and 40 - 1 - 10 = 29.
  ASSERT_TRUE(RoundedRectOutline(0, 0, 100, 40, 5, &a));
  EXPECT_EQ(a[0].x, 0);
  EXPECT_EQ(a[0].size, 10);
  EXPECT_EQ(a[0].start, 180);
  EXPECT_EQ(a[1].x, 89);
  EXPECT_EQ(a[1].y, 0);
  EXPECT_EQ(a[1].start, 270);
  EXPECT_EQ(a[2].x, 89);
  EXPECT_EQ(a[2].y, 29);
  EXPECT_EQ(a[2].start, 0);
  EXPECT_EQ(a[3].x, 0);
  EXPECT_EQ(a[3].y, 29);
  EXPECT_EQ(a[3].start, 90);
  for (const OutlineArc& arc : a)
    EXPECT_EQ(arc.sweep, 90);
}

TEST(RoundedOutline, DiameterTwentyDrawsLaterArcsOneWider) {
  std::array<OutlineArc, 4> a;
  // At diameter 20 the three arcs after the first are 21 wide, and their origins move in by one
  // more so that the outer edges still land on 99 and 39: 99 - 21 = 78 and 39 - 21 = 18.
  ASSERT_TRUE(RoundedRectOutline(0, 0, 100, 40, 10, &a));
  EXPECT_EQ(a[0].size, 20);
  EXPECT_EQ(a[0].x, 0);
  EXPECT_EQ(a[0].y, 0);
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(a[i].size, 21) << i;
  // Outer edges stay at x + width - 1 and y + height - 1.
  EXPECT_EQ(a[1].x, 78);
  EXPECT_EQ(a[1].y, 0);
  EXPECT_EQ(a[2].x, 78);
  EXPECT_EQ(a[2].y, 18);
  EXPECT_EQ(a[3].x, 0);
  EXPECT_EQ(a[3].y, 18);
  // The rule follows the diameter actually used, also when the width limits it to 20.
  ASSERT_TRUE(RoundedRectOutline(0, 0, 20, 40, 15, &a));
  EXPECT_EQ(a[1].size, 21);
  // Radius 10 at scale 1.5 is 15 pixels: diameter 30, no special case.
  ASSERT_TRUE(RoundedRectOutline(0, 0, 100, 40, 15, &a));
  EXPECT_EQ(a[1].size, 30);
  // The right arcs start at 99 - 30 = 69.
  EXPECT_EQ(a[1].x, 69);
}

TEST(RoundedOutline, DiameterLimitedByHeightAndEmptyCases) {
  std::array<OutlineArc, 4> a;
  // A pill: radius 100 on an 8-pixel bar.
  ASSERT_TRUE(RoundedRectOutline(0, 0, 504, 8, 100, &a));
  EXPECT_EQ(a[0].size, 8);
  EXPECT_EQ(a[1].x, 495);
  // A zero radius, or a zero width, gives no outline, and the function returns false.
  EXPECT_FALSE(RoundedRectOutline(0, 0, 100, 40, 0, &a));
  EXPECT_FALSE(RoundedRectOutline(0, 0, 0, 40, 10, &a)) << "an empty bar has no outline";
}

TEST(WidgetStyle, DefaultsFollowTheSystem) {
  EXPECT_EQ(DefaultFontFamily(0), L"SimHei");
  EXPECT_EQ(DefaultFontFamily(5), L"Microsoft Yahei");
  // The default fill has alpha 0, so a default widget paints no background. Buttons get four
  // opaque fills indexed by state. The check box's hover text uses the same blue as the first
  // button fill.
  const WidgetStyle s = MakeDefaultStyle(2);
  EXPECT_EQ(s.text_color, 0xFF000000u);
  EXPECT_EQ(s.fill_color, 0x00FFFFFFu);
  EXPECT_EQ(s.border_color, 0xFFC0C0C0u);
  EXPECT_EQ(s.font_size, 16);
  EXPECT_EQ(s.vertical_alignment, kAlignCenter);
  const WidgetStyles b = DefaultButtonStyles(2);
  const uint32_t fills[] = {0xFF4197FF, 0xFF62A6FB, 0xFF1873DE, 0xFFD8D8D8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b[i].fill_color, fills[i]);
    EXPECT_EQ(b[i].text_color, 0xFFFFFFFFu);
    EXPECT_EQ(b[i].corner_radius, 2);
    EXPECT_EQ(b[i].horizontal_alignment, kAlignCenter);
  }
  const WidgetStyles c = DefaultCheckboxStyles(0);
  EXPECT_EQ(c[kStateHover].text_color, 0xFF4197FFu);
  EXPECT_EQ(c[kStateNormal].font_family, L"SimHei");
  EXPECT_EQ(DefaultEditStyles(2)[kStateNormal].text_color, 0xFF1A1A1Au);
}

}  // namespace
}  // namespace tavrin
