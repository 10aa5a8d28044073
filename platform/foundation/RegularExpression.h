#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Error.h"

struct URegularExpression;

namespace foundation {

// A compiled regular expression in ICU's syntax, searched over UTF-8 texts with a fixed
// bound on the work of one search. The bound is counted in steps of ICU's match engine
// (about 10,000 operations each), not in wall time, so a given pattern and text stop at
// the same point on every machine; backtracking is further bounded by ICU's stack limit.
// A search that hits either bound has no answer (kOverLimit), never a wrong one.
//
// Thread-safe: searches of one object are serialised. Not copyable; share it through
// std::shared_ptr.
class RegularExpression {
 public:
  // The step limit of every search (see above).
  static constexpr int32_t kTimeLimitSteps = 10;
  // The error domain of compile and search failures.
  static constexpr const char* kErrorDomain = "foundation.RegularExpression";

  enum class SearchResult { kMatch, kNoMatch, kOverLimit };

  // The compiled `pattern` (UTF-8), case-insensitive when asked. nullptr when it does not
  // compile (or is not UTF-8): *error (when given) then holds ICU's error name and the
  // offset of the fault in the pattern ("U_REGEX_MISSING_CLOSE_BRACKET at offset 3"), its
  // code being ICU's error code.
  [[nodiscard]] static std::shared_ptr<RegularExpression> compile(std::string_view pattern, bool caseInsensitive,
                                                                  Error* error);

  ~RegularExpression();
  RegularExpression(const RegularExpression&) = delete;
  RegularExpression& operator=(const RegularExpression&) = delete;

  // Whether the pattern matches anywhere in `text` (an unanchored search of the whole
  // text). kOverLimit when the search stopped at the step or stack limit, or failed in
  // ICU; *error (when given) then says which.
  SearchResult search(std::string_view text, Error* error = nullptr) const;

  const std::string& pattern() const { return pattern_; }
  bool isCaseInsensitive() const { return caseInsensitive_; }

 private:
  RegularExpression(URegularExpression* regex, std::string pattern, bool caseInsensitive)
      : regex_(regex), pattern_(std::move(pattern)), caseInsensitive_(caseInsensitive) {}

  mutable std::mutex mutex_;
  URegularExpression* regex_;
  const std::string pattern_;
  const bool caseInsensitive_;
};

}  // namespace foundation
