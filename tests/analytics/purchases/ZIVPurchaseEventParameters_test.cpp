/*
 * Checks how purchase event parameters are derived from a StoreKit-style product, a payment
 * transaction and the in-app purchase records read from a receipt. Helpers build the product and
 * transaction, turn compact Rec rows into dated receipt items through datedPurchaseItems, and
 * render the result as "name=value" text so a whole parameter set is compared as one string. A
 * table walks through consumables, restores, subscription trials, conversions and renewals,
 * introductory offers and invalid inputs, checking the parameters and a log code for each. Smaller
 * tests pin down receipt date parsing, the ordering of filtered records, exact micros arithmetic
 * and the "_did" identifier.
 */
#include "analytics/purchases/ZIVPurchaseEventParameters.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/purchases/PurchasesTestSupport.h"

namespace analytics::testing {
namespace {

using storekit::SKPaymentTransaction;
using storekit::SKProduct;

constexpr int64_t kDay1 = 1704164645;  // 2024-01-02T03:04:05Z
constexpr int64_t kDay2 = kDay1 + 30 * 86400;
constexpr int64_t kDay3 = kDay1 + 60 * 86400;

std::string receiptDate(int64_t second) {
  // Formats whole seconds as UTC with a trailing "Z", so a record's date text names the same
  // second as a transaction built from those seconds.
  time_t t = static_cast<time_t>(second);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// "_did" computed independently: MD5 with OpenSSL, bytes 8..15 big-endian.
int64_t did(const std::string& text) {
  unsigned char digest[16];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
  uint64_t value = 0;
  for (int i = 8; i < 16; ++i) value = (value << 8) | digest[i];
  // Reinterpreting the folded bytes as int64 lets a set high bit give a negative identifier, as a
  // signed value would.
  return static_cast<int64_t>(value);
}

storekit::SKProductPtr product(const std::string& id, const char* price, std::optional<std::string> currency = "EUR",
                               std::optional<storekit::SKProductDiscount> intro = std::nullopt) {
  auto made = std::make_shared<SKProduct>();
  made->productIdentifier = id;
  // A null price text leaves the product without a price.
  if (price) made->price = foundation::Decimal::parse(price);
  made->priceLocaleCurrencyCode = std::move(currency);
  made->introductoryPrice = std::move(intro);
  return made;
}

// A transaction of `quantity` at `second` + `fraction` seconds.
storekit::SKPaymentTransactionPtr transaction(const std::string& productID, std::optional<std::string> id,
                                              std::optional<std::string> original, int64_t second, int64_t quantity = 1,
                                              int64_t fractionMicros = 0) {
  auto made = std::make_shared<SKPaymentTransaction>();
  made->transactionState = storekit::SKPaymentTransactionState::Purchased;
  made->transactionIdentifier = std::move(id);
  if (original) {
    // The original transaction is built holding only its identifier.
    auto first = std::make_shared<SKPaymentTransaction>();
    first->transactionIdentifier = std::move(original);
    made->originalTransaction = first;
  }
  // Seconds and a sub-second part are combined in microseconds, so a transaction can fall inside
  // the second its receipt record names without being on it exactly.
  made->transactionDate = foundation::Date::fromMicrosecondsSince1970(second * 1000000 + fractionMicros);
  made->payment = {productID, quantity};
  return made;
}

// One receipt record row. Type, web order line item ID, free-trial and introductory flags default
// to unset or false, so most rows give only product, IDs and second.
struct Rec {
  std::string product;
  std::optional<std::string> id, original;
  int64_t second;
  std::optional<int> type = std::nullopt;
  std::optional<uint64_t> web = std::nullopt;
  bool freeTrial = false;
  bool intro = false;
};

ZIVDatedPurchaseItems items(const std::vector<Rec>& records) {
  std::vector<ZIVInAppPurchaseItem> list;
  for (const auto& r : records) {
    ZIVInAppPurchaseItem item;
    item.productID = r.product;
    item.transactionID = r.id;
    item.originalTransactionID = r.original;
    item.purchaseDateIA5String = receiptDate(r.second);
    item.purchaseType = r.type;
    item.webOrderLineItemID = r.web;
    item.freeTrial = r.freeTrial;
    item.introductoryOffer = r.intro;
    list.push_back(item);
  }
  // Dating goes through the production helper, so each row's date is parsed from its text as a
  // real receipt's would be.
  return datedPurchaseItems(std::move(list));
}

// "name=value" pairs in name order, or "nil".
std::string render(const std::optional<ZIVParameters>& parameters) {
  if (!parameters) return "nil";
  std::string text;
  for (const auto& [name, value] : *parameters) {
    if (!text.empty()) text += ",";
    // A name whose value is null prints "(nil)", telling it apart from a name that is absent.
    text += name + "=" + (value ? value->description() : "(nil)");
  }
  return text;
}

class PurchaseParametersTest : public MonitoredTest {};

TEST_F(PurchaseParametersTest, Table) {
  const std::string base = "currency=EUR,price=990000,product_id=";
  // The three products differ only in ID; the receipt rows attached to each case decide how its
  // transaction is classed.
  auto gold = product("gold", "0.99");
  auto sub = product("sub", "0.99");
  auto coin = product("coin", "0.99");
  // With discount support, an introductory offer replaces the product price and adds
  // original_price=990000: free-trial mode gives price 0, and paying up front gives 490000, so
  // 490000 × 2 = 980000. Without support the price stays 990000 (× 2 = 1980000), and only
  // price_is_discounted=1 marks the offer.
  ZIVDiscountSupport with{true};
  ZIVDiscountSupport without{false};
  // Each case pairs its inputs with the exact rendered parameters and one log code that must be
  // among the entries logged while building them.
  struct Case {
    const char* name;
    storekit::SKProductPtr product;
    storekit::SKPaymentTransactionPtr transaction;
    std::vector<Rec> records;
    ZIVDiscountSupport discounts;
    std::string expected;
    int64_t code;
  };
  // "_did" hashes the matched record's original transaction ID, then its web order line item ID,
  // then the product ID. "10", 5 and "sub" give did("105sub"), and a record with original "1" and
  // no web order gives did("1gold"). A value is price × quantity in micros, e.g. 990000 × 3 =
  // 2970000. A transaction the receipt cannot place still yields parameters, marked invalid=1. No
  // currency, zero quantity, an out-of-range price or a missing product or transaction yields
  // none.
  const Case cases[] = {
      {"0.99 x 3, consumable", gold, transaction("gold", "1", std::nullopt, kDay1, 3), {{"gold", "1", "1", kDay1, 1}},
       without,
       "_did=" + std::to_string(did("1gold")) + ",currency=EUR,price=990000,product_id=gold,quantity=3,value=2970000",
       kZIVTransactionConsumableItemReported.code},
      {"1.2345678 truncated, no records", product("gold", "1.2345678"), transaction("gold", "1", std::nullopt, kDay1), {},
       without, "currency=EUR,invalid=1,price=1234567,product_id=gold,quantity=1,value=1234567", kZIVTransactionMissingInReceipt.code},
      {"no currency", product("gold", "0.99", std::nullopt), transaction("gold", "1", std::nullopt, kDay1), {}, without,
       "nil", kZIVTransactionMissingInReceipt.code},
      {"quantity 0", gold, transaction("gold", "1", std::nullopt, kDay1, 0), {}, without, "nil", kZIVTransactionMissingInReceipt.code},
      {"exact large price", product("gold", "1234567890123.45"), transaction("gold", "1", std::nullopt, kDay1), {}, without,
       "currency=EUR,invalid=1,price=1234567890123450000,product_id=gold,quantity=1,value=1234567890123450000", kZIVTransactionMissingInReceipt.code},
      {"price out of range", product("gold", "1e13"), transaction("gold", "1", std::nullopt, kDay1), {}, without, "nil",
       kZIVPurchaseAmountOutRange.code},
      {"non-consumable restored", gold, transaction("gold", "2", "1", kDay1), {{"gold", "1", "1", kDay1, 0}}, without,
       "currency=EUR,invalid=1,price=990000,product_id=gold,quantity=1,value=990000", kZIVRestoreRepurchaseNonConsumable.code},
      {"free-trial first purchase", sub, transaction("sub", "10", std::nullopt, kDay1),
       {{"sub", "10", "10", kDay1, 3, 5, true}}, without,
       "_did=" + std::to_string(did("105sub")) +
           ",currency=EUR,free_trial=1,original_price=990000,price=0,price_is_discounted=1,product_id=sub,quantity=1,"
           "subscription=1,value=0",
       kZIVTransactionFreeTrialAuto.code},
      {"first purchase at x.7 s", sub, transaction("sub", "10", std::nullopt, kDay1, 1, 700000),
       {{"sub", "10", "10", kDay1, 3, 5}}, without,
       "_did=" + std::to_string(did("105sub")) + "," + base + "sub,quantity=1,subscription=1,value=990000", kZIVTransactionAutoRenewableSubscription.code},
      {"conversion", sub, transaction("sub", "11", "10", kDay2),
       {{"sub", "10", "10", kDay1, 3, 5, true}, {"sub", "11", "10", kDay2, 3, 6}}, without,
       "_did=" + std::to_string(did("106sub")) + "," + base + "sub,quantity=1,sub_convert=1,value=990000", kZIVTransactionAutoRenewableSubscription.code},
      {"renewal", sub, transaction("sub", "12", "10", kDay3),
       {{"sub", "10", "10", kDay1, 3, 5}, {"sub", "11", "10", kDay2, 3, 6}, {"sub", "12", "10", kDay3, 3, 7}}, without,
       "_did=" + std::to_string(did("107sub")) + "," + base + "sub,quantity=1,sub_renew=1,value=990000", kZIVTransactionAutoRenewableSubscription.code},
      {"renewal without type but web order", sub, transaction("sub", "11", "10", kDay2),
       {{"sub", "10", "10", kDay1, std::nullopt, 5}, {"sub", "11", "10", kDay2, std::nullopt, 6}}, without,
       "_did=" + std::to_string(did("106sub")) + "," + base + "sub,quantity=1,sub_renew=1,value=990000", kZIVTransactionAutoRenewableSubscription.code},
      {"two records on one date", sub, transaction("sub", "11", "10", kDay2),
       {{"sub", "10", "10", kDay2, 3, 5}, {"sub", "11", "10", kDay2, 3, 6}}, without,
       "currency=EUR,invalid=1,price=990000,product_id=sub,quantity=1,subscription=1,value=990000", kZIVSubscriptionDuplicateDate.code},
      {"subscription missing on its date", sub, transaction("sub", "11", "10", kDay3), {{"sub", "10", "10", kDay1, 3, 5}},
       without, "currency=EUR,invalid=1,price=990000,product_id=sub,quantity=1,subscription=1,value=990000", kZIVSubscriptionMissingInReceipt.code},
      {"no original ID gives _did -1", sub, transaction("sub", "10", std::nullopt, kDay1),
       {{"sub", "10", std::nullopt, kDay1, 3, 5}}, without,
       "_did=-1," + base + "sub,quantity=1,sub_renew=1,value=990000", kZIVTransactionAutoRenewableSubscription.code},
      {"consumable bought twice", coin, transaction("coin", "2", std::nullopt, kDay2),
       {{"coin", "1", "1", kDay1, 1}, {"coin", "2", "2", kDay2, 1}}, without,
       "_did=" + std::to_string(did("2coin")) + "," + base + "coin,quantity=1,value=990000", kZIVTransactionConsumableItemReported.code},
      {"consumable twice, none on the date", coin, transaction("coin", "3", std::nullopt, kDay3),
       {{"coin", "1", "1", kDay1, 1}, {"coin", "2", "2", kDay2, 1}}, without,
       "currency=EUR,invalid=1,price=990000,product_id=coin,quantity=1,value=990000", kZIVTransactionNonSubscriptionItem.code},
      {"intro offer, free-trial mode", product("sub", "0.99", "EUR", storekit::SKProductDiscount{foundation::Decimal::parse("0.49"), storekit::SKProductDiscountPaymentMode::FreeTrial}),
       transaction("sub", "10", std::nullopt, kDay1, 2), {{"sub", "10", "10", kDay1, 3, 5, false, true}}, with,
       "_did=" + std::to_string(did("105sub")) +
           ",currency=EUR,original_price=990000,price=0,price_is_discounted=1,product_id=sub,quantity=2,subscription=1,value=0",
       kZIVTransactionIntroductoryOfferReported.code},
      {"intro offer paid up front", product("sub", "0.99", "EUR", storekit::SKProductDiscount{foundation::Decimal::parse("0.49"), storekit::SKProductDiscountPaymentMode::PayUpFront}),
       transaction("sub", "10", std::nullopt, kDay1, 2), {{"sub", "10", "10", kDay1, 3, 5, false, true}}, with,
       "_did=" + std::to_string(did("105sub")) +
           ",currency=EUR,original_price=990000,price=490000,price_is_discounted=1,product_id=sub,quantity=2,subscription=1,"
           "value=980000",
       kZIVTransactionIntroductoryOfferReported.code},
      {"intro offer without discount support", product("sub", "0.99", "EUR", storekit::SKProductDiscount{foundation::Decimal::parse("0.49"), storekit::SKProductDiscountPaymentMode::PayUpFront}),
       transaction("sub", "10", std::nullopt, kDay1, 2), {{"sub", "10", "10", kDay1, 3, 5, false, true}}, without,
       "_did=" + std::to_string(did("105sub")) +
           ",currency=EUR,price=990000,price_is_discounted=1,product_id=sub,quantity=2,subscription=1,value=1980000",
       kZIVTransactionIntroductoryOfferReported.code},
      {"no product", nullptr, transaction("gold", "1", std::nullopt, kDay1), {}, without, "nil", kZIVIAPTransactionCannotCreated.code},
      {"empty product ID", product("", "1"), transaction("gold", "1", std::nullopt, kDay1), {}, without, "nil", kZIVIAPTransactionCannotCreatedEmpty.code},
      {"no transaction", gold, nullptr, {}, without, "nil", kZIVIAPTransactionCannotCreatedNil.code},
  };
  // Each case starts with an empty monitor, so logged() sees only entries from this case's call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_->clear();
    auto records = items(c.records);
    EXPECT_EQ(render(purchaseEventParameters(c.product, c.transaction, records, c.discounts)), c.expected);
    EXPECT_TRUE(logged(c.code)) << c.code;
  }
}

TEST_F(PurchaseParametersTest, ReceiptDatesParseStrictly) {
  // Offsets written with a colon are converted to UTC, so 05:04:05+02:00 and 23:34:05 the day
  // before at -03:30 both land on kDay1. A leap day parses only in a leap year. A space separator,
  // a missing zone, an offset without a colon, month 13, hour 24 and empty text are all refused.
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"2024-01-02T03:04:05Z", kDay1},
      {"2024-01-02T05:04:05+02:00", kDay1},
      {"2024-01-01T23:34:05-03:30", kDay1},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-01-02 03:04:05Z", std::nullopt},
      {"2024-01-02T03:04:05", std::nullopt},
      {"2024-01-02T03:04:05+0200", std::nullopt},
      {"2024-13-02T03:04:05Z", std::nullopt},
      {"2024-01-02T24:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseReceiptDate(text), expected) << text;
}

TEST_F(PurchaseParametersTest, FilterSortsStablyWithUndatedFirst) {
  std::vector<ZIVInAppPurchaseItem> list(4);
  // Item 1's date is unreadable and sorts first, and item 2 is earliest. Items 0 and 3 share a
  // date and keep their input order, giving "1203".
  const char* dates[] = {"2024-01-02T03:04:05Z", "garbage", "2024-01-01T00:00:00Z", "2024-01-02T03:04:05Z"};
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].productID = "sub";
    list[i].transactionID = std::to_string(i);
    list[i].purchaseDateIA5String = dates[i];
  }
  auto records = datedPurchaseItems(list);
  auto sorted = filterReceiptItems(records, "sub", std::nullopt);
  ASSERT_TRUE(sorted);
  std::string order;
  for (const auto* item : *sorted) order += *item->item.transactionID;
  EXPECT_EQ(order, "1203");
  // With no date, an empty product ID or an empty list gives no result. With a date, the empty ID
  // still selects the two items on that date.
  EXPECT_FALSE(filterReceiptItems(records, "", std::nullopt));
  EXPECT_FALSE(filterReceiptItems({}, "sub", std::nullopt));
  EXPECT_EQ(filterReceiptItems(records, "", kDay1)->size(), 2u);
}

TEST_F(PurchaseParametersTest, MoneyIsExact) {
  // Decimal arithmetic keeps the large price exact: 1234567890123.45 becomes 1234567890123450000
  // with no binary rounding.
  auto price = *foundation::Decimal::parse("1234567890123.45");
  EXPECT_EQ(purchaseValueInMicros(price, 1), 1234567890123450000);
  EXPECT_EQ(purchaseValueInMicros(*foundation::Decimal::parse("0.99"), 3), 2970000);
  // Digits past the sixth decimal are dropped toward zero, so 1.2345678 gives 1234567 and
  // -1.2345678 gives -1234567.
  EXPECT_EQ(purchaseValueInMicros(*foundation::Decimal::parse("1.2345678"), 1), 1234567);
  EXPECT_EQ(purchaseValueInMicros(*foundation::Decimal::parse("-1.2345678"), 1), -1234567);
  // 9223372036854.775807 is exactly INT64_MAX micros. One more micro, or the large price × 10,
  // overflows and gives no value.
  EXPECT_EQ(purchaseValueInMicros(*foundation::Decimal::parse("9223372036854.775807"), 1), INT64_MAX);
  EXPECT_FALSE(purchaseValueInMicros(*foundation::Decimal::parse("9223372036854.775808"), 1));
  EXPECT_FALSE(purchaseValueInMicros(price, 10));
  // subscriptionIdentifier hashes the same concatenation as did(). An empty original ID, or a
  // missing web order and product, gives -1.
  EXPECT_EQ(subscriptionIdentifier("10", 5, "sub"), did("105sub"));
  EXPECT_EQ(subscriptionIdentifier("", 5, "sub"), -1);
  EXPECT_EQ(subscriptionIdentifier("10", std::nullopt, std::nullopt), -1);
}

}  // namespace
}  // namespace analytics::testing
