// The widget gallery: one window under Wine with every widget kind in every state, painted the
// way pages paint, captured from the display and kept as an artefact
// (<build>/artifacts/ui/gallery_<ratio>.png), then checked at the pixels that prove the drawing
// rules. Runs at display ratio 1.0 and 1.5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/support/file_system.h"
#include "tests/common/win_test_util.h"
#include "tests/ui/recording_logger.h"
#include "tests/ui/screen_pixels.h"
#include "ui/base_view.h"
#include "ui/base_window.h"
#include "ui/button_resource.h"
#include "ui/checkbox_resource.h"
#include "ui/display_scale.h"
#include "ui/edit_resource.h"
#include "ui/image_resource.h"
#include "ui/layout_resource.h"
#include "ui/movie_resource.h"
#include "ui/progress_resource.h"
#include "ui/resource_manager.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/widget_drawing.h"
#include "ui/widget_geometry.h"

namespace tavrin {
namespace {

using testing::ColourDistance;
using testing::Pixels;

// Colours are written with alpha in the top byte; 0xFF is opaque.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kInstallRed = 0xFFFA3C3C;
constexpr uint32_t kTrack = 0xFFE0E0E0;
constexpr uint32_t kBar = 0xFF474747;
constexpr uint32_t kLetterbox = 0xFFF3EEDD;
constexpr uint32_t kBorderBlue = 0xFF2F6FD0;
constexpr uint32_t kBoxFill = 0xFFEAF2FF;

// Hands every message to the standard view handling.
class GalleryView : public IBaseView {
 public:
  GalleryView(HWND window, IResourceMgr* resources) : IBaseView(window, resources) {}
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    return HandleStandardMessage(message, wparam, lparam);
  }
};

class GalleryWindow : public IBaseWindow {
 public:
  GalleryWindow() : IBaseWindow(600, 400) {}
  std::unique_ptr<GalleryView> view;
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    // Returning 0 skips the system erase; painting covers the whole client area.
    if (message == WM_ERASEBKGND)
      return 0;
    if (view)
      return view->HandleMessage(message, wparam, lparam);
    return ::DefWindowProcW(window_, message, wparam, lparam);
  }
};

// Puts the same style in all four state slots, so a change of state does not change the look.
WidgetStyles Styles(const WidgetStyle& base) {
  return {base, base, base, base};
}

// Every widget the checks look at. Identifiers stay outside any interactive range: the pointer
// of the display must not change the states shown.
struct Gallery {
  CLayoutResource* root = nullptr;
  CImageResource* background = nullptr;
  CButtonResource* state_buttons[4] = {};
  CButtonResource* install = nullptr;  // corner radius 10: the diameter-20 rule at scale 1
  CButtonResource* back = nullptr;     // picture left of the caption
  CButtonResource* custom = nullptr;   // picture right of the caption
  CButtonResource* close = nullptr;    // aspect 1.0, pictures only
  CButtonResource* disabled_no_picture = nullptr;
  CCheckboxResource* checked = nullptr;
  CCheckboxResource* unchecked = nullptr;
  CCheckboxResource* hovered_box = nullptr;  // hover style: blue caption
  CButtonResource* link = nullptr;           // underlined
  CTextResource* paragraph = nullptr;
  CTextResource* glyph_an = nullptr;
  CTextResource* glyph_zi = nullptr;
  CTextResource* fallback = nullptr;  // a family the system lacks
  CProgressResource* bars[3] = {};    // 0 %, 40 %, 100 %
  CImageResource* logo = nullptr;     // contain-fitted into a wide box
  CImageResource* square_border = nullptr;
  CImageResource* round_border = nullptr;
  CMovieResource* movie = nullptr;  // no configuration host: shows its fallback
  CEditResource* edit = nullptr;
};

// Constructs a T, hands ownership to the view through AddWidget and returns the raw pointer. That
// pointer is valid only while the view lives.
template <typename T, typename... Args>
T* Add(IBaseView* view, Args&&... args) {
  return view->AddWidget(std::make_unique<T>(std::forward<Args>(args)...));
}

// Every layout uses identifier 90. The weight sets the row's share of the parent's space against
// its siblings.
CLayoutResource* Row(IBaseView* view, CLayoutResource* parent, uint32_t weight, int32_t spacing) {
  auto* row = Add<CLayoutResource>(view, 90, kLayoutRow);
  row->SetSpacing(spacing);
  parent->AddChild(row, weight);
  return row;
}

// A row a third as high as the others, centred in its slot: pictures beside captions are
// contain-fitted to the row's height, as on the pages (about 16 to 20 pixels at scale 1).
CLayoutResource* ThinRow(IBaseView* view, CLayoutResource* parent, int32_t spacing) {
  // The slot column splits its height 1:1:1 among spacer, row and spacer, so the row gets the
  // middle third.
  auto* slot = Add<CLayoutResource>(view, 90, kLayoutColumn);
  parent->AddChild(slot, 1);
  slot->AddChild(Add<CSpacerResource>(view, 91), 1);
  auto* row = Add<CLayoutResource>(view, 90, kLayoutRow);
  row->SetSpacing(spacing);
  slot->AddChild(row, 1);
  slot->AddChild(Add<CSpacerResource>(view, 91), 1);
  return row;
}

// The root column holds six children of weight 1. At scale 1 that is about (400 - 24 margin - 5 *
// 8 spacing) / 6 = 56 pixels each. The two picture rows use a third of that.
Gallery BuildGallery(GalleryView* view, IResourceMgr* skin) {
  Gallery g;
  const WidgetStyle plain = MakeDefaultStyle(5);

  g.root = Add<CLayoutResource>(view, 90, kLayoutColumn);
  g.root->SetMargins(12, 12, 12, 12);
  g.root->SetSpacing(8);
  WidgetStyle page = plain;
  page.fill_color = kWhite;
  page.border_width = 1;
  page.border_color = 0xFFFAFAFA;
  const WidgetStyles page_styles = Styles(page);
  // A white page fill with a 1-pixel border set as the root background. It is the white that the
  // corner and glyph checks expect around shapes.
  g.background = Add<CImageResource>(view, kWidgetBackground, 0, nullptr, &page_styles);
  g.root->SetBackground(g.background);

  // Row 0: the default button in its four states, and the install button.
  CLayoutResource* row0 = Row(view, g.root, 1, 8);
  const wchar_t* state_names[4] = {L"正常", L"悬停", L"按下", L"禁用"};
  for (int i = 0; i < 4; ++i) {
    g.state_buttons[i] = Add<CButtonResource>(view, 10 + i, state_names[i]);
    // Button i is put into state i, so state_fills[i] in ShowAndCheck checks the matching state.
    g.state_buttons[i]->SetState(i);
    row0->AddChild(g.state_buttons[i], 2);
  }
  WidgetStyle red = plain;
  red.text_color = kWhite;
  red.fill_color = kInstallRed;
  red.corner_radius = 10;
  red.horizontal_alignment = kAlignCenter;
  red.font_size = 18;
  const WidgetStyles red_styles = Styles(red);
  g.install = Add<CButtonResource>(view, 20, L"立即安装", &red_styles);
  row0->AddChild(g.install, 4);

  // Row 1: buttons with pictures.
  CLayoutResource* row1 = ThinRow(view, g.root, 8);
  WidgetStyle link_style = plain;
  // A zero alpha on the fill and border leaves the page white behind these link-like buttons.
  link_style.fill_color = 0x00FFFFFF;
  link_style.border_color = 0x00FFFFFF;
  link_style.text_color = 0xFF4D4D4D;
  link_style.font_size = 14;
  const WidgetStyles back_styles = Styles(link_style);
  g.back = Add<CButtonResource>(view, 21, L"返回", &back_styles);
  g.back->SetStatePicture(0, skin->GetImage(L"custom_btn_back_normal.png"));
  row1->AddChild(g.back, 2);
  WidgetStyle custom_style = link_style;
  // With the caption on the far edge and the picture on the right, the checks expect the picture
  // flush with the right edge and the caption ending 3 pixels before it.
  custom_style.horizontal_alignment = kAlignFar;
  custom_style.picture_side = kPictureRight;
  const WidgetStyles custom_styles = Styles(custom_style);
  g.custom = Add<CButtonResource>(view, 22, L"自定义安装", &custom_styles);
  g.custom->SetStatePicture(0, skin->GetImage(L"main_word_custom_normal.png"));
  row1->AddChild(g.custom, 3);
  // Empty caption with aspect 1.0: the checks expect a square button.
  g.close = Add<CButtonResource>(view, 23, L"", &back_styles);
  g.close->SetAspectRatio(1.0);
  g.close->SetStatePicture(0, skin->GetImage(L"global_btn_close_normal.png"));
  row1->AddChild(g.close, 1);
  WidgetStyle grey = plain;
  grey.fill_color = 0xFFEEEEEE;
  grey.text_color = 0xFF333333;
  grey.horizontal_alignment = kAlignCenter;
  grey.font_size = 14;
  const WidgetStyles grey_styles = Styles(grey);
  g.disabled_no_picture = Add<CButtonResource>(view, 24, L"禁用无图", &grey_styles);
  g.disabled_no_picture->SetStatePicture(0, skin->GetImage(L"main_word_custom_normal.png"));
  // It is given a picture and then disabled. The check expects the caption to take the whole
  // rectangle, so the disabled state shows no picture.
  g.disabled_no_picture->SetState(kStateDisabled);
  row1->AddChild(g.disabled_no_picture, 3);

  // Row 2: check boxes and an underlined link.
  CLayoutResource* row2 = ThinRow(view, g.root, 8);
  WidgetStyles box_styles = DefaultCheckboxStyles(5);
  // Changing every state's style keeps the caption size the same whichever state is drawn.
  for (WidgetStyle& s : box_styles)
    s.font_size = 14;
  g.checked = Add<CCheckboxResource>(view, 25, L"我已阅读并同意",
                                     skin->GetImage(L"main_checkbox_select.png"),
                                     skin->GetImage(L"main_checkbox_deselect.png"), &box_styles);
  row2->AddChild(g.checked, 3);
  g.unchecked = Add<CCheckboxResource>(view, 26, L"同意并参加用户体验改善计划",
                                       skin->GetImage(L"main_checkbox_select.png"),
                                       skin->GetImage(L"main_checkbox_deselect.png"), &box_styles);
  // g.checked keeps its initial state, which the checks expect to be ticked. Only this box is
  // cleared.
  g.unchecked->SetChecked(false);
  row2->AddChild(g.unchecked, 4);
  WidgetStyles hover_box_styles = DefaultCheckboxStyles(5);
  for (WidgetStyle& s : hover_box_styles)
    s.font_size = 14;
  g.hovered_box =
      Add<CCheckboxResource>(view, 38, L"悬停", skin->GetImage(L"main_checkbox_select.png"),
                             skin->GetImage(L"main_checkbox_deselect.png"), &hover_box_styles);
  // Hover is forced through SetState because the pointer is parked at 0,0, away from the gallery.
  g.hovered_box->SetState(kStateHover);
  row2->AddChild(g.hovered_box, 2);
  WidgetStyle underlined = link_style;
  underlined.underline = true;
  const WidgetStyles underlined_styles = Styles(underlined);
  g.link = Add<CButtonResource>(view, 27, L"用户使用协议", &underlined_styles);
  row2->AddChild(g.link, 2);

  // Row 3: texts.
  CLayoutResource* row3 = Row(view, g.root, 1, 8);
  WidgetStyle para = plain;
  para.text_color = 0xFF666666;
  para.font_size = 14;
  // Top alignment keeps the wrapped second line inside the box, so the ink height can exceed 28 *
  // scale.
  para.vertical_alignment = kAlignNear;
  const WidgetStyles para_styles = Styles(para);
  g.paragraph = Add<CTextResource>(
      view, 28, L"安装尚未开始，关闭窗口会取消安装，点击“取消”后继续安装。", &para_styles);
  row3->AddChild(g.paragraph, 4);
  WidgetStyle glyph = plain;
  glyph.text_color = 0xFF1A1A1A;
  // A large size gives the two single-character texts enough pixels to tell their shapes apart.
  glyph.font_size = 28;
  glyph.horizontal_alignment = kAlignCenter;
  const WidgetStyles glyph_styles = Styles(glyph);
  g.glyph_an = Add<CTextResource>(view, 29, L"安", &glyph_styles);
  row3->AddChild(g.glyph_an, 1);
  g.glyph_zi = Add<CTextResource>(view, 30, L"自", &glyph_styles);
  row3->AddChild(g.glyph_zi, 1);
  WidgetStyle missing = plain;
  // This family does not exist on the system, so the text can only appear through a fallback font.
  missing.font_family = L"No Such Family Tavrin";
  missing.font_size = 16;
  missing.text_color = 0xFF1A1A1A;
  const WidgetStyles missing_styles = Styles(missing);
  g.fallback = Add<CTextResource>(view, 31, L"Fallback", &missing_styles);
  row3->AddChild(g.fallback, 2);

  // Row 4: progress bars at 0, 40 and 100 %, each 8 design pixels high.
  auto* bars = Add<CLayoutResource>(view, 90, kLayoutColumn);
  g.root->AddChild(bars, 1);
  WidgetStyle bar = plain;
  // For a progress bar, text_color paints the filled bar and fill_color the track, as the checks
  // at the bars show.
  bar.text_color = kBar;
  bar.fill_color = kTrack;
  bar.corner_radius = 100;
  const WidgetStyles bar_styles = Styles(bar);
  const uint32_t percentages[3] = {0, 40, 100};
  // The column alternates spacer and bar, ending with a spacer: seven equal parts. A 56-pixel slot
  // at scale 1 gives 8 pixels each.
  for (int i = 0; i < 3; ++i) {
    bars->AddChild(Add<CSpacerResource>(view, 91), 1);
    g.bars[i] = Add<CProgressResource>(view, 32 + i, &bar_styles);
    g.bars[i]->SetPercentage(percentages[i]);
    bars->AddChild(g.bars[i], 1);
  }
  bars->AddChild(Add<CSpacerResource>(view, 91), 1);

  // Row 5: a contain-fitted picture, borders, the edit box.
  CLayoutResource* row5 = Row(view, g.root, 1, 8);
  WidgetStyle letterbox = plain;
  // The letterbox colour fills the part of the wide box that the square logo leaves bare; it is
  // checked 3 pixels either side of the picture.
  letterbox.fill_color = kLetterbox;
  const WidgetStyles letterbox_styles = Styles(letterbox);
  g.logo =
      Add<CImageResource>(view, kWidgetImage, 35, skin->GetImage(L"logo.png"), &letterbox_styles);
  row5->AddChild(g.logo, 3);
  WidgetStyle boxed = plain;
  boxed.fill_color = kBoxFill;
  boxed.border_color = kBorderBlue;
  boxed.border_width = 3;
  const WidgetStyles square_styles = Styles(boxed);
  g.square_border = Add<CImageResource>(view, kWidgetImage, 36, nullptr, &square_styles);
  row5->AddChild(g.square_border, 1);
  // square_styles was copied before these changes, so only the round border gets radius 6 and
  // width 2.
  boxed.corner_radius = 6;
  boxed.border_width = 2;
  const WidgetStyles round_styles = Styles(boxed);
  g.round_border = Add<CImageResource>(view, kWidgetImage, 37, nullptr, &round_styles);
  row5->AddChild(g.round_border, 1);
  // With an empty host and path there is no configuration to ask, so the widget keeps
  // install_banner.png.
  g.movie = Add<CMovieResource>(view, view->window(), "", 80, "",
                                skin->GetImage(L"install_banner.png"), 39);
  g.movie->SetAspectRatio(2.0);
  row5->AddChild(g.movie, 2);
  WidgetStyles edit_styles = DefaultEditStyles(5);
  for (WidgetStyle& s : edit_styles)
    s.font_size = 14;
  g.edit = Add<CEditResource>(view, view->window(), &edit_styles);
  g.edit->SetOutsets(0, -12);
  row5->AddChild(g.edit, 3);
  return g;
}

// Pixels that differ clearly from `background` inside `r`.
int Ink(const Pixels& p, const WidgetRect& r, uint32_t background) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      n += ColourDistance(p.At(x, y), background) > 60 ? 1 : 0;
  return n;
}

// Rows that hold ink: the text's drawn height.
int InkHeight(const Pixels& p, const WidgetRect& r, uint32_t background) {
  int first = -1, last = -1;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      if (ColourDistance(p.At(x, y), background) > 60) {
        if (first < 0)
          first = y;
        last = y;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

std::string Hex(uint32_t c) {
  char text[16];
  // Masking drops the alpha byte, so only the six RGB hex digits are printed.
  snprintf(text, sizeof(text), "%06X", c & 0xFFFFFF);
  return text;
}

// The arguments are evaluated more than once, so they must have no side effects.
#define EXPECT_COLOUR(pixels, x, y, expected, tolerance)                                     \
  EXPECT_LE(ColourDistance((pixels).At((x), (y)), (expected)), (tolerance))                  \
      << "at " << (x) << "," << (y) << " got " << Hex((pixels).At((x), (y))) << " expected " \
      << Hex(expected)

// Keeps measurements from one ratio so the test can compare the 1.0 and 1.5 runs.
struct RunResult {
  WidgetRect install, logo, back, glyph, window;
  int glyph_ink_height = 0;
};

class GalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::SetCursorPos(0, 0);  // keep the pointer off the gallery
    store_ = std::make_unique<CResourceManager>(temp_.path() + L"\\", ::GetModuleHandleW(nullptr));
  }
  void TearDown() override { SetDisplayRatioForTesting(0); }

  // Shows the gallery at `ratio`, saves its capture as gallery_<name>.png and checks it.
  RunResult ShowAndCheck(double ratio, const wchar_t* name) {
    RunResult result;
    // The ratio is set before Create because the window size and LayoutScale follow it.
    SetDisplayRatioForTesting(ratio);
    GalleryWindow window;
    EXPECT_TRUE(window.Create(L"TavrinGalleryWindow", nullptr));
    const double s = LayoutScale();
    EXPECT_DOUBLE_EQ(s, ratio);
    window.view = std::make_unique<GalleryView>(window.window(), store_.get());
    Gallery g = BuildGallery(window.view.get(), store_.get());
    RECT client{};
    ::GetClientRect(window.window(), &client);
    // The root fills the client area, and its layout places every widget before the window is
    // shown.
    EXPECT_TRUE(g.root->SetRect(0, 0, client.right, client.bottom));
    ::ShowWindow(window.window(), SW_SHOWNORMAL);
    ::UpdateWindow(window.window());
    // A first pump covers the initial paint. The forced repaint and a second pump make the capture
    // show a finished frame.
    testing::PumpFor(700);
    ::InvalidateRect(window.window(), nullptr, FALSE);
    testing::PumpFor(300);
    const Pixels p = testing::CaptureWindow(window.window());
    std::printf("gallery %ls captured from %s\n", name,
                p.from_screen ? "the display" : "the window");
    const std::wstring folder = L"C:\\build\\artifacts\\ui";
    MakeDirectories(folder);
    EXPECT_TRUE(testing::SavePng(p, folder + L"\\gallery_" + name + L".png"));
    RECT wr{};
    ::GetWindowRect(window.window(), &wr);
    result.window = WidgetRect{wr.left, wr.top, wr.right, wr.bottom};
    // The capture measures 600 by 400 scaled and rounded half up: 900 by 600 at 1.5.
    EXPECT_EQ(p.width, RoundHalfUp(600 * ratio));
    EXPECT_EQ(p.height, RoundHalfUp(400 * ratio));
    const int tol = 3;

    // Fill colour of each button state, left of the centred caption.
    const uint32_t state_fills[4] = {0xFF4197FF, 0xFF62A6FB, 0xFF1873DE, 0xFFD8D8D8};
    for (int i = 0; i < 4; ++i) {
      const WidgetRect& r = g.state_buttons[i]->rect();
      // Samples a tenth of the width in from the left at mid-height, away from the centred
      // caption.
      EXPECT_COLOUR(p, r.left + r.width() / 10, r.top + r.height() / 2, state_fills[i], tol)
          << " state " << i;
    }

    // Rounded corners stay transparent: the page's white shows at the corner pixels, the red
    // fill reaches the last column and row in the middle of each edge.
    const WidgetRect& inst = g.install->rect();
    result.install = inst;
    // Corner pixels must stay page white, with tolerance 8 for edge anti-aliasing. Edge midpoints
    // one pixel in must be red, proving the fill reaches the edges.
    EXPECT_COLOUR(p, inst.left, inst.top, kWhite, 8);
    EXPECT_COLOUR(p, inst.right - 1, inst.top, kWhite, 8);
    EXPECT_COLOUR(p, inst.right - 1, inst.bottom - 1, kWhite, 8);
    EXPECT_COLOUR(p, inst.left, inst.bottom - 1, kWhite, 8);
    EXPECT_COLOUR(p, inst.left + inst.width() / 2, inst.top + 1, kInstallRed, tol);
    EXPECT_COLOUR(p, inst.right - 2, inst.top + inst.height() / 2, kInstallRed, tol);
    EXPECT_COLOUR(p, inst.left + inst.width() / 2, inst.bottom - 2, kInstallRed, tol);
    EXPECT_GT(Ink(p, g.install->CaptionRect(), kInstallRed), 0) << "caption drawn";

    // Progress bars: empty, 40 % of the track, full.
    for (int i = 0; i < 3; ++i) {
      const WidgetRect& track = g.bars[i]->rect();
      const int mid = track.top + track.height() / 2;
      const WidgetRect& bar = g.bars[i]->bar_rect();
      // Integer arithmetic truncates: a 500-pixel track gives a 200-pixel bar at 40 %.
      EXPECT_EQ(bar.width(), track.width() * (i == 0 ? 0 : i == 1 ? 40 : 100) / 100);
      if (i == 0) {
        EXPECT_COLOUR(p, track.left + track.width() / 2, mid, kTrack, tol);
      }
      if (i == 1) {
        // Samples 6 pixels inside and outside the bar end, then again at two fifths of the track,
        // so the drawn bar matches bar_rect.
        EXPECT_COLOUR(p, bar.right - 6, mid, kBar, tol);
        EXPECT_COLOUR(p, bar.right + 6, mid, kTrack, tol);
        EXPECT_COLOUR(p, track.left + track.width() * 2 / 5 - 6, mid, kBar, tol);
      }
      if (i == 2) {
        EXPECT_COLOUR(p, track.left + track.width() / 2, mid, kBar, tol);
      }
    }

    // The logo is contain-fitted (square, as high as its box) and centred.
    const WidgetRect& box = g.logo->rect();
    const WidgetRect& pic = g.logo->picture_rect();
    result.logo = pic;
    EXPECT_EQ(pic.height(), box.height());
    EXPECT_EQ(pic.width(), box.height());
    // Compares sums of edges rather than halves, so the centre can be off by half a pixel without
    // rounding trouble.
    EXPECT_LE(std::abs((pic.left + pic.right) - (box.left + box.right)), 1);
    const int logo_mid = pic.top + pic.height() / 2;
    EXPECT_COLOUR(p, pic.left - 3, logo_mid, kLetterbox, tol);
    EXPECT_COLOUR(p, pic.right + 3, logo_mid, kLetterbox, tol);
    // A point an eighth of the way into the logo at mid-height must be strongly red with little
    // green.
    const uint32_t logo_left = p.At(pic.left + pic.width() / 8, logo_mid);
    EXPECT_GT(testing::Red(logo_left), 200) << Hex(logo_left);
    EXPECT_LT(testing::Green(logo_left), 150) << Hex(logo_left);

    // Chinese text is drawn as glyphs: two different characters leave different marks (missing
    // glyphs would draw the same box twice).
    const WidgetRect& an = g.glyph_an->rect();
    const WidgetRect& zi = g.glyph_zi->rect();
    result.glyph = an;
    const int ink_an = Ink(p, an, kWhite);
    const int ink_zi = Ink(p, zi, kWhite);
    EXPECT_GT(ink_an, 20);
    EXPECT_GT(ink_zi, 20);
    // Counts positions where exactly one of the two boxes has ink. It walks an's size over both
    // boxes, which sit side by side with equal weight.
    int differing = 0;
    for (int y = 0; y < an.height(); ++y)
      for (int x = 0; x < an.width(); ++x)
        differing += (ColourDistance(p.At(an.left + x, an.top + y), kWhite) > 60) !=
                     (ColourDistance(p.At(zi.left + x, zi.top + y), kWhite) > 60);
    EXPECT_GT(differing, ink_an / 4) << "the two characters look alike: boxes instead of glyphs?";
    result.glyph_ink_height = InkHeight(p, an, kWhite);
    EXPECT_GT(Ink(p, g.paragraph->rect(), kWhite), 50);
    // Ink taller than 28 * scale pixels shows the paragraph wrapped onto a second line.
    EXPECT_GT(InkHeight(p, g.paragraph->rect(), kWhite), static_cast<int>(28 * s))
        << "the paragraph wraps onto a second line";
    EXPECT_GT(Ink(p, g.fallback->rect(), kWhite), 20) << "a missing family falls back";

    // Pictures beside captions; a disabled button without its picture gives the caption the
    // whole button.
    EXPECT_EQ(g.back->CaptionRect().left, g.back->button_picture_rect().right + 3);
    EXPECT_EQ(g.back->button_picture_rect().left, g.back->rect().left);
    result.back = g.back->button_picture_rect();
    EXPECT_EQ(g.custom->button_picture_rect().right, g.custom->rect().right);
    EXPECT_EQ(g.custom->CaptionRect().right, g.custom->button_picture_rect().left - 3);
    EXPECT_EQ(g.disabled_no_picture->CaptionRect(), g.disabled_no_picture->rect());
    EXPECT_EQ(g.close->rect().width(), g.close->rect().height()) << "aspect ratio 1.0";
    EXPECT_GT(Ink(p, g.back->button_picture_rect(), kWhite), 5) << "back arrow drawn";

    // Check boxes: the ticked mark is red at its top edge, the empty one white inside.
    const WidgetRect& on = g.checked->box_picture_rect();
    const WidgetRect& off = g.unchecked->box_picture_rect();
    // The ticked box is sampled 2 pixels below its top edge at its centre. The empty box is
    // sampled a third of the way down.
    EXPECT_COLOUR(p, on.left + on.width() / 2, on.top + 2, kInstallRed, 12);
    EXPECT_COLOUR(p, off.left + off.width() / 2, off.top + off.height() / 3, kWhite, tol);
    EXPECT_GT(Ink(p, g.checked->CaptionRect(), kWhite), 20);

    // The hover style of a check box colours its caption blue.
    int blue = 0;
    const WidgetRect hc = g.hovered_box->CaptionRect();
    for (int y = hc.top; y < hc.bottom; ++y)
      for (int x = hc.left; x < hc.right; ++x)
        blue += ColourDistance(p.At(x, y), 0xFF4197FF) < 40 ? 1 : 0;
    EXPECT_GT(blue, 5) << "hover caption drawn in 0xFF4197FF";

    // The banner without an animation shows its fallback, contain-fitted (2:1 into 2:1).
    const WidgetRect& mp = g.movie->picture_rect();
    const WidgetRect& mr = g.movie->rect();
    // A 2:1 picture contain-fitted into a 2:1 widget matches its rectangle within one pixel on
    // each axis.
    EXPECT_LE(std::abs(mp.left - mr.left) + std::abs(mp.right - mr.right), 1) << "fills the width";
    EXPECT_LE(std::abs(mp.top - mr.top) + std::abs(mp.bottom - mr.bottom), 1);
    EXPECT_LE(std::abs(g.movie->rect().width() - 2 * g.movie->rect().height()), 1);
    // Samples a tenth of the width in from the left and a fifth of the height up from the bottom.
    const uint32_t banner_pixel = p.At(mp.left + mp.width() / 10, mp.bottom - mp.height() / 5);
    EXPECT_LT(testing::Red(banner_pixel), 140) << Hex(banner_pixel) << " deep indigo of the banner";
    EXPECT_GT(testing::Blue(banner_pixel), 60) << Hex(banner_pixel);

    // Borders: a square one n pixels wide, a rounded one with the fill inside.
    const WidgetRect& sq = g.square_border->rect();
    // The border width is scaled and truncated: 3 at 1.0 and 4 at 1.5. The check samples one pixel
    // in, on the border, and n + 2 in, on the fill.
    const int n = static_cast<int>(3 * s);
    const int sq_mid = sq.top + sq.height() / 2;
    EXPECT_COLOUR(p, sq.left + 1, sq_mid, kBorderBlue, 40);
    EXPECT_COLOUR(p, sq.left + n + 2, sq_mid, kBoxFill, tol);
    const WidgetRect& rb = g.round_border->rect();
    EXPECT_COLOUR(p, rb.left, rb.top + rb.height() / 2, kBorderBlue, 60);
    EXPECT_COLOUR(p, rb.left + rb.width() / 2, rb.top + rb.height() / 2, kBoxFill, tol);
    // The top-left corner pixel must show page white, since the rounded border leaves the corner
    // undrawn.
    EXPECT_COLOUR(p, rb.left, rb.top, kWhite, 40) << " rounded border corner";

    // The edit box: a native child on the widget's rectangle.
    EXPECT_TRUE(::IsWindowVisible(g.edit->control()));
    RECT er{};
    ::GetWindowRect(g.edit->control(), &er);
    // The control's offset from the outer window rectangle must equal the widget rectangle. The
    // width must match too.
    EXPECT_EQ(er.left - wr.left, g.edit->rect().left);
    EXPECT_EQ(er.top - wr.top, g.edit->rect().top);
    EXPECT_EQ(er.right - er.left, g.edit->rect().width());
    EXPECT_EQ(g.edit->GetText(), L"C:/");
    // The control carries an EditClassPtr property that points back at its widget.
    EXPECT_EQ(::GetPropW(g.edit->control(), L"EditClassPtr"), g.edit);

    window.view.reset();  // widgets (and the edit control) before the window
    return result;
  }

  testing::TempFolder temp_;
  testing::RecordingLogger log_;
  std::unique_ptr<CResourceManager> store_;
};

TEST_F(GalleryTest, RendersEveryWidgetAtScaleOneAndAtRatioOneAndAHalf) {
  // Each call builds, captures and destroys its own window, so the two ratios do not share
  // widgets.
  const RunResult one = ShowAndCheck(1.0, L"1.0");
  const RunResult big = ShowAndCheck(1.5, L"1.5");
  EXPECT_EQ(one.window.width(), 600);
  EXPECT_EQ(one.window.height(), 400);
  EXPECT_EQ(big.window.width(), 900);
  EXPECT_EQ(big.window.height(), 600);
  // Every size grows by 1.5 (within the rounding of the layout).
  auto grows = [](int small, int large) { return std::abs(large * 2 - small * 3) <= 3; };
  EXPECT_TRUE(grows(one.install.width(), big.install.width()))
      << one.install.width() << " -> " << big.install.width();
  EXPECT_TRUE(grows(one.install.height(), big.install.height()));
  EXPECT_TRUE(grows(one.logo.width(), big.logo.width()));
  EXPECT_TRUE(grows(one.back.height(), big.back.height()));
  EXPECT_TRUE(grows(one.glyph.height(), big.glyph.height()));
  ASSERT_GT(one.glyph_ink_height, 0);
  // Ink height compares the drawn glyphs, not the boxes, so it shows the font size itself scaled.
  const double text_growth = static_cast<double>(big.glyph_ink_height) / one.glyph_ink_height;
  EXPECT_NEAR(text_growth, 1.5, 0.2) << "font sizes grow with the layout scale";
}

}  // namespace
}  // namespace tavrin
