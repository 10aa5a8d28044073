#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

namespace tallify {

// A screen that stands in for one not built yet, so that the way to it already works:
// its title is the localized `titleKey`, and it says that the screen is not available yet.
class PlaceholderViewController : public uikit::UIViewController {
 public:
  explicit PlaceholderViewController(std::string titleKey) : titleKey_(std::move(titleKey)) {}

  const std::string& titleKey() const { return titleKey_; }
  const std::shared_ptr<uikit::UILabel>& messageLabel() const { return message_; }

  void viewDidLoad() override;

 private:
  std::string titleKey_;
  std::shared_ptr<uikit::UILabel> message_;
};

}  // namespace tallify
