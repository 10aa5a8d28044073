#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/UIControl.h"

namespace uikit {

// Which camera a file input asks for on a phone (the page's `capture`); None: no camera,
// the user picks a file.
enum class UIFileInputCapture { None, User, Environment };

// A control through which the user hands the app one file (the browser draws it as a file
// input). It carries what the chooser offers (the accept list, the camera) and the largest
// file it takes; the chosen file's bytes go to `fileHandler`, and a file over the limit
// goes, unread, to `tooLargeHandler` instead. The control keeps only the file's name, for
// display: the name is never a path, and nothing of the bytes stays once the handler has
// returned.
class UIFileInput : public UIControl {
 public:
  // The most any file input takes (the upload route's own limit).
  static constexpr size_t kMaximumBytes = 20 * 1024 * 1024;

  using FileHandler = std::function<void(UIFileInput& sender, const std::string& name, const std::vector<uint8_t>& bytes)>;
  using TooLargeHandler = std::function<void(UIFileInput& sender, const std::string& name)>;

  using UIControl::UIControl;
  const char* className() const override { return "UIFileInput"; }

  // The control's text (e.g. "Choose a file").
  std::string title;
  // The file types offered, as the browser's accept list: extensions and media types,
  // comma-separated (".vcf,text/vcard"); empty offers every file.
  std::string accept;
  UIFileInputCapture capture = UIFileInputCapture::None;
  FileHandler fileHandler;
  TooLargeHandler tooLargeHandler;

  // The largest file taken: the limit set, never more than kMaximumBytes.
  size_t maximumBytes() const { return maximumBytes_ < kMaximumBytes ? maximumBytes_ : kMaximumBytes; }
  void setMaximumBytes(size_t bytes) { maximumBytes_ = bytes; }

  // The name of the file chosen last ("" before any), as displayName made it.
  const std::string& chosenFileName() const { return chosenFileName_; }

  // What the user's choice does (the driver calls these; see Driver::chooseFile): records
  // the name, then hands the bytes to fileHandler and sends ValueChanged.
  void userChoseFile(const std::string& name, const std::vector<uint8_t>& bytes);
  // Records the name and tells tooLargeHandler; ValueChanged is not sent.
  void userChoseTooLargeFile(const std::string& name);

  // The part of a file name a person sees: the last path component (after any "/" or
  // "\"), without control characters, at most 255 bytes (cut at a character boundary).
  static std::string displayName(const std::string& name);

 private:
  size_t maximumBytes_ = kMaximumBytes;
  std::string chosenFileName_;
};

}  // namespace uikit
