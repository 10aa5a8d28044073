/*
 * Builds the parameter map of one purchase event from a product, its transaction, and receipt
 * records whose dates datedPurchaseItems parsed once. purchaseEventParameters first fills the base
 * money and naming keys. Its classify step then selects the product's records with
 * filterReceiptItems and narrows them to the transaction's whole second with onSecond. It sets
 * markers such as "invalid", "subscription", "free_trial", "price_is_discounted", "_did" and the
 * renewal markers. discountStep then rewrites price and value from those markers. Money goes
 * through exact Decimal arithmetic into micros; an amount outside 64 bits erases its key, so the
 * final required-key check rejects the event.
 */
#include "analytics/purchases/ZIVPurchaseEventParameters.h"

#include <algorithm>
#include <limits>

#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "platform/storekit/StoreKit.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

namespace {

using Items = std::vector<const ZIVDatedPurchaseItem*>;

// Each context is wrapped in its own ZIVLogContext, and all of them go to the shared monitor in
// one call.
template <class... Contexts>
void note(const ZIVLogCode& code, Contexts... contexts) {
  ZIVMonitor::shared()->logWithLevel(code, ZIVLogContext(std::move(contexts))...);
}

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// Returns false when either ID is missing, so a record without IDs never counts as a first
// purchase.
bool sameIDs(const ZIVInAppPurchaseItem& item) {
  return item.transactionID && item.originalTransactionID && *item.transactionID == *item.originalTransactionID;
}

void setInt(ZIVParameters& parameters, const char* name, int64_t value) {
  parameters[name] = ZIVValue::initWithInt64(value);
}

// A fixed number of digits: the text's characters at [at, at + count) as a number.
std::optional<int> digits(std::string_view text, size_t at, size_t count) {
  // Precondition: at + count must be within text, which parseReceiptDate ensures by checking the
  // total length first. Signs and spaces are rejected.
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t year, int month, int day) {
  // Shifts the year so that it starts in March and the leap day falls at its end. For 1970-01-01:
  // year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4*146097 + 135080 -
  // 719468 = 0.
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leap years follow the Gregorian rule: 2000 is a leap year and 1900 is not. month must be
  // 1..12, which parseReceiptDate checks first.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Micros of `amount`, truncated toward zero; nothing outside the signed 64-bit range.
std::optional<int64_t> microsOf(const foundation::Decimal& amount) {
  using foundation::Decimal;
  // Multiplies with no rounding and no raising, so the micros are exact unless the result is NaN.
  auto exact = foundation::DecimalBehavior::noRaise(foundation::RoundingMode::Plain, foundation::DecimalBehavior::kNoScale);
  Decimal micros = amount.multiplying(Decimal(int64_t{1000000}), exact);
  if (micros.isNaN()) return std::nullopt;
  // Rounds negatives up and everything else down, which truncates toward zero: 1.2345678 becomes
  // 1234567.8 and then 1234567, and -1.2345678 becomes -1234567.
  Decimal whole = micros.rounded(0, micros.isNegative() ? foundation::RoundingMode::Up : foundation::RoundingMode::Down);
  if (whole.isNaN() || whole < Decimal(std::numeric_limits<int64_t>::min()) ||
      whole > Decimal(std::numeric_limits<int64_t>::max())) {
    return std::nullopt;
  }
  return whole.int64Value();
}

// Sets `name` to the micros of `amount`, or leaves it unset (8/kZIVPurchaseAmountOutRange) when out of range.
void setMicros(ZIVParameters& parameters, const char* name, std::optional<int64_t> micros, const std::string& productID) {
  if (micros) {
    setInt(parameters, name, *micros);
  } else {
    // Erasing also removes any earlier value, which matters when discountStep overwrites a price.
    // A missing price or value later makes purchaseEventParameters return nothing.
    parameters.erase(name);
    note(kZIVPurchaseAmountOutRange, productID);
  }
}

Items onSecond(const Items& items, std::optional<int64_t> second) {
  Items dated;
  // With no transaction date no record matches, and the callers treat that as missing from the
  // receipt.
  if (!second) return dated;
  for (const auto* item : items) {
    if (item->purchaseSecond == second) dated.push_back(item);
  }
  return dated;
}

// Step 7: one record of an item that is not a subscription.
void consumable(ZIVParameters& result, const ZIVDatedPurchaseItem& record) {
  // Only a record whose transaction ID equals its original one gets a "_did"; purchaseType 1 only
  // changes which note is logged.
  if (sameIDs(record.item)) {
    if (record.item.purchaseType.value_or(0) == 1) {
      note(kZIVTransactionConsumableItemReported);
    } else {
      note(kZIVTransactionNonConsumableItem);
    }
    setInt(result, "_did", subscriptionIdentifier(record.item.originalTransactionID, std::nullopt, record.item.productID));
  } else {
    note(kZIVTransactionMismatchedTransactionID);
  }
}

// Keeps the list price as "original_price" and sets price and value to 0. Value is set even when
// quantity was 0, so the required-key check then keeps the event.
void freeTrialChange(ZIVParameters& result) {
  auto price = result.find("price");
  if (price != result.end()) result["original_price"] = price->second;
  setInt(result, "price_is_discounted", 1);
  setInt(result, "price", 0);
  setInt(result, "value", 0);
}

void discountStep(ZIVParameters& result, const storekit::SKProduct& product, int64_t quantity,
                  const ZIVDiscountSupport& discounts) {
  // A free trial found in the receipt takes precedence over the platform check and the product's
  // introductory data.
  if (isOne(result, "free_trial")) {
    freeTrialChange(result);
    return;
  }
  // Otherwise, only an introductory offer that classify marked changes the amounts, and only on a
  // platform with discount support for a product that has an introductory price.
  if (!isOne(result, "price_is_discounted") || !discounts.available || !product.introductoryPrice) return;
  const auto& introductory = *product.introductoryPrice;
  if (introductory.paymentMode == storekit::SKProductDiscountPaymentMode::FreeTrial) {
    freeTrialChange(result);
    return;
  }
  if (!introductory.price) return;
  auto price = result.find("price");
  if (price != result.end()) result["original_price"] = price->second;
  // The introductory price replaces "price", and replaces "value" when quantity is not zero.
  setMicros(result, "price", microsOf(*introductory.price), product.productIdentifier);
  if (quantity != 0) {
    setMicros(result, "value", purchaseValueInMicros(*introductory.price, quantity), product.productIdentifier);
  }
}

}  // namespace

bool isOne(const ZIVParameters& parameters, const char* name) {
  auto found = parameters.find(name);
  // Only the integer 1 counts; 2, or a non-integer value, is not a marker.
  return found != parameters.end() && found->second && found->second->isInt64() && found->second->int64Value() == 1;
}

std::optional<int64_t> parseReceiptDate(std::string_view text) {
  // Accepts 20 characters ending in "Z", such as "1970-01-01T00:00:00Z", or 25 characters ending
  // in an offset, such as "1970-01-02T00:00:00+01:00".
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Rejects impossible dates such as 1900-02-29, and a seconds field of 60.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  int64_t offset = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    if ((text[19] != '+' && text[19] != '-') || text[22] != ':') return std::nullopt;
    auto offsetHours = digits(text, 20, 2);
    auto offsetMinutes = digits(text, 23, 2);
    if (!offsetHours || !offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
    // The offset is subtracted to reach UTC: "1970-01-02T00:00:00+01:00" gives 86400 - 3600 =
    // 82800.
    offset = (*offsetHours * 3600 + *offsetMinutes * 60) * (text[19] == '-' ? -1 : 1);
  }
  return daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

ZIVDatedPurchaseItems datedPurchaseItems(std::vector<ZIVInAppPurchaseItem> items) {
  ZIVDatedPurchaseItems dated;
  dated.reserve(items.size());
  for (auto& item : items) {
    std::optional<int64_t> second;
    // A missing or unparseable date leaves purchaseSecond empty; the record itself is kept.
    if (item.purchaseDateIA5String) second = parseReceiptDate(*item.purchaseDateIA5String);
    dated.push_back({std::move(item), second});
  }
  return dated;
}

std::optional<Items> filterReceiptItems(const ZIVDatedPurchaseItems& items, const std::string& productID,
                                        std::optional<int64_t> second) {
  // With an empty productID the records are filtered by date only; with neither a product ID nor a
  // date every record would match, so the call is refused.
  if (items.empty() || (productID.empty() && !second)) return std::nullopt;
  Items kept;
  for (const auto& item : items) {
    if (!productID.empty() && item.item.productID != productID) continue;
    if (second && item.purchaseSecond != second) continue;
    // The pointers stay valid only while `items` is alive and unchanged.
    kept.push_back(&item);
  }
  // Undated records first (an empty optional orders below every date), equal dates in
  // receipt order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto* a, const auto* b) { return a->purchaseSecond < b->purchaseSecond; });
  return kept;
}

int64_t subscriptionIdentifier(const std::optional<std::string>& originalTransactionID,
                               std::optional<uint64_t> webOrderLineItemID, const std::optional<std::string>& productID) {
  // Empty strings count as missing here.
  if (!nonEmpty(originalTransactionID) || !nonEmpty(productID)) return -1;
  std::string text = *originalTransactionID;
  // The pieces are joined without separators: "100", 42 and "p" give "10042p".
  if (webOrderLineItemID) text += std::to_string(*webOrderLineItemID);
  text += *productID;
  return ziv_64LSBMD5(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<int64_t> purchaseValueInMicros(const foundation::Decimal& price, int64_t quantity) {
  auto exact = foundation::DecimalBehavior::noRaise(foundation::RoundingMode::Plain, foundation::DecimalBehavior::kNoScale);
  // Quantity 3 at price 0.99 gives 2.97, which microsOf turns into 2970000.
  foundation::Decimal total = foundation::Decimal(quantity).multiplying(price, exact);
  if (total.isNaN()) return std::nullopt;
  return microsOf(total);
}

void addRenewalMarker(ZIVParameters& parameters, const Items& productItems, const ZIVDatedPurchaseItem* item) {
  if (productItems.empty() || !item || sameIDs(item->item)) return;
  auto found = std::find(productItems.begin(), productItems.end(), item);
  // When `item` is first in the list, or not in it, there is no earlier record and the marker is
  // "sub_renew".
  const ZIVDatedPurchaseItem* earlier =
      found != productItems.end() && found != productItems.begin() ? *(found - 1) : nullptr;
  setInt(parameters, earlier && earlier->item.isFreeTrial() ? "sub_convert" : "sub_renew", 1);
}

ZIVDiscountSupport ZIVDiscountSupport::current() {
  auto environment = vorare::AppEnvironment::current();
  std::string version = environment.osVersion();
  int major = 0;
  int minor = 0;
  size_t at = 0;
  while (at < version.size() && version[at] >= '0' && version[at] <= '9') major = major * 10 + (version[at++] - '0');
  if (at < version.size() && version[at] == '.') {
    ++at;
    while (at < version.size() && version[at] >= '0' && version[at] <= '9') minor = minor * 10 + (version[at++] - '0');
  }
  bool recent = major > 11 || (major == 11 && minor >= 2);
  return {environment.classExists(storekit::kProductDiscountClassName) && recent};
}

std::optional<ZIVParameters> purchaseEventParameters(const storekit::SKProductPtr& product,
                                                     const storekit::SKPaymentTransactionPtr& transaction,
                                                     const ZIVDatedPurchaseItems& receiptItems,
                                                     const ZIVDiscountSupport& discounts) {
  if (!product) {
    note(kZIVIAPTransactionCannotCreated);
    return std::nullopt;
  }
  const std::string& P = product->productIdentifier;
  if (P.empty()) {
    note(kZIVIAPTransactionCannotCreatedEmpty);
    return std::nullopt;
  }
  if (!transaction) {
    note(kZIVIAPTransactionCannotCreatedNil);
    return std::nullopt;
  }

  // Base parameters.
  ZIVParameters result;
  result["product_id"] = ZIVValue::initWithString(P);
  // With quantity 0, "value" and "quantity" stay unset, and the final check drops the event unless
  // a free trial sets value to 0.
  int64_t quantity = transaction->payment.quantity;
  if (product->price) {
    setMicros(result, "price", microsOf(*product->price), P);
    if (quantity != 0) {
      setMicros(result, "value", purchaseValueInMicros(*product->price, quantity), P);
      setInt(result, "quantity", quantity);
    }
  }
  if (product->priceLocaleCurrencyCode) result["currency"] = ZIVValue::initWithString(*product->priceLocaleCurrencyCode);
  if (product->localizedTitle) result["product_name"] = ZIVValue::initWithString(*product->localizedTitle);

  const std::optional<std::string>& T = transaction->transactionIdentifier;
  std::optional<std::string> O;
  if (transaction->originalTransaction) O = transaction->originalTransaction->transactionIdentifier;
  std::optional<int64_t> D;
  // Whole seconds, to compare with the receipt's purchaseSecond.
  if (transaction->transactionDate) D = transaction->transactionDate->microsecondsSince1970() / 1000000;
  if (!nonEmpty(T)) note(kZIVTransactionIDCannotNil);
  bool repurchase = nonEmpty(T) && nonEmpty(O) && *T != *O;

  auto classify = [&] {
    auto productItems = filterReceiptItems(receiptItems, P, std::nullopt);
    // The event is marked invalid but is still returned if the required keys are present.
    if (!productItems || productItems->empty()) {
      note(kZIVTransactionMissingInReceipt, P);
      setInt(result, "invalid", 1);
      return;
    }
    // The last record decides the type, because undated records sort first.
    const ZIVDatedPurchaseItem& last = *productItems->back();
    std::optional<int> type = last.item.purchaseType;
    // When purchaseType is absent, a record with no web order line item ID counts as restorable.
    bool restorable = type ? *type == 0 : !last.item.webOrderLineItemID;
    if (restorable && repurchase) {
      note(kZIVRestoreRepurchaseNonConsumable);
      setInt(result, "invalid", 1);
      return;
    }
    bool subscription = type == 2 || type == 3 || last.item.webOrderLineItemID.has_value();
    size_t count = productItems->size();
    // A single non-subscription record needs no date match.
    if (!subscription && count == 1) {
      consumable(result, last);
      return;
    }
    // With several records, only those purchased in the same second as the transaction are kept.
    Items dated = onSecond(*productItems, D);
    if (!subscription) {
      if (dated.size() == 1) {
        consumable(result, *dated[0]);
      } else {
        note(kZIVTransactionNonSubscriptionItem,
             P, static_cast<int64_t>(dated.size()));
        setInt(result, "invalid", 1);
      }
      return;
    }
    // Zero or several matches cannot be tied to this transaction, so the subscription is marked
    // invalid.
    if (dated.empty()) {
      note(kZIVSubscriptionMissingInReceipt, P);
      setInt(result, "invalid", 1);
      setInt(result, "subscription", 1);
      return;
    }
    if (dated.size() >= 2) {
      note(kZIVSubscriptionDuplicateDate, P,
           static_cast<int64_t>(dated.size()));
      setInt(result, "invalid", 1);
      setInt(result, "subscription", 1);
      return;
    }
    const ZIVDatedPurchaseItem* item = dated[0];
    // purchaseType 2 stops here, with a "_did" that leaves out the web order line item ID.
    if (type == 2) {
      setInt(result, "subscription", 1);
      setInt(result, "_did", subscriptionIdentifier(item->item.originalTransactionID, std::nullopt, item->item.productID));
      note(kZIVTransactionNonRenewingSubscription);
      return;
    }
    // Only a first purchase (equal IDs) is marked "subscription"; the "_did" here also includes
    // the web order line item ID.
    if (sameIDs(item->item)) setInt(result, "subscription", 1);
    setInt(result, "_did",
           subscriptionIdentifier(item->item.originalTransactionID, item->item.webOrderLineItemID, item->item.productID));
    if (!item->item.isFreeTrial() && !item->item.isIntroductoryOffer()) {
      note(kZIVTransactionAutoRenewableSubscription);
      addRenewalMarker(result, *productItems, item);
      return;
    }
    if (item->item.isFreeTrial()) {
      setInt(result, "free_trial", 1);
      // A repurchased free trial keeps "free_trial" and is marked invalid, so discountStep still
      // zeroes its price.
      if (repurchase) {
        note(kZIVRepurchaseFreeTrialAuto);
        setInt(result, "invalid", 1);
        return;
      }
      note(kZIVTransactionFreeTrialAuto);
    } else {
      setInt(result, "price_is_discounted", 1);
      addRenewalMarker(result, *productItems, item);
      note(kZIVTransactionIntroductoryOfferReported);
    }
    note(kZIVSubscriptionRenewalReported);
  };
  classify();

  // Must run after classify, because it reads the "free_trial" and "price_is_discounted" markers
  // that classify sets.
  discountStep(result, *product, quantity, discounts);
  for (const char* required : {"price", "value", "currency", "product_id"}) {
    if (!result.count(required)) return std::nullopt;
  }
  return result;
}

}  // namespace analytics
