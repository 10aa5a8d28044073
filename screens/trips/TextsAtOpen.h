#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/UITextInput.h"

namespace tallify {

// The texts an editor's fields held once it had opened, to tell whether the person typed
// anything since: an editor that holds such typing refuses to be closed by a gesture
// (UIViewController::isModalInPresentation), so that only its own Cancel throws it away.
class TextsAtOpen {
 public:
  // Takes the texts `fields` hold now (a null field is passed over).
  void take(std::initializer_list<std::shared_ptr<uikit::UITextInput>> fields) {
    texts_.clear();
    for (const auto& field : fields) {
      if (field) texts_.emplace_back(field, field->text());
    }
  }
  // Whether a field holds another text than it did when taken.
  bool changed() const {
    for (const auto& [field, text] : texts_) {
      if (field->text() != text) return true;
    }
    return false;
  }

 private:
  std::vector<std::pair<std::shared_ptr<uikit::UITextInput>, std::string>> texts_;
};

}  // namespace tallify
