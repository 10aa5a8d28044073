#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace foundation {

// An error value in the platform's manner (NSError): a domain, a numeric code, a
// human-readable description and extra details by key. Errors travel as values; a
// function that can fail returns one (or fills an optional out-parameter) instead of
// throwing across module borders.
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
