#pragma once

namespace uikit {

// A screen whose input may stop the user from leaving it with the navigation bar's back
// button. Navigation controllers ask the top screen before a back tap pops it; a pop done
// in code never asks. A screen adopts it by deriving from it.
class ValidationDelegate {
 public:
  virtual ~ValidationDelegate() = default;
  // True when the screen's input may be accepted and the screen may be left. A screen
  // answering false has already marked the offending fields.
  [[nodiscard]] virtual bool validate() = 0;
};

}  // namespace uikit
