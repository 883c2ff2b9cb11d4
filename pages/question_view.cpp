/*
 * Builds the shared question box as a widget tree: a root column with a bordered white background,
 * a title row with the product name and an optional close button, a body with the icon and heading
 * above the message, and a row of grey and red answer buttons. The constructor assembles and sizes
 * the tree once. Afterwards UpdateStates changes only the buttons with identifiers 1 to 3.
 * ClickedButtonId turns a clicked index into an identifier for the subclasses' click handlers, and
 * HideAndClose is the dialogs' way out.
 */
#include "pages/question_view.h"

#include <memory>

#include "pages/page_styles.h"
#include "ui/button_resource.h"
#include "ui/image_resource.h"
#include "ui/resource_manager.h"
#include "ui/spacer_resource.h"
#include "ui/text_resource.h"
#include "ui/view_rules.h"
#include "ui/window_messages.h"

namespace tavrin {
namespace {

constexpr wchar_t kProductName[] = L"Tavrin Orvik";
constexpr int32_t kTextSize = 14;
// Width over height of the two answer buttons (38 by 15).
constexpr double kAnswerButtonAspect = 38.0 / 15.0;

// Every text in the box uses this base: the page style with a transparent fill, so the text lies
// on its row's background, size kTextSize, and the given colour and vertical alignment.
WidgetStyles TextStyles(uint32_t text_color, int32_t vertical_alignment) {
  WidgetStyle style = PageStyle();
  style.text_color = text_color;
  style.fill_color = kTransparent;
  style.font_size = kTextSize;
  style.vertical_alignment = vertical_alignment;
  return FourStyles(style);
}

// Styles of the states 0..2 of an answer button; the disabled style keeps the defaults (the
// buttons are never disabled).
WidgetStyle AnswerButtonBase() {
  WidgetStyle base = PageStyle();
  base.corner_radius = 2;
  base.font_size = kTextSize;
  base.horizontal_alignment = kAlignCenter;
  base.vertical_alignment = kAlignCenter;
  return base;
}

// The grey first button: fill and border 0xFFF2F2F2 (0xFFD8D8D8 pressed), text 0xFF666666
// (0xFF474747 hover and pressed), border width 1.
WidgetStyles GreyButtonStyles() {
  // Starts from four page styles so that the entry the loop leaves alone, index 3, keeps the
  // defaults.
  WidgetStyles styles = FourStyles(PageStyle());
  WidgetStyle base = AnswerButtonBase();
  base.border_width = 1;
  const uint32_t fills[] = {0xFFF2F2F2, 0xFFF2F2F2, 0xFFD8D8D8};
  const uint32_t texts[] = {0xFF666666, 0xFF474747, 0xFF474747};
  for (size_t state = 0; state < 3; ++state) {
    styles[state] = base;
    styles[state].fill_color = fills[state];
    // In each state the border takes the fill's colour, so the one-pixel border never shows as a
    // separate outline.
    styles[state].border_color = fills[state];
    styles[state].text_color = texts[state];
  }
  return styles;
}

// The red second button: fills 0xFFFA3C3C / 0xFFFF5454 / 0xFFF32E2E, white text.
WidgetStyles RedAnswerStyles() {
  WidgetStyles styles = FourStyles(PageStyle());
  const uint32_t fills[] = {0xFFFA3C3C, 0xFFFF5454, 0xFFF32E2E};
  for (size_t state = 0; state < 3; ++state) {
    // No border width is set here, so the red button keeps the base style's width, unlike the grey
    // button's 1.
    styles[state] = AnswerButtonBase();
    styles[state].fill_color = fills[state];
    styles[state].text_color = 0xFFFFFFFF;
  }
  return styles;
}

}  // namespace

CQuestionView::CQuestionView(HWND window,
                             IResourceMgr* resources,
                             Kind kind,
                             const QuestionContents& contents)
    : IBaseView(window, resources, kind) {
  // Identifiers 1 through 3 (the two answers and the close button) are the interactive ones;
  // layouts (6) and spacers (7) fall outside the range.
  SetInteractiveRange(kButton1Id, kCloseId);
  // Escape is the close button where the box has one. Enter presses only a button the user has
  // put the focus on with Tab: which of the two is the safe answer differs from box to box.
  SetKeyButtons(0, contents.close_button ? kCloseId : 0);
  // Without a resource manager the icon gets a null picture, so the box can still be built.
  auto picture = [resources](const wchar_t* name) {
    return resources ? resources->GetImage(name) : nullptr;
  };

  // 1, 2: root column and its background.
  auto* root = AddWidget(MakeLayout(kLayoutId, kLayoutColumn));
  WidgetStyles background_styles = FourStyles(PageStyle());
  background_styles[kStateNormal].fill_color = 0xFFFFFFFF;
  background_styles[kStateNormal].border_width = 1;
  background_styles[kStateNormal].border_color = 0xFFFAFAFA;
  background_styles[kStateNormal].corner_radius = contents.corner_radius;
  auto* background = AddWidget(
      std::make_unique<CImageResource>(kWidgetBackground, 0, nullptr, &background_styles));
  root->SetBackground(background);

  // 3..6: title row with its bar, the product name and the close button.
  auto* title_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow, 10, 5, 10, 5));
  WidgetStyles bar_styles = FourStyles(PageStyle());
  bar_styles[kStateNormal].fill_color = 0xFFF9F9F9;
  bar_styles[kStateNormal].border_width = 1;
  bar_styles[kStateNormal].corner_radius = contents.corner_radius;
  bar_styles[kStateNormal].border_color = contents.title_border_color;
  auto* title_bar =
      AddWidget(std::make_unique<CImageResource>(kWidgetBackground, 0, nullptr, &bar_styles));
  title_row->SetBackground(title_bar);
  const WidgetStyles name_styles = TextStyles(0xFF666666, kAlignCenter);
  auto* name =
      AddWidget(std::make_unique<CTextResource>(contents.text_id, kProductName, &name_styles));
  title_row->AddChild(name, 27);
  // Without a close button the title row holds only the name, and Escape was given 0 above.
  if (contents.close_button) {
    auto* close = AddWidget(MakeCloseButton(kCloseId, resources));
    title_row->AddChild(close, 1);
  }
  root->AddChild(title_row, 3);

  // 7..16: body column, text column, heading row (icon, gap, heading), message row.
  auto* body = AddWidget(MakeLayout(kLayoutId, kLayoutColumn, 24, 16, 24, 16));
  auto* text_column = AddWidget(MakeLayout(kLayoutId, kLayoutColumn));
  auto* heading_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  auto* icon = AddWidget(
      std::make_unique<CImageResource>(kWidgetImage, contents.icon_id, picture(contents.icon)));
  heading_row->AddChild(icon, 30);
  heading_row->AddChild(AddWidget(std::make_unique<CSpacerResource>(kSpacerId)), 16);
  const WidgetStyles heading_styles = TextStyles(0xFF1A1A1A, kAlignCenter);
  heading_row->AddChild(AddWidget(std::make_unique<CTextResource>(
                            contents.text_id, contents.heading, &heading_styles)),
                        300);
  text_column->AddChild(heading_row, 40);
  auto* message_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  // The two gaps put the message exactly under the heading, past the icon and its gap.
  message_row->AddChild(AddWidget(std::make_unique<CSpacerResource>(kSpacerId)), 30);
  message_row->AddChild(AddWidget(std::make_unique<CSpacerResource>(kSpacerId)), 16);
  const WidgetStyles message_styles = TextStyles(0xFF666666, kAlignNear);
  message_row->AddChild(AddWidget(std::make_unique<CTextResource>(
                            contents.text_id, contents.message, &message_styles)),
                        300);
  text_column->AddChild(message_row, 60);
  body->AddChild(text_column, 5);

  // 17..21: button row.
  auto* button_row = AddWidget(MakeLayout(kLayoutId, kLayoutRow));
  // The leading spacer (15) against the buttons' 6, 1 and 6 keeps both answers together at the
  // right end of the row.
  button_row->AddChild(AddWidget(std::make_unique<CSpacerResource>(kSpacerId)), 15);
  const WidgetStyles grey = GreyButtonStyles();
  auto* first = AddWidget(std::make_unique<CButtonResource>(kButton1Id, contents.button1, &grey));
  first->SetAspectRatio(kAnswerButtonAspect);
  button_row->AddChild(first, 6);
  button_row->AddChild(AddWidget(std::make_unique<CSpacerResource>(kSpacerId)), 1);
  const WidgetStyles red = RedAnswerStyles();
  auto* second = AddWidget(std::make_unique<CButtonResource>(kButton2Id, contents.button2, &red));
  second->SetAspectRatio(kAnswerButtonAspect);
  button_row->AddChild(second, 6);
  body->AddChild(button_row, 2);
  root->AddChild(body, 17);

  // Sizing comes last, once every child is attached. The root takes the whole client rectangle, so
  // a 400 by 200 main window gives a 400 by 200 root.
  RECT client{};
  ::GetClientRect(window, &client);
  root->SetRect(client.left, client.top, client.right, client.bottom);
}

// Walks every widget and skips all but buttons with identifiers 1 to 3. For each of these,
// NextButtonState works out the next state from whether its index is the target, the event and the
// current state. A target that names no widget, such as -1, makes every button a non-target.
bool CQuestionView::UpdateStates(int32_t target, uint32_t event) {
  bool changed = false;
  for (size_t i = 0; i < widget_count(); ++i) {
    IBaseResource* w = widget(static_cast<int32_t>(i));
    if (w->type() != kWidgetButton || w->id() < kButton1Id || w->id() > kCloseId)
      continue;
    const int32_t next = NextButtonState(static_cast<int32_t>(i) == target, event, w->state());
    if (next != w->state()) {
      w->SetState(next);
      changed = true;
    }
  }
  return changed;
}

// Returns the identifier of any button, not only 1 to 3, so callers check the range themselves; -1
// covers both a null widget and one that is not a button.
int32_t CQuestionView::ClickedButtonId(int32_t index) const {
  const IBaseResource* w = widget(index);
  if (!w || w->type() != kWidgetButton)
    return -1;
  return w->id();
}

LRESULT CQuestionView::HandleDialogMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Only these six messages reach the shared view handling; any other message a dialog should
  // handle has to be listed here.
  switch (message) {
    case WM_PAINT:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_WIDGET_CLICK:
    case WM_KEYDOWN:
      return HandleStandardMessage(message, wparam, lparam);
    default:
      return ::DefWindowProcW(window_, message, wparam, lparam);
  }
}

// Hides first, so the box disappears before the two posted messages are taken from the queue.
void CQuestionView::HideAndClose() {
  ::ShowWindow(window_, SW_HIDE);
  ::PostMessageW(window_, WM_CLOSE, 0, 0);
  ::PostMessageW(window_, WM_QUIT, 0, 0);
}

}  // namespace tavrin
