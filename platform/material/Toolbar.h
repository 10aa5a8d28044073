#pragma once

#include <memory>
#include <string>

#include "platform/material/Bar.h"
#include "platform/uikit/UILabel.h"

namespace material {

// A bar with a title and a detail line in its centre (the head of a card).
class Toolbar : public Bar {
 public:
  Toolbar();
  const char* className() const override { return "Toolbar"; }

  const std::string& title() const { return titleLabel_->text; }
  void setTitle(std::string title) { titleLabel_->text = std::move(title); }
  const std::string& detail() const { return detailLabel_->text; }
  void setDetail(std::string detail) { detailLabel_->text = std::move(detail); }
  const std::shared_ptr<uikit::UILabel>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<uikit::UILabel>& detailLabel() const { return detailLabel_; }

 private:
  std::shared_ptr<uikit::UILabel> titleLabel_;
  std::shared_ptr<uikit::UILabel> detailLabel_;
};

}  // namespace material
