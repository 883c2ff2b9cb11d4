#include "ui/widget_drawing.h"

#include <array>
#include <map>
#include <vector>

#include "core/support/system_info.h"
#include "ui/widget_geometry.h"

namespace tavrin {
namespace {

bool g_no_generic_family = false;
bool g_no_default_family = false;
// UI thread only, like all drawing.
std::map<std::wstring, std::wstring>& FamilyCache() {
  static std::map<std::wstring, std::wstring> cache;
  return cache;
}

bool FamilyExists(const std::wstring& name) {
  if (name.empty())
    return false;
  if (g_no_default_family && name == DefaultFontFamily(OsVersionClass()))
    return false;
  Gdiplus::FontFamily family(name.c_str());
  return family.IsAvailable() && family.GetLastStatus() == Gdiplus::Ok;
}

// The generic sans-serif family's name through the flat interface: the C++ wrapper keeps the
// family object in a process-wide cache that would outlive a GDI+ shutdown. Empty when the
// system has none.
std::wstring GenericSansSerifName() {
  if (g_no_generic_family)
    return std::wstring();
  Gdiplus::GpFontFamily* generic = nullptr;
  if (Gdiplus::DllExports::GdipGetGenericFontFamilySansSerif(&generic) != Gdiplus::Ok || !generic)
    return std::wstring();
  WCHAR name[LF_FACESIZE] = {};
  if (Gdiplus::DllExports::GdipGetFamilyName(generic, name, LANG_NEUTRAL) != Gdiplus::Ok)
    return std::wstring();
  return name;
}

Gdiplus::StringAlignment ToAlignment(int32_t alignment) {
  switch (alignment) {
    case kAlignCenter:
      return Gdiplus::StringAlignmentCenter;
    case kAlignFar:
      return Gdiplus::StringAlignmentFar;
    default:
      return Gdiplus::StringAlignmentNear;
  }
}

Gdiplus::Color ToColor(uint32_t argb) {
  return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb));
}

}  // namespace

void AddRoundedRect(Gdiplus::GraphicsPath* path, const WidgetRect& rect, int32_t radius) {
  std::array<OutlineArc, 4> arcs;
  if (!RoundedRectOutline(rect.left, rect.top, rect.width(), rect.height(), radius, &arcs)) {
    path->AddRectangle(Gdiplus::Rect(rect.left, rect.top, rect.width() - 1, rect.height() - 1));
    return;
  }
  for (const OutlineArc& arc : arcs)
    path->AddArc(arc.x, arc.y, arc.size, arc.size, arc.start, arc.sweep);
  path->CloseFigure();
}

void FillWidgetBackground(Gdiplus::Graphics& g,
                          const WidgetRect& rect,
                          const WidgetStyle& style,
                          double scale) {
  if (rect.width() <= 0 || rect.height() <= 0)
    return;
  const int32_t rs = static_cast<int32_t>(style.corner_radius * scale);
  Gdiplus::SolidBrush brush(ToColor(style.fill_color));
  Gdiplus::Pen pen(ToColor(style.fill_color), 1);
  if (rs < 1) {
    const Gdiplus::Rect inner(rect.left, rect.top, rect.width() - 1, rect.height() - 1);
    g.FillRectangle(&brush, inner);
    g.DrawRectangle(&pen, inner);
    return;
  }
  Gdiplus::GraphicsPath path;
  AddRoundedRect(&path, rect, rs);
  g.FillPath(&brush, &path);
  g.DrawPath(&pen, &path);
}

void DrawWidgetBorder(Gdiplus::Graphics& g,
                      const WidgetRect& rect,
                      const WidgetStyle& style,
                      double scale) {
  const int32_t n = static_cast<int32_t>(style.border_width * scale);
  if (n <= 0 || rect.width() <= 0 || rect.height() <= 0)
    return;
  const int32_t rs = static_cast<int32_t>(style.corner_radius * scale);
  if (rs <= 0) {
    Gdiplus::Pen pen(ToColor(style.border_color), static_cast<Gdiplus::REAL>(n));
    g.DrawRectangle(&pen, rect.left, rect.top, rect.width() - 1, rect.height() - 1);
    return;
  }
  Gdiplus::Pen pen(ToColor(style.border_color), 1);
  const Gdiplus::Unit previous = g.GetPageUnit();
  g.SetPageUnit(Gdiplus::UnitPixel);
  WidgetRect ring = rect;
  auto stroke = [&]() {
    Gdiplus::GraphicsPath path;
    AddRoundedRect(&path, ring, rs);
    g.DrawPath(&pen, &path);
  };
  stroke();
  for (int32_t i = 1; i < n; ++i) {
    ring.left += 1;  // one in from the left, two narrower
    ring.right -= 1;
    stroke();
    ring.top += 1;  // one in from the top, two lower
    ring.bottom -= 1;
    stroke();
  }
  g.SetPageUnit(previous);
}

void DrawPicture(Gdiplus::Graphics& g, Gdiplus::Image* picture, const WidgetRect& rect) {
  if (!picture || rect.width() <= 0 || rect.height() <= 0)
    return;
  g.DrawImage(picture, rect.left, rect.top, rect.width(), rect.height());
}

std::wstring ResolveFontFamilyName(const std::wstring& requested) {
  auto& cache = FamilyCache();
  auto found = cache.find(requested);
  if (found != cache.end())
    return found->second;
  std::wstring resolved;
  if (FamilyExists(requested)) {
    resolved = requested;
  } else {
    // The generic sans-serif family, and when the system has none (a Wine prefix without its
    // own fonts), the system's default interface family, which is often substituted to an
    // installed one.
    const std::wstring candidates[] = {GenericSansSerifName(), DefaultFontFamily(OsVersionClass())};
    for (const std::wstring& candidate : candidates) {
      if (FamilyExists(candidate)) {
        resolved = candidate;
        break;
      }
    }
  }
  cache[requested] = resolved;
  return resolved;
}

void SetMissingFontFamiliesForTesting(bool no_generic, bool no_default) {
  g_no_generic_family = no_generic;
  g_no_default_family = no_default;
  FamilyCache().clear();
}

namespace {

// The lines GDI+ breaks `text` into within `width` pixels, measured one line at a time.
std::vector<std::wstring> BreakIntoLines(Gdiplus::Graphics& g,
                                         const std::wstring& text,
                                         const Gdiplus::Font& font,
                                         Gdiplus::REAL width,
                                         Gdiplus::REAL line_height) {
  std::vector<std::wstring> lines;
  Gdiplus::StringFormat one_line;
  one_line.SetFormatFlags(Gdiplus::StringFormatFlagsLineLimit);
  // Between one and two lines high: with the line limit only the first line fits.
  const Gdiplus::RectF box(0, 0, width, line_height * 1.5f);
  size_t pos = 0;
  while (pos < text.size()) {
    Gdiplus::RectF bounds;
    INT fitted = 0;
    INT filled = 0;
    g.MeasureString(text.c_str() + pos, static_cast<INT>(text.size() - pos), &font, box, &one_line,
                    &bounds, &fitted, &filled);
    const size_t take = fitted > 0 ? static_cast<size_t>(fitted) : 1;  // always progress
    std::wstring line = text.substr(pos, take);
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
      line.pop_back();
    lines.push_back(line);
    pos += take;
  }
  return lines;
}

}  // namespace

void DrawWidgetText(Gdiplus::Graphics& g,
                    const std::wstring& text,
                    const WidgetRect& rect,
                    const WidgetStyle& style,
                    const Gdiplus::StringFormat& format,
                    double scale,
                    TextLayout layout_kind) {
  if (text.empty() || rect.width() <= 0 || rect.height() <= 0)
    return;
  const std::wstring family_name = ResolveFontFamilyName(style.font_family);
  if (family_name.empty())
    return;
  Gdiplus::FontFamily family(family_name.c_str());
  if (!family.IsAvailable())
    return;
  const auto size = static_cast<Gdiplus::REAL>(style.font_size * scale);
  if (size <= 0)
    return;
  const INT font_style = style.bold        ? Gdiplus::FontStyleBold
                         : style.underline ? Gdiplus::FontStyleUnderline
                                           : Gdiplus::FontStyleRegular;
  Gdiplus::SolidBrush brush(ToColor(style.text_color));
  const Gdiplus::RectF layout(
      static_cast<Gdiplus::REAL>(rect.left), static_cast<Gdiplus::REAL>(rect.top),
      static_cast<Gdiplus::REAL>(rect.width()), static_cast<Gdiplus::REAL>(rect.height()));
  if (font_style == Gdiplus::FontStyleUnderline) {
    Gdiplus::Font font(&family, size, font_style, Gdiplus::UnitPixel);
    const Gdiplus::TextRenderingHint previous = g.GetTextRenderingHint();
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    g.DrawString(text.c_str(), -1, &font, layout, &format, &brush);
    g.SetTextRenderingHint(previous);
    return;
  }
  // Paths are laid out at the origin and then moved onto the rectangle: some GDI+
  // implementations (Wine's) drop the line alignment of a layout rectangle that does not start
  // at y = 0, and do not wrap text added to a path. Wrapped text is therefore broken into lines
  // here, each line added on its own; the result is the same where GDI+ does both itself.
  Gdiplus::GraphicsPath path;
  if (layout_kind == TextLayout::kSingleLine) {
    // The line is placed vertically here, as DrawString places it (the line box centred, or at
    // the top or bottom, also when it is taller than the rectangle): a path laid out in a
    // rectangle lower than its line starts at the top instead, below the text drawn beside it.
    Gdiplus::Font font(&family, size, font_style, Gdiplus::UnitPixel);
    const Gdiplus::REAL line_height = font.GetHeight(&g);
    if (line_height <= 0)
      return;
    Gdiplus::StringFormat line_format(&format);
    line_format.SetLineAlignment(Gdiplus::StringAlignmentNear);
    path.AddString(text.c_str(), -1, &family, font_style, size,
                   Gdiplus::RectF(0, 0, layout.Width, line_height), &line_format);
    Gdiplus::REAL y = 0;
    if (format.GetLineAlignment() == Gdiplus::StringAlignmentCenter)
      y = (layout.Height - line_height) / 2;
    else if (format.GetLineAlignment() == Gdiplus::StringAlignmentFar)
      y = layout.Height - line_height;
    Gdiplus::Matrix down;
    down.Translate(0, y);
    path.Transform(&down);
  } else {
    Gdiplus::Font font(&family, size, font_style, Gdiplus::UnitPixel);
    const Gdiplus::REAL line_height = font.GetHeight(&g);
    if (line_height <= 0)
      return;
    std::vector<std::wstring> lines = BreakIntoLines(g, text, font, layout.Width, line_height);
    // Lines that fit entirely (at least one); the last shown line takes the rest, trimmed.
    size_t shown = static_cast<size_t>(layout.Height / line_height);
    shown = shown < 1 ? 1 : shown;
    if (lines.size() > shown) {
      std::wstring rest;
      for (size_t i = shown - 1; i < lines.size(); ++i)
        rest += lines[i];
      lines.resize(shown);
      lines.back() = rest;
    }
    const Gdiplus::REAL block = line_height * static_cast<Gdiplus::REAL>(lines.size());
    Gdiplus::REAL y = 0;
    if (style.vertical_alignment == kAlignCenter)
      y = (layout.Height - block) / 2;
    else if (style.vertical_alignment == kAlignFar)
      y = layout.Height - block;
    Gdiplus::StringFormat line_format;
    PrepareStringFormat(&line_format, style.horizontal_alignment, kAlignNear,
                        TextLayout::kSingleLine);
    for (const std::wstring& line : lines) {
      if (!line.empty()) {
        Gdiplus::GraphicsPath piece;
        piece.AddString(line.c_str(), -1, &family, font_style, size,
                        Gdiplus::RectF(0, 0, layout.Width, line_height), &line_format);
        Gdiplus::Matrix down;
        down.Translate(0, y);
        piece.Transform(&down);
        path.AddPath(&piece, FALSE);
      }
      y += line_height;
    }
  }
  Gdiplus::Matrix move;
  move.Translate(layout.X, layout.Y);
  path.Transform(&move);
  g.FillPath(&brush, &path);
}

void PrepareStringFormat(Gdiplus::StringFormat* format,
                         int32_t horizontal,
                         int32_t vertical,
                         TextLayout layout) {
  format->SetAlignment(ToAlignment(horizontal));
  format->SetLineAlignment(ToAlignment(vertical));
  format->SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
  if (layout == TextLayout::kSingleLine)
    format->SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
}

}  // namespace tavrin
