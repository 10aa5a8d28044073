#pragma once

// How a call says it failed, in one form across the tree:
//   [[nodiscard]] bool f(..., foundation::Error* error);
// true on success; on failure false, with *error filled when `error` is not null. A call
// that answers a value answers nothing (nullopt, nullptr) on failure and fills *error the
// same way. Every such call is [[nodiscard]]; a caller that means to ignore the answer
// writes (void) with the reason beside it. std::optional<Error> stays only where a
// platform completion handler hands over its nullable error, or where an object keeps the
// error it met. Exceptions are for programmer errors only.

#include <cstdint>
#include <map>
#include <string>

namespace foundation {

// An error value in the platform's manner (NSError): a domain, a numeric code, a
// human-readable description and extra details by key. Errors travel as values, never
// thrown across module borders.
struct Error {
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
  std::map<std::string, std::string> userInfo;

  // "Error Domain=<domain> Code=<code> "<description>"" — what the platform prints.
  std::string description() const;
  // "{key = value; ...}" in key order, "{}" when empty.
  std::string userInfoDescription() const;
};

}  // namespace foundation
