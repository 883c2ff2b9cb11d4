#include "ui/gdiplus_session.h"

namespace tavrin {

void GdiplusSession::Start() {
  if (status_ == Gdiplus::Ok)
    return;
  Gdiplus::GdiplusStartupInput input;  // version 1, no callback, background thread kept
  status_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr);
}

GdiplusSession::~GdiplusSession() {
  if (status_ == Gdiplus::Ok)
    Gdiplus::GdiplusShutdown(token_);
}

}  // namespace tavrin
