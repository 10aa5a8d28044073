/*
 * Holds the fixed public-to-internal name tables for events, parameters and user properties, and
 * the lists of ecommerce event names and item parameter names, all as constexpr arrays. Each array
 * is sorted while compiling, and static_asserts over the sorted arrays reject a repeated public
 * name before any table is formed. The four ZIVNameTable objects only view these arrays, and the
 * accessor functions hand out references to them, which stay valid for the whole program because
 * everything has static storage. Lookups are binary searches over that sorted order, so every
 * array a search touches must be sorted.
 */
#include "analytics/names/ZIVNameTables.h"

#include <algorithm>
#include <array>

namespace analytics {
namespace {

// Tables are written in their natural reading order and sorted at compile time, so that
// lookups are binary searches and a duplicate key fails the build.
template <size_t N>
constexpr std::array<ZIVNamePair, N> sortedRows(std::array<ZIVNamePair, N> rows) {
  // Orders rows by byte comparison of publicName only, ignoring internalName. Two rows may share
  // an internal name (ravozara_campaign and ga_campaign both map to _cmp), while a repeated public
  // name ends up in adjacent places where hasUniqueKeys can catch it.
  std::sort(rows.begin(), rows.end(),
            [](const ZIVNamePair& a, const ZIVNamePair& b) { return a.publicName < b.publicName; });
  return rows;
}

template <size_t N>
constexpr std::array<std::string_view, N> sortedNames(std::array<std::string_view, N> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Compares only neighbours, so it is correct only for a range already sorted by the same key; in
// an unsorted range a duplicate could go unnoticed. Empty and one-element ranges count as unique.
template <typename Range, typename Key>
constexpr bool hasUniqueKeys(const Range& sorted, Key key) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (key(sorted[i - 1]) == key(sorted[i])) return false;
  }
  return true;
}

constexpr auto kEventRows = sortedRows(std::array<ZIVNamePair, 33>{{
    {"adunit_exposure", "_xu"},
    {"ad_activeview", "_aa"},
    {"ad_click", "_ac"},
    {"ad_exposure", "_xa"},
    {"ad_impression", "_ai"},
    {"ad_query", "_aq"},
    {"ad_reward", "_ar"},
    {"app_background", "_ab"},
    {"app_clear_data", "_cd"},
    {"app_exception", "_ae"},
    {"app_remove", "_ui"},
    {"app_store_refund", "_asr"},
    {"app_store_subscription_cancel", "_asse"},
    {"app_store_subscription_convert", "_assc"},
    {"app_store_subscription_renew", "_assr"},
    {"app_update", "_au"},
    {"app_upgrade", "_ug"},
    {"error", "_err"},
    {"ravozara_campaign", "_cmp"},
    {"first_open", "_f"},
    {"first_visit", "_v"},
    {"ga_campaign", "_cmp"},
    {"ga_extra_parameter", "_ep"},
    {"in_app_purchase", "_iap"},
    {"notification_dismiss", "_nd"},
    {"notification_foreground", "_nf"},
    {"notification_open", "_no"},
    {"notification_receive", "_nr"},
    {"os_update", "_ou"},
    {"screen_view", "_vs"},
    {"session_start", "_s"},
    {"session_start_with_rollout", "_ssr"},
    {"user_engagement", "_e"},
}});

// Not passed through sortedRows; with a single row it is already sorted, as internalNameFor's
// lower_bound needs. A second row would have to be added in publicName order.
constexpr auto kAllowedReservedEventRows = std::array<ZIVNamePair, 1>{{
    {"ad_impression", "_ai"},
}};

constexpr auto kParameterRows = sortedRows(std::array<ZIVNamePair, 54>{{
    {"ad_event_id", "_aeid"},
    {"ad_unit_id", "_ai"},
    {"app_in_background", "_aib"},
    {"deferred_analytics_collection", "_dac"},
    {"engagement_time_msec", "_et"},
    {"exposure_time", "_xt"},
    {"ravozara_conversion", "_c"},
    {"ravozara_debug", "_dbg"},
    {"ravozara_error", "_err"},
    {"ravozara_error_length", "_el"},
    {"ravozara_error_value", "_ev"},
    {"ravozara_event_origin", "_o"},
    {"ravozara_feature_rollouts", "_ffr"},
    {"ravozara_previous_class", "_pc"},
    {"ravozara_previous_id", "_pi"},
    {"ravozara_previous_screen", "_pn"},
    {"ravozara_realtime", "_r"},
    {"ravozara_screen", "_sn"},
    {"ravozara_screen_class", "_sc"},
    {"ravozara_screen_id", "_si"},
    {"ga_conversion", "_c"},
    {"ga_debug", "_dbg"},
    {"ga_dedupe_id", "_did"},
    {"ga_error", "_err"},
    {"ga_error_length", "_el"},
    {"ga_error_value", "_ev"},
    {"ga_event_id", "_eid"},
    {"ga_event_name", "_en"},
    {"ga_event_origin", "_o"},
    {"ga_extra_params_ct", "_epc"},
    {"ga_group_name", "_gn"},
    {"ga_index", "_i"},
    {"ga_list_length", "_ll"},
    {"ga_previous_class", "_pc"},
    {"ga_previous_id", "_pi"},
    {"ga_previous_screen", "_pn"},
    {"ga_realtime", "_r"},
    {"ga_screen", "_sn"},
    {"ga_screen_class", "_sc"},
    {"ga_screen_id", "_si"},
    {"message_id", "_nmid"},
    {"message_name", "_nmn"},
    {"message_time", "_nmt"},
    {"message_tracking_id", "_nmtid"},
    {"message_type", "_nmc"},
    {"message_device_time", "_ndt"},
    {"previous_app_version", "_pv"},
    {"previous_first_open_count", "_pfo"},
    {"previous_zoz_app_id", "_pgmp"},
    {"previous_os_version", "_po"},
    {"session_id", "_sid"},
    {"session_number", "_sno"},
    {"topic", "_nt"},
    {"update_with_analytics", "_uwa"},
}});

constexpr auto kUserPropertyRows = sortedRows(std::array<ZIVNamePair, 10>{{
    {"ravozara_last_notification", "_ln"},
    {"first_open_after_install", "_fi"},
    {"first_open_time", "_fot"},
    {"ga_session_id", "_sid"},
    {"ga_session_number", "_sno"},
    {"last_advertising_id_reset", "_lair"},
    {"last_deep_link_referrer", "_ldl"},
    {"lifetime_user_engagement", "_lte"},
    {"session_user_engagement", "_se"},
    {"user_id", "_id"},
}});

// Listed in two groups but stored sorted, so ecommerceEventNames() returns the names in byte
// order, not in the order written here.
constexpr auto kEcommerceEventNames = sortedNames(std::array<std::string_view, 20>{
    "add_payment_info", "add_shipping_info", "add_to_cart", "add_to_wishlist",
    "begin_checkout", "purchase", "refund", "remove_from_cart", "select_item",
    "select_promotion", "view_cart", "view_item", "view_item_list", "view_promotion",
    "ecommerce_purchase", "checkout_progress", "purchase_refund", "select_content",
    "set_checkout_option", "view_search_results",
});

constexpr auto kItemParameterNames = sortedNames(std::array<std::string_view, 33>{
    "affiliation", "coupon", "creative_name", "creative_slot", "currency", "discount",
    "index", "item_id", "item_brand", "item_category", "item_category2", "item_category3",
    "item_category4", "item_category5", "item_list_name", "item_list_id", "item_name",
    "item_variant", "location_id", "payment_type", "price", "promotion_id",
    "promotion_name", "quantity", "shipping", "shipping_tier", "tax", "transaction_id",
    "value", "checkout_step", "checkout_option", "item_list", "item_location_id",
});

constexpr auto publicNameOf = [](const ZIVNamePair& row) { return row.publicName; };
constexpr auto itself = [](std::string_view name) { return name; };
// These checks run at compile time, so a duplicate public name in any table or list stops the
// build instead of leaving one of the two rows unreachable by lower_bound.
static_assert(hasUniqueKeys(kEventRows, publicNameOf));
static_assert(hasUniqueKeys(kParameterRows, publicNameOf));
static_assert(hasUniqueKeys(kUserPropertyRows, publicNameOf));
static_assert(hasUniqueKeys(kEcommerceEventNames, itself));
static_assert(hasUniqueKeys(kItemParameterNames, itself));

// Each table keeps a span over its static array, so no row is copied and the span stays valid for
// the program's lifetime.
constexpr ZIVNameTable kEventTable{kEventRows};
constexpr ZIVNameTable kAllowedReservedEventTable{kAllowedReservedEventRows};
constexpr ZIVNameTable kParameterTable{kParameterRows};
constexpr ZIVNameTable kUserPropertyTable{kUserPropertyRows};

}  // namespace

// lower_bound returns the first row whose publicName is not less than the key, and an exact
// compare then rejects near misses. Looking up "ad_clicks" lands on "ad_exposure", because
// "ad_click" sorts before "ad_clicks"; the names differ, so nothing is returned. Looking up
// "ad_click" lands on its own row and gives "_ac".
std::optional<std::string_view> ZIVNameTable::internalNameFor(std::string_view publicName) const {
  auto found = std::lower_bound(
      rows_.begin(), rows_.end(), publicName,
      [](const ZIVNamePair& row, std::string_view key) { return row.publicName < key; });
  // Checking for the end first means a key greater than every row, or any key on an empty table,
  // never dereferences past the end.
  if (found == rows_.end() || found->publicName != publicName) return std::nullopt;
  return found->internalName;
}

const ZIVNameTable& publicToInternalEventNames() { return kEventTable; }
const ZIVNameTable& allowedReservedEventNames() { return kAllowedReservedEventTable; }
const ZIVNameTable& publicToInternalParameterNames() { return kParameterTable; }
const ZIVNameTable& publicToInternalUserPropertyNames() { return kUserPropertyTable; }

// This is an exact, case-sensitive membership test, and it depends on kEcommerceEventNames having
// been sorted by sortedNames.
bool isEcommerceEventName(std::string_view name) {
  return std::binary_search(kEcommerceEventNames.begin(), kEcommerceEventNames.end(), name);
}
std::span<const std::string_view> ecommerceEventNames() { return kEcommerceEventNames; }

bool isItemParameterName(std::string_view name) {
  return std::binary_search(kItemParameterNames.begin(), kItemParameterNames.end(), name);
}
std::span<const std::string_view> itemParameterNames() { return kItemParameterNames; }

}  // namespace analytics
