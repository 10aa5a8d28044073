/*
 * Folds UTF-8 text with ICU's default case folding through a case map opened for each call. It
 * writes into a buffer sized for growth and retries once at the exact size ICU reports; any ICU
 * failure returns the input unchanged.
 */
#include "platform/foundation/CaseFolding.h"

#include <unicode/ucasemap.h>

namespace foundation {

std::string foldCase(std::string_view text) {
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open(nullptr, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(text.size() * 3 + 4, '\0');
  int32_t n = ucasemap_utf8FoldCase(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
  // On overflow n is the length ICU needs; the extra byte leaves room for ICU's terminator.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n) + 1, '\0');
    n = ucasemap_utf8FoldCase(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                              static_cast<int32_t>(text.size()), &status);
  }
  ucasemap_close(map);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace foundation
