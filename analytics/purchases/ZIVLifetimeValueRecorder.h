#pragma once

#include <cstdint>
#include <optional>

#include "analytics/store/ZIVDatabase.h"
#include "analytics/store/ZIVEvent.h"

namespace analytics {

// Keeps, per currency spent in, the running total of purchases minus refunds as the
// internal user property "_ltv_" + the currency code in upper case: a signed 64-bit
// integer in micros, origin "auto". At most maxTrackedCurrencies such properties exist;
// a new currency at the limit deletes the one set longest ago. The arithmetic is exact
// and checked: a value, a negation or a total outside the signed 64-bit range is refused.
// Runs only on the engine's worker queue, inside the write transaction of the event.
class ZIVLifetimeValueRecorder {
 public:
  ZIVLifetimeValueRecorder() = delete;

  // "_iap", or an e-commerce purchase event.
  static bool isPurchaseEvent(const ZIVEvent& event);
  // "ecommerce_purchase", "purchase" or "refund".
  static bool isEcommercePurchaseEvent(const ZIVEvent& event);

  // YES when there was nothing to record (not a purchase event; a "currency" that is not
  // a string of 3 characters, 1/kZIVCannotRecordTransactionInvalid; a "value" that is neither a double nor an integer,
  // 1/kZIVTransactionValueInvalid) or the total was stored (7/kZIVLifetimeValueUpdatedInDatabase). NO when the amount or the total is out of
  // range (1/kZIVCannotRecordTransactionValue) or the database failed (22003-22005): the caller does not store the
  // event.
  [[nodiscard]] static bool recordLifetimeValueToDatabase(ZIVDatabase& database, const ZIVEvent& event);

  // A value in currency units as micros: a double read as its shortest round-trip decimal
  // text, times 1,000,000, rounded half away from zero; an integer exactly. Nothing outside
  // the signed 64-bit range.
  static std::optional<int64_t> microsOfCurrencyUnits(double value);
  static std::optional<int64_t> microsOfCurrencyUnits(int64_t value);
};

}  // namespace analytics
