/*
 * Checks three pure rules used by views: which listed widget a point hits, how the generic button
 * state moves on hover, press and release events, and how a packed mouse coordinate splits into
 * signed x and y halves.
 */
#include "ui/view_rules.h"

#include <gtest/gtest.h>

#include "ui/window_messages.h"

namespace tavrin {
namespace {

TEST(HitTest, InteractiveWidgetsWinOverBackgroundsAndMovies) {
  const std::vector<HitItem> items = {
      {kWidgetLayout, {0, 0, 600, 400}},      // 0 root layout
      {kWidgetBackground, {0, 0, 600, 400}},  // 1
      {kWidgetButton, {10, 10, 50, 30}},      // 2
      {kWidgetText, {40, 20, 100, 40}},       // 3
      {kWidgetMovie, {0, 100, 600, 300}},     // 4
      {kWidgetImage, {10, 150, 60, 200}},     // 5
  };
  // Each point is traced against the list above; 0 is both the root layout's index and the "no
  // hit" answer, and a layout never produces it by being hit.
  const struct {
    int32_t x, y, expected;
    const char* what;
  } cases[] = {
      {20, 20, 2, "the button"},
      {45, 25, 2, "overlap: first in list order wins"},
      {50, 25, 3, "right edge is exclusive"},
      {300, 50, 1, "only the background"},
      {300, 200, 4, "background and movie: the later one"},
      {20, 160, 5, "an image over the movie wins at once"},
      {700, 700, 0, "nothing: index 0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HitTestItems(items, c.x, c.y), c.expected) << c.what;
  // An empty list has nothing to hit, so the result is the same 0 as a miss.
  EXPECT_EQ(HitTestItems({}, 5, 5), 0);
  EXPECT_EQ(HitTestItems({{kWidgetLayout, {0, 0, 10, 10}}}, 5, 5), 0) << "layouts never hit";
}

TEST(ButtonState, GenericUpdateRule) {
  // When target is false the event belongs to another widget, so every starting state, disabled
  // included, is expected to come back as normal.
  const struct {
    bool target;
    uint32_t event;
    int32_t from, to;
  } cases[] = {
      {true, kStateEventHover, kStateNormal, kStateHover},
      {true, kStateEventHover, kStateHover, kStateHover},
      {true, kStateEventPressed, kStateHover, kStatePressed},
      {true, kStateEventReleased, kStatePressed, kStateNormal},
      {false, kStateEventHover, kStateHover, kStateNormal},
      {false, kStateEventPressed, kStatePressed, kStateNormal},
      {false, kStateEventReleased, kStateDisabled, kStateNormal},  // pages guard disabled ones
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextButtonState(c.target, c.event, c.from), c.to)
        << c.target << " " << c.event << " " << c.from;
}

TEST(MousePoint, SignedSixteenBitHalves) {
  // The low 16 bits hold x and the high 16 bits hold y: 0x0014000A splits into 0x000A = 10 and
  // 0x0014 = 20, and 0xFFFB read as a signed 16-bit value is -5.
  EXPECT_EQ(PointX(0x0014000Au), 10);
  EXPECT_EQ(PointY(0x0014000Au), 20);
  EXPECT_EQ(PointX(0x0003FFFBu), -5);
  EXPECT_EQ(PointY(0xFFFE0000u), -2);
}

}  // namespace
}  // namespace tavrin
