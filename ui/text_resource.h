// Text blocks (type 5): the text wraps onto further lines within the rectangle.
#pragma once

#include <string>

#include "ui/image_resource.h"

namespace tavrin {

class CTextResource : public CImageResource {
 public:
  CTextResource(int32_t id, const std::wstring& text, const WidgetStyles* styles = nullptr);

  bool Draw(HDC dc) override;

  void SetText(const std::wstring& text) { text_ = text; }
  const std::wstring& text() const { return text_; }

 private:
  std::wstring text_;
};

}  // namespace tavrin
