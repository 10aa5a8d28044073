#pragma once

#include <string>

#include "platform/base/Date.h"
#include "platform/uikit/UIControl.h"

namespace uikit {

// A date picker in date mode: the user picks a calendar day; the time of day stays. Each
// accepted pick sends ValueChanged; setDate in code sends nothing. The page draws it as
// its own date input, which speaks "YYYY-MM-DD".
class UIDatePicker : public UIControl {
 public:
  using UIControl::UIControl;
  const char* className() const override { return "UIDatePicker"; }

  foundation::Date date() const { return date_; }
  void setDate(foundation::Date date) { date_ = date; }

  // The day as the page shows it: "YYYY-MM-DD" in the process's time zone.
  std::string dayText() const;
  // The user picked the day `text` ("YYYY-MM-DD"): the date moves to that day in the
  // process's time zone at the same time of day, and ValueChanged is sent. A malformed or
  // impossible day is refused (false) and changes nothing.
  [[nodiscard]] bool pickDay(const std::string& text);

  // What a screen reader calls the picker (the page's date input has no label of its own).
  std::string accessibilityLabel;

 private:
  foundation::Date date_ = foundation::Date::now();
};

}  // namespace uikit
