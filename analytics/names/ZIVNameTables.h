#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace analytics {

// The measurement library records events, parameters and user properties under short
// internal names ("_e", "_sn"); applications, server configuration and audience
// definitions use the longer public names. These fixed tables map one to the other and
// list the ecommerce events that may carry "items" and the parameters allowed inside an
// item. Each table is its own name space: "_ai" is both the event ad_impression and the
// parameter ad_unit_id.
//
// All data is constant and built at compile time; every call is thread-safe and
// allocation-free. Lookups are exact and case-sensitive.

struct ZIVNamePair {
  std::string_view publicName;
  std::string_view internalName;
};

// An immutable public-to-internal name table. Several public names may share one internal
// name; within a table each internal name has at most one public alias that does not start
// with "ravozara_".
class ZIVNameTable {
 public:
  constexpr explicit ZIVNameTable(std::span<const ZIVNamePair> rowsByPublicName)
      : rows_(rowsByPublicName) {}

  // The internal name of a public name, or nothing when it is not a key.
  std::optional<std::string_view> internalNameFor(std::string_view publicName) const;
  bool containsPublicName(std::string_view publicName) const {
    return internalNameFor(publicName).has_value();
  }
  // Every row, in ascending byte order of the public names (reverse lookups scan these).
  std::span<const ZIVNamePair> rows() const { return rows_; }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

 private:
  std::span<const ZIVNamePair> rows_;
};

// Public event name to internal event name (33 rows).
const ZIVNameTable& publicToInternalEventNames();
// The public event names an application may log although they are keys of the event
// table ("ad_impression" to "_ai").
const ZIVNameTable& allowedReservedEventNames();
// Public parameter name to internal parameter name (54 rows).
const ZIVNameTable& publicToInternalParameterNames();
// Public user property name to internal user property name (10 rows).
const ZIVNameTable& publicToInternalUserPropertyNames();

// The 20 ecommerce events, the only ones whose "items" array parameter is accepted.
bool isEcommerceEventName(std::string_view name);
std::span<const std::string_view> ecommerceEventNames();
// The 33 public parameter names allowed inside an "items" element.
bool isItemParameterName(std::string_view name);
std::span<const std::string_view> itemParameterNames();

}  // namespace analytics
