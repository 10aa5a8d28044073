// The monitor's text builders: level words, monitoring keys, context encodings and
// console texts.
#include <cctype>
#include <cstdint>
#include <limits>
#include <sstream>

#include "analytics/config/ZIVMonitor.h"

namespace analytics {

namespace {

// INT64_MAX as unsigned, the ceiling for decade ends.
constexpr uint64_t kInt64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Only error levels 0-2 and warning levels 3-5 have a letter; every other level, negatives
// included, gets '?'.
char keyLetter(int64_t level) {
  if (level >= 0 && level <= 2) return 'E';
  if (level >= 3 && level <= 5) return 'W';
  return '?';
}

// The decade of a 64-bit value, computed in unsigned integers so that no step can
// overflow and values near powers of ten land in the right decade.
std::string decadeText(int64_t value) {
  bool negative = value < 0;
  // Negating in unsigned arithmetic gives INT64_MIN its magnitude 9223372036854775808 without
  // signed overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (magnitude <= 99) return std::to_string(value);
  // Grows low while the next power of ten still fits under magnitude; comparing with magnitude /
  // 10 keeps low * 10 from overflowing. For 250: 1, 10, 100, stopping since 100 > 25, giving
  // "100...999"; 100 itself also lands there.
  uint64_t low = 1;
  while (low <= magnitude / 10) low *= 10;
  // 10 * low - 1, unless that leaves the range of int64 (the decade from 10^18).
  uint64_t high = low <= kInt64Max / 10 ? low * 10 - 1 : kInt64Max;
  if (!negative) return std::to_string(low) + "..." + std::to_string(high);
  // The negative top decade reaches down to INT64_MIN, one further than INT64_MAX.
  std::string lower = high == kInt64Max ? std::to_string(std::numeric_limits<int64_t>::min())
                                        : "-" + std::to_string(high);
  // For -250 this gives "-999...-100".
  return lower + "...-" + std::to_string(low);
}

bool containsLibraryPrefix(const std::string& text) {
  // Case-insensitive search for the letters ZIV anywhere, so "abcziv" matches too.
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) == 'Z' &&
        std::toupper(static_cast<unsigned char>(text[i + 1])) == 'I' &&
        std::toupper(static_cast<unsigned char>(text[i + 2])) == 'V') {
      return true;
    }
  }
  return false;
}

std::string consoleDescription(const ZIVLogContext& context) {
  if (const ZIVException* exception = context.asException()) {
    auto symbol = ZIVMonitor::lastZIVSymbolFromException(exception);
    // An exception's console form: its symbol then its description, or only the description when
    // no symbol comes back.
    if (symbol) return *symbol + ": " + exception->description();
    return exception->description();
  }
  return context.description();
}

}  // namespace

std::optional<std::string> ZIVMonitor::logLevelDescriptionFromLogLevel(int64_t level) {
  if (level >= 0 && level <= 2) return "ERROR";
  if (level >= 3 && level <= 5) return "WARNING";
  if (level == 6) return "NOTICE";
  if (level == 7) return "DEBUG";
  return std::nullopt;
}

bool ZIVMonitor::isSilentLevel(int64_t level) { return level == 2 || level == 5 || level > 8; }

bool ZIVMonitor::isMonitorableLevel(int64_t level) {
  return level == 1 || level == 2 || level == 4 || level == 5 || level > 8;
}

std::string ZIVMonitor::monitoringDataKeyWithMessage(const std::string& message, int64_t level,
                                                     int64_t libraryVersion) {
  // Level 7 with version 70300 and message "m" gives "1?_70300:m".
  return std::string("1") + keyLetter(level) + "_" + std::to_string(libraryVersion) + ":" + message;
}

std::string ZIVMonitor::encodedStringWithContextObject(const ZIVLogContext& context) {
  switch (context.kind()) {
    case ZIVLogContext::Kind::Null:
      return "";
    case ZIVLogContext::Kind::String:
      return "-";
    case ZIVLogContext::Kind::Number:
      return decadeText(context.longLongValue());
    case ZIVLogContext::Kind::Exception: {
      auto symbol = lastZIVSymbolFromException(context.asException());
      // An exception whose frames and name yield nothing or an empty string encodes as "-".
      return symbol && !symbol->empty() ? *symbol : "-";
    }
    case ZIVLogContext::Kind::Error:
      return context.asError()->domain.empty() ? "-" : context.asError()->domain;
    case ZIVLogContext::Kind::Value:
      return "?";
  }
  // Reached only for a kind outside the switch.
  return "?";
}

std::string ZIVMonitor::encodedStringWithContextArray(const std::vector<ZIVLogContext>& contexts,
                                                      bool insertSpaces) {
  std::string joined;
  for (size_t i = 0; i < contexts.size(); ++i) {
    if (i > 0) joined += insertSpaces ? ", " : ",";
    joined += encodedStringWithContextObject(contexts[i]);
  }
  return joined;
}

std::string ZIVMonitor::stringWithLogMessage(const std::optional<std::string>& message,
                                             int64_t /*level*/,
                                             const std::vector<ZIVLogContext>& contexts,
                                             bool encodeContexts) {
  // An empty message is told apart from a missing one.
  std::string text = !message           ? "(Message was nil)"
                     : message->empty() ? "(Message was empty)"
                                        : *message;
  if (contexts.empty()) return text;
  text += ": ";
  // Encoded contexts use ", " here, unlike the comma-only record form.
  if (encodeContexts) return text + encodedStringWithContextArray(contexts, true);
  for (size_t i = 0; i < contexts.size(); ++i) {
    if (i > 0) text += ", ";
    text += consoleDescription(contexts[i]);
  }
  return text;
}

std::optional<std::string> ZIVMonitor::lastZIVSymbolFromException(const ZIVException* exception) {
  if (!exception) return std::nullopt;
  const auto& lines = exception->callStackSymbols;
  // Index 2 skips the first two frames.
  for (size_t i = 2; i < lines.size(); ++i) {
    std::istringstream words(lines[i]);
    std::vector<std::string> pieces;
    for (std::string piece; words >> piece;) pieces.push_back(piece);
    // A frame split on whitespace needs at least five fields to hold a symbol at the fourth.
    if (pieces.size() < 5) continue;
    // A "+" fifth field means a one-word symbol; otherwise the fourth and fifth are joined, so "3
    // App 0x10 -[ZIVFoo bar] + 12" gives "-[ZIVFoo bar]".
    std::string candidate = pieces[4] == "+" ? pieces[3] : pieces[3] + " " + pieces[4];
    if (containsLibraryPrefix(candidate)) return candidate;
  }
  // No matching frame: the exception's name is returned.
  return exception->name;
}

}  // namespace analytics
