// Rectangle rules of the widgets: outsets and aspect ratio, contain-fitted pictures, text beside
// a picture, the progress bar, the rounded-rectangle outline. Platform-free; every length is in
// window pixels unless a name says "design".
#pragma once

#include <array>
#include <cstdint>

#include "ui/widget_types.h"

namespace tavrin {

// The integer part of v + 0.5 (not a true rounding for negative values: the drawing code and
// its pixel expectations rely on exactly this).
int32_t RoundHalfUp(double v);

// The rectangle a picture-carrying widget keeps for the given one: grown by the outsets
// (design pixels x scale, truncated) on each side, then, when `aspect` (width over height) is
// set (|aspect| > 1e-8), shrunk to that ratio and centred on the long side.
WidgetRect ApplyOutsetsAndAspect(const WidgetRect& given,
                                 int32_t outset_x_design,
                                 int32_t outset_y_design,
                                 double aspect,
                                 double scale);

// A picture of `picture_width` x `picture_height` scaled by min(box w / pic w, box h / pic h)
// and centred in `box`. Empty (at the box's top-left) for a picture without size.
WidgetRect ContainFitCentred(const WidgetRect& box,
                             uint32_t picture_width,
                             uint32_t picture_height);
// The same scale, centred vertically and set against the left (kPictureLeft) or right edge.
WidgetRect ContainFitAtSide(const WidgetRect& box,
                            uint32_t picture_width,
                            uint32_t picture_height,
                            int32_t side);

// Gap in pixels between a button's or check box's picture and its text: 3, or 0 for a widget
// narrower than 4 pixels.
int32_t PictureTextGap(const WidgetRect& box);
// The text rectangle beside a picture `picture_width` pixels wide: the widget minus the picture
// and the gap, on the side away from the picture.
WidgetRect TextRectBesidePicture(const WidgetRect& box, int32_t picture_width, int32_t side);

// The progress bar inside `rect` for a percentage (clamped to 0..100): left, top and bottom of
// the widget, right = left + width x percentage / 100 truncated toward zero.
WidgetRect ProgressBarRect(const WidgetRect& rect, uint32_t percentage);

// One arc of a rounded-rectangle outline: bounding square at x, y of side `size`, angles in
// degrees.
struct OutlineArc {
  int32_t x = 0;
  int32_t y = 0;
  int32_t size = 0;
  float start = 0;
  float sweep = 0;
};
// The four arcs (top-left, top-right, bottom-right, bottom-left) of the rounded rectangle at
// x, y, width, height with corner `radius` pixels: diameter d = 2 x radius limited to the width
// and height; the later arcs sit at x + width - d - 1 and y + height - d - 1. For d == 20 the
// three later arcs have diameter 21 and move one pixel left or up so that their outer edges
// stay where d = 20 puts them. Returns false (no arcs) when d < 1: draw a plain rectangle.
bool RoundedRectOutline(int32_t x,
                        int32_t y,
                        int32_t width,
                        int32_t height,
                        int32_t radius,
                        std::array<OutlineArc, 4>* arcs);

}  // namespace tavrin
