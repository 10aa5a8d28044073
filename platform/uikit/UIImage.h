#pragma once

#include <memory>
#include <string>

namespace uikit {

// An image by its resource name ("icon_validationerror.png", "cm.add"). The layer never
// decodes pixels: the renderer fetches the named file (or draws the named icon), and
// tests read the name.
class UIImage {
 public:
  explicit UIImage(std::string name) : name_(std::move(name)) {}

  // The image named `name`; nullptr for an empty name. Whether a file of that name exists
  // is the renderer's concern.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    return std::make_shared<UIImage>(name);
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace uikit
