#pragma once

// The analytics events the benchmarks log: a realistic mix of about ten parameters of each
// kind (strings, integers, doubles), varying with the event's number.

#include <cstdint>
#include <string>

#include "analytics/store/ZIVValue.h"

namespace benchsupport {

inline analytics::ZIVObjectParameters eventParameters(int64_t number) {
  using foundation::PlistValue;
  return {{"screen_name", PlistValue(std::string("ExpenseListViewController"))},
          {"screen_class", PlistValue(std::string("ExpenseList"))},
          {"item_id", PlistValue(std::string("SKU_") + std::to_string(number % 977))},
          {"currency", PlistValue(std::string("EUR"))},
          {"value", PlistValue(12.5 + static_cast<double>(number % 100))},
          {"quantity", PlistValue(int64_t{number % 7 + 1})},
          {"engagement_time_msec", PlistValue(int64_t{1500 + number % 300})},
          {"trip_members", PlistValue(int64_t{5})},
          {"share", PlistValue(0.2)},
          {"method", PlistValue(std::string("manual"))}};
}

}  // namespace benchsupport
