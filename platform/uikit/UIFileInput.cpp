/*
 * Records a chosen file's name in display form and hands the choice to the matching handler.
 */
#include "platform/uikit/UIFileInput.h"

#include "platform/foundation/OutsideText.h"

namespace uikit {

std::string UIFileInput::displayName(const std::string& name) {
  // Both separators count, so "a/b\c.txt" gives "c.txt".
  const size_t slash = name.find_last_of("/\\");
  // Control characters are removed before the length cap, so the 255 bytes count what remains.
  std::string out = foundation::withoutControlCharacters(slash == std::string::npos ? name : name.substr(slash + 1));
  constexpr size_t kLongest = 255;
  if (out.size() > kLongest) {
    size_t cut = kLongest;
    // Never end inside a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

void UIFileInput::userChoseFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  chosenFileName_ = displayName(name);
  // The name is recorded before the handler runs, so the handler can read chosenFileName;
  // ValueChanged is sent even without a handler.
  if (fileHandler) fileHandler(*this, chosenFileName_, bytes);
  sendActionsForControlEvents(UIControlEvents::ValueChanged);
}

void UIFileInput::userChoseTooLargeFile(const std::string& name) {
  chosenFileName_ = displayName(name);
  if (tooLargeHandler) tooLargeHandler(*this, chosenFileName_);
}

}  // namespace uikit
