/*
 * Checks a file sent from the page against the current tree before its bytes are read, then hands
 * it to its file input. Both admitUpload and applyUpload first find the input through
 * fileInputFor, so a stale version is answered 409 and a missing or wrong view 422. The screen's
 * handler runs inside guarded, which turns its failure into a 500.
 */
#include "platform/web/Session.h"

namespace web {

Session::Outcome Session::fileInputFor(const Upload& upload, std::shared_ptr<uikit::UIFileInput>& input) const {
  if (upload.version != version_) return {409, "stale tree version"};
  auto it = index_.find(upload.id);
  auto view = it == index_.end() ? nullptr : it->second.lock();
  if (!view) return viewGone();
  input = std::dynamic_pointer_cast<uikit::UIFileInput>(view);
  if (!input) return {422, "not a file input"};
  return {};
}

Session::Outcome Session::admitUpload(const Upload& upload, size_t declaredBytes) {
  std::shared_ptr<uikit::UIFileInput> input;
  if (auto refusal = fileInputFor(upload, input); !refusal.error.empty()) return refusal;
  // Within the limit nothing runs yet: the screen hears of the file only when applyUpload brings
  // its bytes.
  if (declaredBytes <= input->maximumBytes()) return {};
  return guarded("upload", [&]() -> Outcome {
    auto told = driver_.chooseTooLargeFile(input, upload.name, declaredBytes);
    if (told.refusal == "too large") return {413, "file too large"};
    return {422, told.refusal};
  });
}

Session::Outcome Session::applyUpload(const Upload& upload, const std::vector<uint8_t>& bytes) {
  std::shared_ptr<uikit::UIFileInput> input;
  if (auto refusal = fileInputFor(upload, input); !refusal.error.empty()) return refusal;
  return guarded("upload", [&]() -> Outcome {
    auto result = driver_.chooseFile(input, upload.name, bytes);
    if (result) return {};
    if (result.refusal == "too large") return {413, "file too large"};
    return {422, result.refusal};
  });
}

}  // namespace web
