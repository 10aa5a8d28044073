#pragma once

// Purchase event parameters: one purchased transaction, its product and the receipt's
// purchase records become the parameter set of one purchase event, classified
// (consumable, non-consumable, subscriptions, renewals, conversions), marked "invalid"
// where the receipt does not back it, with introductory discounts applied. Money is exact:
// micros are computed in Decimal and truncated toward zero. Plain functions; messages
// go to the process's monitor at level 8.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analytics/purchases/ZIVInAppPurchaseItem.h"
#include "analytics/store/ZIVValue.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"
#include "platform/storekit/SKPaymentTransaction.h"
#include "platform/storekit/SKProduct.h"

namespace analytics {

// A receipt record with its purchase date parsed (seconds since 1970; none when the text
// does not parse). A report run parses its records once.
struct ZIVDatedPurchaseItem {
  ZIVInAppPurchaseItem item;
  std::optional<int64_t> purchaseSecond;
};
using ZIVDatedPurchaseItems = std::vector<ZIVDatedPurchaseItem>;

// "yyyy-MM-ddTHH:mm:ss" followed by "Z" or "+hh:mm"/"-hh:mm", as seconds since 1970;
// nothing for any other text (no locale, no lenience).
std::optional<int64_t> parseReceiptDate(std::string_view text);

// Whether `parameters` hold `name` as the integer 1 (a marker).
bool isOne(const ZIVParameters& parameters, const char* name);
// The records with their dates parsed, in the same order.
ZIVDatedPurchaseItems datedPurchaseItems(std::vector<ZIVInAppPurchaseItem> items);

// The records matching the product ID (when not empty) and the date (when given, compared
// at whole seconds), sorted stably by purchase date: undated records first, equal dates
// in receipt order. Pointers into `items`. Nothing when `items` is empty or neither a
// product ID nor a date is given.
std::optional<std::vector<const ZIVDatedPurchaseItem*>> filterReceiptItems(const ZIVDatedPurchaseItems& items,
                                                                          const std::string& productID,
                                                                          std::optional<int64_t> second);

// −1 when the original transaction ID or the product ID is missing or empty; otherwise the
// last 8 bytes of the MD5 of original ID + decimal web order line item ID (when set) +
// product ID, big-endian.
int64_t subscriptionIdentifier(const std::optional<std::string>& originalTransactionID,
                               std::optional<uint64_t> webOrderLineItemID, const std::optional<std::string>& productID);

// quantity × price × 1,000,000, truncated toward zero; nothing when the result leaves the
// signed 64-bit range.
std::optional<int64_t> purchaseValueInMicros(const foundation::Decimal& price, int64_t quantity);

// Adds "sub_convert" 1 when the record before `item` among `productItems` is a free
// trial, else "sub_renew" 1; only when `item` is not a first purchase (its transaction ID
// differs from its original one, missing counting as different).
void addRenewalMarker(ZIVParameters& parameters, const std::vector<const ZIVDatedPurchaseItem*>& productItems,
                      const ZIVDatedPurchaseItem* item);

// What the discount step may use of the running platform.
struct ZIVDiscountSupport {
  bool available = false;  // the class "SKProductDiscount" is present and the OS is 11.2 or later
  static ZIVDiscountSupport current();
};

// The parameters of the purchase event for `transaction` of `product`; nothing when the
// event must not be logged (no product, product ID or transaction: 40026-40028; no
// "price", "value", "currency" or "product_id": silently).
std::optional<ZIVParameters> purchaseEventParameters(const storekit::SKProductPtr& product,
                                                     const storekit::SKPaymentTransactionPtr& transaction,
                                                     const ZIVDatedPurchaseItems& receiptItems,
                                                     const ZIVDiscountSupport& discounts = ZIVDiscountSupport::current());

}  // namespace analytics
