/*
 * Keeps the display ratio and the layout scale in ProcessSettings, and reaches both through
 * WithProcessSettings. The ratio is measured from the screen once and then cached; an atomic flag
 * records whether the stored value is valid. The layout scale has no flag and is simply read or
 * overwritten.
 */
#include "ui/display_scale.h"

#include <windows.h>

#include <atomic>

#include "core/support/process_settings.h"
#include "ui/window_metrics.h"

namespace tavrin {
namespace {

// Whether ProcessSettings::display_ratio holds the measured (or test) value.
std::atomic<bool> g_ratio_known{false};

double MeasureDisplayRatio() {
  HDC screen = ::GetDC(nullptr);
  // Without a screen device context the ratio falls back to 1.0, and DisplayRatio then caches that
  // fallback like a measured value.
  if (!screen)
    return 1.0;
  const double ratio = DisplayRatioFromMetrics(::GetDeviceCaps(screen, DESKTOPHORZRES),
                                               ::GetDeviceCaps(screen, HORZRES),
                                               ::GetDeviceCaps(screen, LOGPIXELSX));
  ::ReleaseDC(nullptr, screen);
  return ratio;
}

}  // namespace

double DisplayRatio() {
  if (g_ratio_known.load())
    return WithProcessSettings([](ProcessSettings& s) { return s.display_ratio; });
  const double ratio = MeasureDisplayRatio();
  // The value is stored before the flag turns true, so a reader that sees the flag finds the value
  // already written.
  WithProcessSettings([ratio](ProcessSettings& s) { s.display_ratio = ratio; });
  g_ratio_known.store(true);
  return ratio;
}

void SetDisplayRatioForTesting(double ratio) {
  // Zero or a negative ratio only clears the flag, and the stale value stays until the next
  // measurement overwrites it.
  if (ratio <= 0) {
    g_ratio_known.store(false);
    return;
  }
  WithProcessSettings([ratio](ProcessSettings& s) { s.display_ratio = ratio; });
  g_ratio_known.store(true);
}

double LayoutScale() {
  return WithProcessSettings([](ProcessSettings& s) { return s.layout_scale; });
}

void SetLayoutScale(double scale) {
  WithProcessSettings([scale](ProcessSettings& s) { s.layout_scale = scale; });
}

}  // namespace tavrin
