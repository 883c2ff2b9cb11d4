/*
 * Checks the display-scale arithmetic: the ratio taken from physical and logical screen widths or
 * from DPI, the scaled window size and layout scale, centring a window in the work area, and
 * centring a dialog over its owner while keeping it inside the work area.
 */
#include "ui/window_metrics.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(DisplayRatio, PhysicalOverLogicalElseDotsPerInch) {
  EXPECT_DOUBLE_EQ(DisplayRatioFromMetrics(1920, 1920, 96), 1.0);
  // 1920 physical over 1280 logical gives 1.5. When the two widths match, the ratio is DPI over
  // 96: 144 gives 1.5 and 72 gives 0.75. A logical width of 0 also falls back to DPI, so 120 / 96
  // = 1.25.
  EXPECT_DOUBLE_EQ(DisplayRatioFromMetrics(1920, 1280, 96), 1.5) << "virtualised scaling";
  EXPECT_DOUBLE_EQ(DisplayRatioFromMetrics(1280, 1280, 144), 1.5) << "DPI-aware process at 150 %";
  EXPECT_DOUBLE_EQ(DisplayRatioFromMetrics(1280, 1280, 72), 0.75);
  EXPECT_DOUBLE_EQ(DisplayRatioFromMetrics(1280, 0, 120), 1.25) << "no logical width";
}

struct SizeCase {
  const char* what;
  bool known;
  WidgetRect work;
  uint32_t w, h;
  double ratio;
  double width, height, scale;
};

TEST(ScaledWindow, SizeAndScaleFollowTheRatio) {
  const WidgetRect landscape{0, 0, 1280, 984};
  const WidgetRect portrait{0, 0, 768, 1024};
  // A ratio below 1 counts as 1 for both size and scale. When the work area is not known, nothing
  // is scaled, whatever the ratio.
  const SizeCase cases[] = {
      {"100 %", true, landscape, 600, 400, 1.0, 600, 400, 1.0},
      {"150 %", true, landscape, 600, 400, 1.5, 900, 600, 1.5},
      {"below 1 never shrinks", true, landscape, 600, 400, 0.75, 600, 400, 1.0},
      {"portrait work area: the width decides", true, portrait, 600, 400, 1.5, 900, 600, 1.5},
      {"dialog at 125 %", true, landscape, 400, 200, 1.25, 500, 250, 1.25},
      {"no work area", false, landscape, 600, 400, 2.0, 600, 400, 1.0},
  };
  for (const SizeCase& c : cases) {
    const ScaledWindowSize s = ComputeScaledWindowSize(c.known, c.work, c.w, c.h, c.ratio);
    EXPECT_DOUBLE_EQ(s.width, c.width) << c.what;
    EXPECT_DOUBLE_EQ(s.height, c.height) << c.what;
    EXPECT_DOUBLE_EQ(s.scale, c.scale) << c.what;
  }
}

TEST(ScaledWindow, CentredOnHalfTheWorkAreaEdges) {
  ScaledWindowSize s;
  s.width = 600;
  s.height = 400;
  // Position is half the work area's edge minus half the window: 1280 / 2 - 600 / 2 = 340 and 984
  // / 2 - 400 / 2 = 292.
  WindowPlacement p = CentreInWorkArea({0, 0, 1280, 984}, s);
  EXPECT_EQ(p.x, 340);
  EXPECT_EQ(p.y, 292);
  EXPECT_EQ(p.width, 600);
  EXPECT_EQ(p.height, 400);
  s.width = 600.6;
  s.height = 400.4;
  // Fractional sizes are rounded for the placement, so 600.6 becomes 601 and 400.4 becomes 400,
  // while x stays 340.
  p = CentreInWorkArea({0, 0, 1280, 984}, s);
  EXPECT_EQ(p.width, 601);
  EXPECT_EQ(p.height, 400);
  EXPECT_EQ(p.x, 340);
}

TEST(DialogPlacement, CentredOverOwnerAndKeptInsideWorkArea) {
  const WidgetRect work{0, 0, 1280, 984};
  // The owner's centre minus half the dialog: the owner is 600 by 400 at (340, 292), so the 400 by
  // 200 dialog goes to 340 + 100 and 292 + 100.
  DialogOrigin o = CentreDialogOverOwner({340, 292, 940, 692}, 400, 200, work);
  EXPECT_EQ(o.x, 440);
  EXPECT_EQ(o.y, 392);
  o = CentreDialogOverOwner({341, 292, 942, 693}, 400, 200, work);  // odd sizes: integer halves
  EXPECT_EQ(o.x, 441);
  EXPECT_EQ(o.y, 392);
  // Centred here, the dialog would pass the work area's bottom-right, so it is pulled back to 1280
  // - 400 = 880 and 984 - 200 = 784.
  o = CentreDialogOverOwner({1100, 900, 1700, 1300}, 400, 200, work);
  EXPECT_EQ(o.x, 880);
  EXPECT_EQ(o.y, 784);
  // Centred here, the dialog would start at negative coordinates, so it is pushed to the work
  // area's top-left, 0 and 0.
  o = CentreDialogOverOwner({-500, -300, 100, 100}, 400, 200, work);
  EXPECT_EQ(o.x, 0);
  EXPECT_EQ(o.y, 0);
  o = CentreDialogOverOwner({0, 0, 600, 400}, 400, 200, {100, 50, 300, 150});
  EXPECT_EQ(o.x, 100) << "larger than the work area: its left and top edges win";
  EXPECT_EQ(o.y, 50);
}

}  // namespace
}  // namespace tavrin
