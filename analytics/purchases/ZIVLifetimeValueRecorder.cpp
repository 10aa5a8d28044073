/*
 * Keeps per-currency lifetime-value totals as user properties in the database.
 * recordLifetimeValueToDatabase checks that the event is a purchase and validates its currency and
 * value. It turns the value into micros, negates refunds, then either adds to the currency's
 * existing "_ltv_" property or makes room for it when the limit is reached, and upserts the total.
 * Currency-unit conversions go through Decimal, so a double is scaled from its shortest decimal
 * text, not its binary value.
 */
#include "analytics/purchases/ZIVLifetimeValueRecorder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"

namespace analytics {

namespace {

constexpr const char* kLifetimeValuePrefix = "_ltv_";

const ZIVValuePtr* parameter(const ZIVEvent& event, const char* name) {
  // An event without parameters reads like one lacking the name.
  if (!event.parameters()) return nullptr;
  auto found = event.parameters()->find(name);
  return found == event.parameters()->end() ? nullptr : &found->second;
}

// Characters of UTF-8 text (code points).
size_t characterCount(const std::string& text) {
  size_t count = 0;
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is two bytes but one
  // character.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::optional<int64_t> inRange(const foundation::Decimal& value) {
  using foundation::Decimal;
  // NaN and out-of-range values are caught before int64Value, which would otherwise have to
  // convert them.
  if (value.isNaN() || value < Decimal(std::numeric_limits<int64_t>::min()) ||
      value > Decimal(std::numeric_limits<int64_t>::max())) {
    return std::nullopt;
  }
  return value.int64Value();
}

std::optional<int64_t> micros(const foundation::Decimal& units) {
  // Scale 0 rounds to whole micros; results out of range are caught by inRange instead of being
  // raised.
  auto behavior = foundation::DecimalBehavior::noRaise(foundation::RoundingMode::Plain, 0);
  return inRange(units.multiplying(foundation::Decimal(int64_t{1000000}), behavior));
}

}  // namespace

bool ZIVLifetimeValueRecorder::isEcommercePurchaseEvent(const ZIVEvent& event) {
  const std::string& name = event.name();
  return name == "ecommerce_purchase" || name == "purchase" || name == "refund";
}

bool ZIVLifetimeValueRecorder::isPurchaseEvent(const ZIVEvent& event) {
  return event.name() == "_iap" || isEcommercePurchaseEvent(event);
}

std::optional<int64_t> ZIVLifetimeValueRecorder::microsOfCurrencyUnits(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char text[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 1.005 becomes "1.005" and then 1005000 micros.
  auto written = std::to_chars(text, text + sizeof text, value);
  if (written.ec != std::errc()) return std::nullopt;
  auto units = foundation::Decimal::parse(std::string_view(text, static_cast<size_t>(written.ptr - text)));
  if (!units) return std::nullopt;
  return micros(*units);
}

std::optional<int64_t> ZIVLifetimeValueRecorder::microsOfCurrencyUnits(int64_t value) {
  return micros(foundation::Decimal(value));
}

bool ZIVLifetimeValueRecorder::recordLifetimeValueToDatabase(ZIVDatabase& database, const ZIVEvent& event) {
  // True lets the caller store events that carry no purchase.
  if (!isPurchaseEvent(event)) return true;
  const ZIVValuePtr* currency = parameter(event, "currency");
  if (!currency || !*currency || !(*currency)->isString() || characterCount(*(*currency)->stringValue()) != 3) {
    monitor().logWithLevel(kZIVCannotRecordTransactionInvalid,
                           currency && *currency ? ZIVLogContext((*currency)->description()) : ZIVLogContext());
    return true;
  }
  const ZIVValuePtr* value = parameter(event, "value");
  if (!value || !*value || !((*value)->isDouble() || (*value)->isInt64())) {
    monitor().logWithLevel(kZIVTransactionValueInvalid,
                           value && *value ? ZIVLogContext((*value)->description()) : ZIVLogContext());
    return true;
  }

  std::optional<int64_t> amount;
  if (isEcommercePurchaseEvent(event)) {
    amount = (*value)->isDouble() ? microsOfCurrencyUnits((*value)->doubleValue())
                                  : microsOfCurrencyUnits((*value)->int64Value());
    // INT64_MIN has no positive counterpart, so its refund is refused instead of overflowing.
    if (amount && event.name() == "refund") {
      amount = *amount == std::numeric_limits<int64_t>::min() ? std::nullopt : std::optional<int64_t>(-*amount);
    }
  } else if ((*value)->isInt64()) {
    amount = (*value)->int64Value();  // "_iap" carries micros already
  } else {
    // An "_iap" double is truncated toward zero (1999.7 gives 1999); the range check comes first
    // because converting an out-of-range double to int64 is undefined.
    double truncated = std::trunc((*value)->doubleValue());
    // [-2^63, 2^63): the doubles that convert to int64 without overflow.
    if (std::isfinite(truncated) && truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0) {
      amount = static_cast<int64_t>(truncated);
    }
  }
  if (!amount) {
    monitor().logWithLevel(kZIVCannotRecordTransactionValue);
    // False here makes the caller drop the event.
    return false;
  }

  std::string code = *(*currency)->stringValue();
  // Only ASCII letters are raised: "eur" becomes "_ltv_EUR"; other bytes stay as they are.
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string name = kLifetimeValuePrefix + code;

  foundation::Error error;
  auto properties = database.allLifetimeValueUserAttributes(&error);
  if (!properties) {
    monitor().logWithLevel(kZIVFailedQueryAllLifetime, error);
    return false;
  }
  int64_t total = *amount;
  auto existing = std::find_if(properties->begin(), properties->end(),
                               [&](const auto& property) { return property && property->name() == name; });
  if (existing != properties->end()) {
    const ZIVValuePtr& stored = (*existing)->value();
    // A stored value that is not an integer counts as 0.
    int64_t before = stored && stored->isInt64() ? stored->int64Value() : 0;
    if (__builtin_add_overflow(before, *amount, &total)) {
      monitor().logWithLevel(kZIVCannotRecordTransactionValue);
      return false;
    }
  } else if (!properties->empty() &&
             properties->size() >= static_cast<size_t>(std::max(1, ZIVRemoteConfig::current()->maxTrackedCurrencies()))) {
    const std::string& oldest = properties->back()->name();
    foundation::Error deleteError;
    // A failed delete stops the run only when it set an error domain; a false with an empty domain
    // goes on to the upsert.
    if (!database.deleteUserAttributeWithName(oldest, &deleteError) && !deleteError.domain.empty()) {
      monitor().logWithLevel(kZIVUnableDeleteLifetimeValue, displayUserPropertyName(oldest), deleteError);
      return false;
    }
  }

  auto property = ZIVUserAttribute::initWithOrigin("auto", name, ZIVValue::initWithInt64(total),
                                                   foundation::Date::now().timeIntervalSince1970());
  if (!property) return true;  // the validator logged why; nothing to store
  foundation::Error updateError;
  // The same domain rule applies: only a failure with a domain is treated as a database error.
  if (!database.updateUserAttribute(property, &updateError) && !updateError.domain.empty()) {
    monitor().logWithLevel(kZIVUnableUpsertLifetimeValue, displayUserPropertyName(name), updateError);
    return false;
  }
  monitor().logWithLevel(kZIVLifetimeValueUpdatedInDatabase, name);
  return true;
}

}  // namespace analytics
