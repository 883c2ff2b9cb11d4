// The process-wide layout scale and display ratio (kept in ProcessSettings). The layout scale
// multiplies every design length of the windows; every window creation and resize rewrites it.
#pragma once

namespace tavrin {

// The display's scaling ratio, computed from the screen on first use and cached for the
// process. UI thread.
double DisplayRatio();
// Tests: replaces the cached ratio (as if the display had that ratio); 0 forgets it so that the
// next DisplayRatio() measures the screen again.
void SetDisplayRatioForTesting(double ratio);

// Read and written under the settings lock; callable from any thread.
double LayoutScale();
void SetLayoutScale(double scale);

}  // namespace tavrin
