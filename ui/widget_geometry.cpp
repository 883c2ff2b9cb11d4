/*
 * Computes widget rectangles in integer window pixels: outsets with aspect trimming,
 * contain-fitted pictures, text beside a picture, the progress bar and the arcs of a rounded
 * outline. ContainScale picks the scale for both picture fits, and RoundHalfUp turns every
 * fractional edge into pixels, so all results follow its truncating behaviour. Each function is
 * pure arithmetic on its arguments, with no shared state and no required call order.
 */
#include "ui/widget_geometry.h"

#include <algorithm>
#include <cmath>

namespace tavrin {
namespace {

// An aspect whose magnitude is at most this counts as unset, so a tiny negative value is also
// ignored.
constexpr double kNoAspect = 1e-8;
constexpr int32_t kPictureGap = 3;        // pixels between picture and text
constexpr int32_t kMinWidthForGap = 4;    // narrower widgets get no gap
// Only a diameter of exactly 20 gets the wider later arcs.
constexpr int32_t kWideArcDiameter = 20;  // the diameter drawn one pixel wider (see header)

// Scale that fits a picture into a box, chosen by comparing the two aspect ratios. 0 for a
// picture without size.
double ContainScale(const WidgetRect& box, uint32_t pw, uint32_t ph) {
  // A zero picture side yields 0, which both fitting functions turn into an empty rectangle at the
  // box's top-left.
  if (pw == 0 || ph == 0)
    return 0;
  const double bw = box.width();
  const double bh = box.height();
  // Box relatively wider than the picture: the height decides.
  if (bw * ph > bh * pw)
    return bh / ph;
  return bw / pw;
}

}  // namespace

// Adds 0.5 and truncates toward zero: 2.5 gives 3, but -2.5 gives -2 and -0.7 gives 0.
int32_t RoundHalfUp(double v) {
  return static_cast<int32_t>(v + 0.5);
}

WidgetRect ApplyOutsetsAndAspect(const WidgetRect& given,
                                 int32_t outset_x_design,
                                 int32_t outset_y_design,
                                 double aspect,
                                 double scale) {
  // Outsets truncate toward zero: 3 design pixels at scale 1.5 become 4 (4.5 cut).
  const int32_t ox = static_cast<int32_t>(outset_x_design * scale);
  const int32_t oy = static_cast<int32_t>(outset_y_design * scale);
  WidgetRect out{given.left - ox, given.top - oy, given.right + ox, given.bottom + oy};
  if (std::fabs(aspect) <= kNoAspect)
    return out;
  const double l = out.left, t = out.top, r = out.right, b = out.bottom;
  const double w = r - l;
  const double h = b - t;
  // aspect < w / h, written without dividing by a height that may be 0.
  if (aspect * h < w) {
    const double excess = (w - h * aspect) / 2;
    out.left = RoundHalfUp(l + excess);
    out.right = RoundHalfUp(r - excess);
  } else {
    const double excess = (h - w / aspect) / 2;
    out.top = RoundHalfUp(t + excess);
    out.bottom = RoundHalfUp(b - excess);
  }
  return out;
}

WidgetRect ContainFitCentred(const WidgetRect& box,
                             uint32_t picture_width,
                             uint32_t picture_height) {
  const double f = ContainScale(box, picture_width, picture_height);
  // Also reached when the box has no positive width or height, because the scale is then zero or
  // negative.
  if (f <= 0)
    return WidgetRect{box.left, box.top, box.left, box.top};
  const double w = picture_width * f;
  const double h = picture_height * f;
  // Example: box 0..100 by 0..50 with picture 40x40 at scale 1.25 gives 50x50 at x 25, y 0, so the
  // result is {25, 0, 75, 50}.
  const double x = box.left + (box.width() - w) / 2;
  const double y = box.top + (box.height() - h) / 2;
  return WidgetRect{RoundHalfUp(x), RoundHalfUp(y), RoundHalfUp(x + w), RoundHalfUp(y + h)};
}

WidgetRect ContainFitAtSide(const WidgetRect& box,
                            uint32_t picture_width,
                            uint32_t picture_height,
                            int32_t side) {
  const double f = ContainScale(box, picture_width, picture_height);
  if (f <= 0)
    return WidgetRect{box.left, box.top, box.left, box.top};
  const double w = picture_width * f;
  const double h = picture_height * f;
  const double y = box.top + (box.height() - h) / 2;
  // On the right side, the picture's right edge lies on box.right; any other side value puts it at
  // box.left.
  const double x = side == kPictureRight ? box.right - w : box.left;
  return WidgetRect{RoundHalfUp(x), RoundHalfUp(y), RoundHalfUp(x + w), RoundHalfUp(y + h)};
}

int32_t PictureTextGap(const WidgetRect& box) {
  // A box exactly 4 pixels wide already gets the full gap of 3.
  return box.width() < kMinWidthForGap ? 0 : kPictureGap;
}

WidgetRect TextRectBesidePicture(const WidgetRect& box, int32_t picture_width, int32_t side) {
  const int32_t gap = PictureTextGap(box);
  // Example: box 0..100 with a 20-pixel picture on the left gives gap 3, width 77 and left 23, so
  // text spans 23..100. With the picture on the right, text spans 0..77.
  const int32_t width = box.width() - gap - picture_width;
  const int32_t left = side == kPictureRight ? box.left : box.left + gap + picture_width;
  return WidgetRect{left, box.top, left + width, box.bottom};
}

WidgetRect ProgressBarRect(const WidgetRect& rect, uint32_t percentage) {
  // The 64-bit product keeps width x 100 from overflowing. Example: width 250 at 33 % fills 8250 /
  // 100 = 82 pixels.
  const int64_t pct = std::min<uint32_t>(percentage, 100);
  const int64_t filled = static_cast<int64_t>(rect.width()) * pct / 100;
  return WidgetRect{rect.left, rect.top, static_cast<int32_t>(rect.left + filled), rect.bottom};
}

bool RoundedRectOutline(int32_t x,
                        int32_t y,
                        int32_t width,
                        int32_t height,
                        int32_t radius,
                        std::array<OutlineArc, 4>* arcs) {
  // Doubling in 64 bits avoids overflow for a large radius. A zero or negative radius, width or
  // height leaves d below 1.
  int64_t d = static_cast<int64_t>(radius) * 2;
  d = std::min<int64_t>(d, width);
  d = std::min<int64_t>(d, height);
  if (d < 1)
    return false;
  const int32_t di = static_cast<int32_t>(d);
  const bool wide = di == kWideArcDiameter;
  const int32_t later = wide ? di + 1 : di;
  const int32_t shift = wide ? 1 : 0;
  const int32_t right_x = x + width - di - 1 - shift;
  // Example: x 0, width 100, radius 10 gives d 20, so right_x is 100 - 20 - 1 - 1 = 78 and the
  // 21-wide arc ends at 99, as a 20-wide arc at 79 would. The arcs start at 180, 270, 0 and 90
  // degrees and each sweeps 90, tracing the corners in outline order.
  const int32_t bottom_y = y + height - di - 1 - shift;
  (*arcs)[0] = OutlineArc{x, y, di, 180, 90};
  (*arcs)[1] = OutlineArc{right_x, y, later, 270, 90};
  (*arcs)[2] = OutlineArc{right_x, bottom_y, later, 0, 90};
  (*arcs)[3] = OutlineArc{x, bottom_y, later, 90, 90};
  return true;
}

}  // namespace tavrin
