// Building blocks shared by the pages' widget tables: a fresh style with the system's font
// family, four copies of one style, and adding widgets to a view and a layout in one step.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "ui/button_resource.h"
#include "ui/layout_resource.h"
#include "ui/widget_types.h"

namespace tavrin {

// The defaults of a new style, with this system's font family.
WidgetStyle PageStyle();
// The same style for normal, hover, pressed and disabled.
WidgetStyles FourStyles(const WidgetStyle& style);

// The skin's chequered transparent colour: ARGB white with alpha 0.
constexpr uint32_t kTransparent = 0x00FFFFFF;

// The red install buttons of the start, custom and finish pages: white text, corner radius 2,
// centred both ways; fills 0xFFFA3C3C normal, 0xFFFF5454 hover, 0xFFF32E2E pressed, 0xFFF59696
// disabled.
WidgetStyles RedButtonStyles();
// The page background: fill 0xFFFFFFFF, border width 1, border colour 0xFFFAFAFA.
WidgetStyles PageBackgroundStyles();

class IResourceMgr;

// The close button of the pages' and the dialogs' title rows: square, without fill or border of
// its own, the skin's close pictures (the hover picture also while pressed). Without `resources`
// it has no pictures.
std::unique_ptr<CButtonResource> MakeCloseButton(int32_t id, IResourceMgr* resources);

// A new layout with margins (design pixels).
std::unique_ptr<CLayoutResource> MakeLayout(int32_t id,
                                            int32_t orientation,
                                            int32_t left = 0,
                                            int32_t top = 0,
                                            int32_t right = 0,
                                            int32_t bottom = 0);

// Lays the root layout over the whole client area of `window`.
void LayOutInClientArea(CLayoutResource* root, HWND window);

// "vInstallPage": a page or the reinstall reminder was built.
void ReportPageBuilt(bool reinstall, const char* windows_name);

}  // namespace tavrin
