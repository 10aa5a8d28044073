// libFuzzer target: the text parsers of the analytics utilities. The first input byte
// picks the parser, the rest is its text:
//   0  decimal strings: isDecimalNumberString and decimalNumberFromString agree, and a
//      number read from a text prints back as the same number
//   1  the same over text in which every byte is made a digit, sign or point, so the
//      parser's grammar is reached more often
//   2  query strings: ziv_dictionaryWithHttpArgumentsString; each key and value joined
//      back with ziv_queryString reads back as the same dictionary
//   3  URL arguments: percent-encoding a UTF-8 text and unescaping it gives the text
//   4  errors: the text, split at NUL bytes, made into errors and their monitor contexts
//      joined back
// A crash, leak, hang or sanitizer report is a failure; so is a broken round trip.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/config/ZIVDecimalNumber.h"
#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVQueryString.h"
#include "analytics/config/ZIVUTF32.h"
#include "platform/console/Console.h"

namespace {

using namespace analytics;

// Counts what is logged to it and prints nothing.
class CountingMonitor : public ZIVMonitor {
 public:
  static std::shared_ptr<CountingMonitor> create() { return std::shared_ptr<CountingMonitor>(new CountingMonitor()); }
  using ZIVMonitor::logWithLevel;
  void logWithLevel(int64_t, int64_t code, const std::optional<std::string>&, std::vector<ZIVLogContext>) override {
    lastCode = code;
  }
  int64_t lastCode = 0;

 private:
  CountingMonitor() : ZIVMonitor(kDefaultLogLevel, nullptr, 1, ZIVMonitorEnvironment{}) {}
};

CountingMonitor* gMonitor = nullptr;

void checkDecimal(std::string_view text) {
  gMonitor->lastCode = 0;
  const bool grammar = isDecimalNumberString(text);
  const auto number = decimalNumberFromString(text);
  if (!grammar) {
    if (number || gMonitor->lastCode != 26001) std::abort();
    return;
  }
  if (!number) {
    if (gMonitor->lastCode != 26002 && gMonitor->lastCode != 26003) std::abort();
    return;
  }
  // The number kept every digit: its own text reads back as the same number.
  const std::string printed = number->description(".");
  const auto again = decimalNumberFromString(printed);
  if (!again || *again != *number) std::abort();
}

void checkQuery(std::string_view text) {
  const auto dictionary = ziv_dictionaryWithHttpArgumentsString(text);
  for (const auto& [key, value] : dictionary) {
    if (!ziv_isValidUTF8(key) || !ziv_isValidUTF8(value)) std::abort();
  }
  if (ziv_dictionaryWithHttpArgumentsString(ziv_queryString(dictionary)) != dictionary) std::abort();
}

void checkArgument(std::string_view text) {
  if (!ziv_stringByUnescapingFromURLArgument(text)) {
    // Not a valid argument; its unescaping must still be safe to attempt as a query.
    ziv_dictionaryWithHttpArgumentsString(text);
    return;
  }
  if (!ziv_isValidUTF8(text)) return;
  const auto back = ziv_stringByUnescapingFromURLArgument(ziv_percentEncodeUnreserved(text));
  if (!back || *back != text) std::abort();
}

void checkErrors(std::string_view text) {
  std::vector<foundation::Error> errors;
  std::string expected;
  size_t start = 0;
  int64_t code = 0;
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    // Every other piece is a context, the rest descriptions of errors without one.
    if (code++ % 2 == 0) {
      errors.push_back(ziv_errorWithCode(code, "description", piece));
      if (!piece.empty()) expected += (expected.empty() ? "" : ",") + std::string(piece);
    } else {
      foundation::Error error;
      setErrorOut(&error, code, piece);
      if (error.domain != kZIVErrorDomain || error.code != code || error.localizedDescription != piece) std::abort();
      errors.push_back(error);
    }
  }
  if (monitorContextsOfErrors(errors) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  console::setSink(console::Channel::StandardOutput, [](std::string_view) {});
  console::setSink(console::Channel::StandardError, [](std::string_view) {});
  auto monitor = CountingMonitor::create();
  gMonitor = monitor.get();
  ZIVMonitor::setShared(std::move(monitor));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      checkDecimal(text);
      break;
    case 1: {
      static constexpr char kAlphabet[] = "0123456789.+-0";
      std::string digits(text);
      for (char& c : digits) c = kAlphabet[static_cast<uint8_t>(c) % (sizeof kAlphabet - 1)];
      checkDecimal(digits);
      break;
    }
    case 2:
      checkQuery(text);
      break;
    case 3:
      checkArgument(text);
      break;
    default:
      checkErrors(text);
      break;
  }
  return 0;
}
