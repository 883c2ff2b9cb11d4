// GDI+ drawing shared by the widgets: styled fills and borders, rounded rectangles, text with
// the style's font, and the font family fallback. UI thread only.
#pragma once

#include <string>

#include "ui/gdiplus_session.h"
#include "ui/widget_types.h"

namespace tavrin {

// Text layout of the widget kinds.
enum class TextLayout {
  kSingleLine,  // buttons and check boxes: no wrapping, ellipsis
  kWrapping,    // text blocks: wraps onto further lines, ellipsis
};

// Adds the rounded-rectangle outline of widget_geometry.h (radius in pixels) to `path`, or a
// plain rectangle of width - 1 by height - 1 when the diameter would be below 1 pixel.
void AddRoundedRect(Gdiplus::GraphicsPath* path, const WidgetRect& rect, int32_t radius);

// The background of a widget: with rs = corner radius x scale (truncated) below 1 the rectangle
// (right and bottom edges one pixel in) filled and outlined with a 1-pixel pen in the fill
// colour; otherwise the rounded rectangle of radius rs, filled and outlined the same way.
void FillWidgetBackground(Gdiplus::Graphics& g,
                          const WidgetRect& rect,
                          const WidgetStyle& style,
                          double scale);

// The border of a widget: n = border width x scale (truncated) pixels in the border colour;
// square corners are one stroke of an n-pixel pen, rounded ones n nested 1-pixel strokes.
void DrawWidgetBorder(Gdiplus::Graphics& g,
                      const WidgetRect& rect,
                      const WidgetStyle& style,
                      double scale);

// Draws a picture scaled into `rect`; nothing for a null picture or an empty rectangle.
void DrawPicture(Gdiplus::Graphics& g, Gdiplus::Image* picture, const WidgetRect& rect);

// Text in the style's font (size = font size x scale pixels; bold, else underline, else
// regular) and text colour. Underlined text is drawn as an anti-aliased string, all other text
// as a filled path. A family the system lacks falls back (ResolveFontFamilyName); without any
// family nothing is drawn.
// `format` carries the alignments (PrepareStringFormat); `layout` says whether the text wraps.
void DrawWidgetText(Gdiplus::Graphics& g,
                    const std::wstring& text,
                    const WidgetRect& rect,
                    const WidgetStyle& style,
                    const Gdiplus::StringFormat& format,
                    double scale,
                    TextLayout layout);

// The family name text is drawn with for `requested`: itself when the system has it, else the
// generic sans-serif family, else the system's default interface family (DefaultFontFamily),
// else empty. Cached per name for the process.
std::wstring ResolveFontFamilyName(const std::wstring& requested);

// Tests: pretend the system has no generic sans-serif family (as on a Wine without fonts) and/or
// no default interface family; forgets cached family names.
void SetMissingFontFamiliesForTesting(bool no_generic, bool no_default);

void PrepareStringFormat(Gdiplus::StringFormat* format,
                         int32_t horizontal,
                         int32_t vertical,
                         TextLayout layout);

}  // namespace tavrin
