/*
 * Supplies style values and small builders shared by the page views. PageStyle derives a default
 * style from the OS version class, and FourStyles copies it into the four widget states. The
 * colour builders then overwrite single fields per state. The widget builders return owned widgets
 * that the caller adds to its view and layouts.
 */
#include "pages/page_styles.h"

#include "core/support/system_info.h"
#include "telemetry/logger_server.h"
#include "ui/resource_manager.h"

namespace tavrin {

WidgetStyle PageStyle() {
  return MakeDefaultStyle(OsVersionClass());
}

WidgetStyles FourStyles(const WidgetStyle& style) {
  return {style, style, style, style};
}

WidgetStyles RedButtonStyles() {
  WidgetStyle base = PageStyle();
  base.text_color = 0xFFFFFFFF;
  base.corner_radius = 2;
  base.horizontal_alignment = kAlignCenter;
  base.vertical_alignment = kAlignCenter;
  // Shared fields are set on the base before it is copied, so afterwards only the fill differs
  // between the four states.
  WidgetStyles styles = FourStyles(base);
  styles[kStateNormal].fill_color = 0xFFFA3C3C;
  styles[kStateHover].fill_color = 0xFFFF5454;
  styles[kStatePressed].fill_color = 0xFFF32E2E;
  styles[kStateDisabled].fill_color = 0xFFF59696;
  return styles;
}

WidgetStyles PageBackgroundStyles() {
  WidgetStyles styles = FourStyles(PageStyle());
  styles[kStateNormal].fill_color = 0xFFFFFFFF;
  styles[kStateNormal].border_width = 1;
  styles[kStateNormal].border_color = 0xFFFAFAFA;
  return styles;
}

std::unique_ptr<CButtonResource> MakeCloseButton(int32_t id, IResourceMgr* resources) {
  WidgetStyles styles = FourStyles(PageStyle());
  // The disabled state keeps the default fill and border; only normal, hover and pressed become
  // transparent.
  for (const int32_t state : {kStateNormal, kStateHover, kStatePressed}) {
    styles[state].fill_color = kTransparent;
    styles[state].border_color = kTransparent;
  }
  auto close = std::make_unique<CButtonResource>(id, L"", &styles);
  close->SetAspectRatio(1.0);
  if (resources) {
    close->SetStatePicture(kStateNormal, resources->GetImage(L"global_btn_close_normal.png"));
    close->SetStatePicture(kStateHover, resources->GetImage(L"global_btn_close_hover.png"));
    close->SetStatePicture(kStatePressed, resources->GetImage(L"global_btn_close_hover.png"));
  }
  return close;
}

std::unique_ptr<CLayoutResource> MakeLayout(int32_t id,
                                            int32_t orientation,
                                            int32_t left,
                                            int32_t top,
                                            int32_t right,
                                            int32_t bottom) {
  auto layout = std::make_unique<CLayoutResource>(id, orientation);
  layout->SetMargins(left, top, right, bottom);
  return layout;
}

void LayOutInClientArea(CLayoutResource* root, HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  // GetClientRect reports left and top as zero, so the root spans from the inner corner to the
  // client width and height.
  root->SetRect(client.left, client.top, client.right, client.bottom);
}

void ReportPageBuilt(bool reinstall, const char* windows_name) {
  ILoggerServer& reporter = LoggerServer();
  // Clears properties set for earlier events on the shared reporter before setting the two that go
  // with vInstallPage.
  reporter.ClearProperties();
  reporter.SetBoolProperty("is_reinstall", reinstall);
  reporter.SetStringProperty("windows_name", windows_name);
  reporter.SendEvent("vInstallPage");
}

}  // namespace tavrin
