/*
 * Wraps ICU's C regular-expression API. compile checks the pattern is UTF-8, opens it as a UText,
 * compiles it and sets the step limit; any failure closes what was opened and returns nullptr with
 * the Error filled. search attaches a UTF-8 text to the one compiled expression under the mutex,
 * runs a single unanchored find, then detaches and closes the text.
 */
#include "platform/foundation/RegularExpression.h"

#include <unicode/uregex.h>
#include <unicode/utext.h>

#include <string>

#include "platform/foundation/Utf8.h"

namespace foundation {

namespace {

// A null error is allowed and ignored; userInfo is cleared so a reused Error keeps no stale
// entries.
void fill(Error* error, UErrorCode status, std::string description) {
  if (!error) return;
  error->domain = RegularExpression::kErrorDomain;
  error->code = static_cast<int64_t>(status);
  error->localizedDescription = std::move(description);
  error->userInfo = {};
}

}  // namespace

std::shared_ptr<RegularExpression> RegularExpression::compile(std::string_view pattern, bool caseInsensitive,
                                                              Error* error) {
  if (!isValidUTF8(pattern)) {
    fill(error, U_INVALID_CHAR_FOUND, "U_INVALID_CHAR_FOUND: the pattern is not UTF-8");
    return nullptr;
  }
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  UText* text = utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status);
  // The compile is skipped when the text could not be opened, leaving regex null, which is why the
  // cleanup below checks it before closing.
  URegularExpression* regex =
      U_SUCCESS(status) ? uregex_openUText(text, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, &parseError, &status)
                        : nullptr;
  utext_close(text);
  if (U_SUCCESS(status)) uregex_setTimeLimit(regex, kTimeLimitSteps, &status);
  if (U_FAILURE(status)) {
    if (regex) uregex_close(regex);
    // Non-parse failures leave parseError as zero-initialised, so they report offset 0.
    fill(error, status, std::string(u_errorName(status)) + " at offset " + std::to_string(parseError.offset));
    return nullptr;
  }
  return std::shared_ptr<RegularExpression>(new RegularExpression(regex, std::string(pattern), caseInsensitive));
}

RegularExpression::~RegularExpression() { uregex_close(regex_); }

RegularExpression::SearchResult RegularExpression::search(std::string_view text, Error* error) const {
  // The compiled expression holds the current text and match position, so two searches on one
  // object cannot overlap.
  std::lock_guard lock(mutex_);
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_SUCCESS(status)) uregex_setUText(regex_, utext, &status);
  UBool found = false;
  if (U_SUCCESS(status)) found = uregex_findNext(regex_, &status);
  // The expression must not keep pointing at the text once this call returns.
  UErrorCode resetStatus = U_ZERO_ERROR;
  // A separate status keeps a failed reset from hiding the search's own status.
  uregex_setText(regex_, u"", 0, &resetStatus);
  utext_close(utext);
  if (U_FAILURE(status)) {
    fill(error, status, u_errorName(status));
    // Every ICU failure, including one opening the text, is reported as kOverLimit.
    return SearchResult::kOverLimit;
  }
  return found ? SearchResult::kMatch : SearchResult::kNoMatch;
}

}  // namespace foundation
