#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uikit {

// An image, in one of two forms:
//  - named: a resource name ("icon_validationerror.png", "cm.add"); the renderer fetches
//    the named file (or draws the named icon), and tests read the name;
//  - data: encoded image bytes that a decoder already checked, with their media type and
//    pixel size (a photo). The layer never decodes pixels itself.
class UIImage {
 public:
  // The decoded form's facts.
  struct Data {
    std::vector<uint8_t> bytes;
    std::string mediaType;  // "image/jpeg", "image/png"
    uint32_t width = 0;
    uint32_t height = 0;
  };

  explicit UIImage(std::string name) : name_(std::move(name)) {}
  explicit UIImage(Data data) : data_(std::move(data)) {}

  // The image named `name`; nullptr for an empty name. Whether a file of that name exists
  // is the renderer's concern.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    return std::make_shared<UIImage>(name);
  }

  // The name of a named image; "" for a data image.
  const std::string& name() const { return name_; }
  // The bytes and facts of a data image; nothing for a named one.
  const std::optional<Data>& data() const { return data_; }

 private:
  std::string name_;
  std::optional<Data> data_;
};

}  // namespace uikit
