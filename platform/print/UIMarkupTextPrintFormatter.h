#pragma once

#include <string>

namespace print {

// The HTML a page renderer lays out (the platform's UIMarkupTextPrintFormatter). A value
// holder: the layout happens when the renderer is asked for its pages.
class UIMarkupTextPrintFormatter {
 public:
  explicit UIMarkupTextPrintFormatter(std::string markupText) : markupText_(std::move(markupText)) {}
  const std::string& markupText() const { return markupText_; }

 private:
  std::string markupText_;
};

}  // namespace print
