// Purchases: the receipt parse and the purchase event parameters, each against a floor.
//
// Receipt parse: parseReceiptPurchaseItems of a signed receipt of 1,000 records (11 fields
// each, 100 products) against OpenSSL's own decode of the same bytes (the container, its
// content and every record through the same ASN.1 templates, nothing built). The
// authenticity evaluation (signature included) is printed against CMS_verify plus that
// floor.
//
// Parameters: purchaseEventParameters for one transaction against the receipt's records
// (parsed once, as a report run does) against a direct loop doing the same selection,
// sort, MD5 and parameter map; and a report run's 100 builds over one parse.

#include <benchmark/benchmark.h>
#include <openssl/asn1t.h>
#include <openssl/cms.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdio>

#include "analytics/config/ZIVDigest.h"
#include "analytics/purchases/ZIVPurchaseEventParameters.h"
#include "analytics/purchases/ZIVReceiptReader.h"
#include "bench/AgainstFloor.h"
#include "tests/support/ReceiptFixtures.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wcast-qual"
extern "C" {
// Plain C structure that the ASN.1 templates below fill: two integers and an octet string, in the
// sequence's order.
typedef struct BenchReceiptAttribute_st {
  ASN1_INTEGER* type;
  ASN1_INTEGER* version;
  ASN1_OCTET_STRING* value;
} BENCH_RECEIPT_ATTRIBUTE;
// Declares both items, so the templates and the code below can refer to them.
DECLARE_ASN1_ITEM(BENCH_RECEIPT_ATTRIBUTE)
DECLARE_ASN1_ITEM(BENCH_RECEIPT_ATTRIBUTES)
}
// One attribute is a SEQUENCE of type, version and value; the template's order must match the
// structure's fields.
ASN1_SEQUENCE(BENCH_RECEIPT_ATTRIBUTE) = {
    ASN1_SIMPLE(BENCH_RECEIPT_ATTRIBUTE, type, ASN1_INTEGER),
    ASN1_SIMPLE(BENCH_RECEIPT_ATTRIBUTE, version, ASN1_INTEGER),
    ASN1_SIMPLE(BENCH_RECEIPT_ATTRIBUTE, value, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(BENCH_RECEIPT_ATTRIBUTE)
DEFINE_STACK_OF(BENCH_RECEIPT_ATTRIBUTE)
typedef STACK_OF(BENCH_RECEIPT_ATTRIBUTE) BENCH_RECEIPT_ATTRIBUTES;
// An untagged SET OF attributes as a single item, used both for the whole receipt content and for
// each nested record.
ASN1_ITEM_TEMPLATE(BENCH_RECEIPT_ATTRIBUTES) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, BENCH_RECEIPT_ATTRIBUTES, BENCH_RECEIPT_ATTRIBUTE)
ASN1_ITEM_TEMPLATE_END(BENCH_RECEIPT_ATTRIBUTES)
#pragma GCC diagnostic pop

namespace {

using testsupport::Bytes;
using testsupport::PurchaseRecord;
using testsupport::Receipt;
using testsupport::ReceiptSigner;

// Base time in Unix seconds; every receipt date is this plus a whole number of days.
constexpr int64_t kFirstSecond = 1704164645;

// Formats a Unix second in UTC as year-month-dayThour:minute:secondZ; the 20 characters fit the
// 32-byte buffer.
std::string dateText(int64_t second) {
  time_t t = static_cast<time_t>(second);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// One signed receipt, plus the app facts and trust anchors that its evaluation needs.
struct Fixture {
  ReceiptSigner signer;
  Receipt receipt;
  Bytes bytes;
  analytics::ZIVReceiptAppFacts facts;

  Fixture() {
    // Drops any records the receipt starts with, so it holds exactly the 1,000 below.
    receipt.records.clear();
    for (int i = 0; i < 1000; ++i) {
      // Record i belongs to product i % 100, so each product has 10 records. For i = 507:
      // product.7, transaction 100507, original 100007, purchased 507 days after kFirstSecond and
      // expiring 30 days later, which benchTransaction matches.
      std::string product = "product." + std::to_string(i % 100);
      receipt.records.push_back(PurchaseRecord()
                                    .productID(product)
                                    .transactionID(std::to_string(100000 + i))
                                    .originalTransactionID(std::to_string(100000 + i % 100))
                                    .purchaseDate(dateText(kFirstSecond + i * 86400))
                                    .originalPurchaseDate(dateText(kFirstSecond + (i % 100) * 86400))
                                    .expirationDate(dateText(kFirstSecond + (i + 30) * 86400))
                                    .purchaseType(3)
                                    .webOrderLineItemID(1000000 + i)
                                    .cancellationDate(dateText(kFirstSecond))
                                    .freeTrial(0)
                                    .introductoryOffer(0));
    }
    // Signed by the fixture's signer; bytes is what every benchmark parses.
    bytes = signer.sign(receipt.content());
    facts.vendorID = analytics::uuidBytes(Receipt::kVendorUUID);
    facts.bundleIdentifier = Receipt::kBundleIdentifier;
    facts.bundleVersion = Receipt::kBundleVersion;
    std::string pem = signer.authorityPEM();
    // The trust anchors come from the signer's own authority certificate, so verification can
    // chain to it.
    facts.trustAnchors =
        analytics::ZIVReceiptTrustAnchors::fromPEM(std::span(reinterpret_cast<const uint8_t*>(pem.data()), pem.size()));
  }
};

// Built on the first call, inside the first benchmark function that uses it but before that
// benchmark's timed loop.
const Fixture& fixture() {
  static const Fixture instance;
  return instance;
}

// OpenSSL's own decode of the receipt: container, content, every record; nothing built.
size_t opensslDecode(const Bytes& bytes) {
  const unsigned char* cursor = bytes.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(bytes.size()));
  // CMS_get0_content gives the signed content's octet string, which stays inside cms.
  ASN1_OCTET_STRING** content = CMS_get0_content(cms);
  const unsigned char* data = ASN1_STRING_get0_data(*content);
  // Decodes the whole content as the SET OF attributes.
  auto* attributes = reinterpret_cast<BENCH_RECEIPT_ATTRIBUTES*>(ASN1_item_d2i(
      nullptr, &data, ASN1_STRING_length(*content), ASN1_ITEM_rptr(BENCH_RECEIPT_ATTRIBUTES)));
  size_t records = 0;
  for (int i = 0; i < sk_BENCH_RECEIPT_ATTRIBUTE_num(attributes); ++i) {
    const BENCH_RECEIPT_ATTRIBUTE* attribute = sk_BENCH_RECEIPT_ATTRIBUTE_value(attributes, i);
    // Only attributes of type 17 are decoded further; all others are skipped.
    if (ASN1_INTEGER_get(attribute->type) != 17) continue;
    const unsigned char* inner = ASN1_STRING_get0_data(attribute->value);
    // The attribute's value is itself a SET OF attributes, decoded with the same item and freed at
    // once, since the floor builds nothing.
    ASN1_VALUE* record =
        ASN1_item_d2i(nullptr, &inner, ASN1_STRING_length(attribute->value), ASN1_ITEM_rptr(BENCH_RECEIPT_ATTRIBUTES));
    // Counts the records that decoded; the authenticity floor expects 1,000.
    records += record != nullptr;
    ASN1_item_free(record, ASN1_ITEM_rptr(BENCH_RECEIPT_ATTRIBUTES));
  }
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(attributes), ASN1_ITEM_rptr(BENCH_RECEIPT_ATTRIBUTES));
  CMS_ContentInfo_free(cms);
  return records;
}

// Signature floor: CMS_verify against the trust store, with no extra certificates and no content
// output; CMS_BINARY leaves the content unconverted.
bool cmsVerify(const Fixture& f) {
  const unsigned char* cursor = f.bytes.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(f.bytes.size()));
  bool ok = CMS_verify(cms, nullptr, f.facts.trustAnchors->store(), nullptr, nullptr, CMS_BINARY) == 1;
  CMS_ContentInfo_free(cms);
  // Clears OpenSSL's error queue, so a failed verify leaves nothing behind across iterations.
  ERR_clear_error();
  return ok;
}

// benchsupport::measureAgainstFloor takes the floor before the work; best holds the best times of
// this run, and best_x is their ratio.
void BM_ReceiptParse(benchmark::State& state) {
  const Fixture& f = fixture();
  benchsupport::BestTimes best;
  benchsupport::measureAgainstFloor(state, best, [&] { return opensslDecode(f.bytes); },
                                    [&] { return analytics::parseReceiptPurchaseItems(f.bytes).size(); });
  // The signed receipt's size in bytes.
  state.counters["bytes"] = static_cast<double>(f.bytes.size());
  state.counters["best_x"] = best.work / best.floor;
}
BENCHMARK(BM_ReceiptParse)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The floor verifies the signature and decodes all 1,000 records; the work evaluates authenticity,
// reading the file through read.
void BM_ReceiptAuthenticity(benchmark::State& state) {
  const Fixture& f = fixture();
  benchsupport::BestTimes best;
  // The evaluation takes a reader rather than bytes; each call makes a ZIVReceiptFile from the
  // fixture's bytes.
  auto read = [&] { return analytics::ZIVReceiptFile::ofBytes(f.bytes); };
  benchsupport::measureAgainstFloor(state, best, [&] { return cmsVerify(f) && opensslDecode(f.bytes) == 1000; },
                                    [&] { return analytics::evaluateReceiptAuthenticity(f.facts, read); });
  state.counters["best_x"] = best.work / best.floor;
}
BENCHMARK(BM_ReceiptAuthenticity)->Unit(benchmark::kMillisecond)->Repetitions(5);

// product.7 matches 10 of the receipt's records; its 4.99 price gives 4,990,000 micros.
storekit::SKProductPtr benchProduct() {
  auto product = std::make_shared<storekit::SKProduct>();
  product->productIdentifier = "product.7";
  product->price = foundation::Decimal::parse("4.99");
  product->priceLocaleCurrencyCode = "EUR";
  product->localizedTitle = "Seven";
  return product;
}

// Dated 507 days after kFirstSecond, the purchase second of record 507, whose original transaction
// is 100007.
storekit::SKPaymentTransactionPtr benchTransaction() {
  auto transaction = std::make_shared<storekit::SKPaymentTransaction>();
  transaction->transactionState = storekit::SKPaymentTransactionState::Purchased;
  transaction->transactionIdentifier = "100507";
  auto original = std::make_shared<storekit::SKPaymentTransaction>();
  original->transactionIdentifier = "100007";
  transaction->originalTransaction = original;
  transaction->transactionDate = foundation::Date::fromMicrosecondsSince1970((kFirstSecond + 507 * 86400) * 1000000);
  transaction->payment = {"product.7", 1};
  return transaction;
}

// The same work by hand: select, sort by parsed dates, find the dated record, MD5 "_did",
// build the parameter map with Decimal micros.
size_t directParameters(const analytics::ZIVDatedPurchaseItems& items, const storekit::SKProduct& product,
                        const storekit::SKPaymentTransaction& transaction) {
  // Selection by product: 10 of the 1,000 records for product.7.
  std::vector<const analytics::ZIVDatedPurchaseItem*> matches;
  for (const auto& item : items) {
    if (item.item.productID == product.productIdentifier) matches.push_back(&item);
  }
  // stable_sort keeps receipt order among records with equal seconds.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const auto* a, const auto* b) { return a->purchaseSecond < b->purchaseSecond; });
  int64_t second = transaction.transactionDate->microsecondsSince1970() / 1000000;
  const analytics::ZIVDatedPurchaseItem* dated = nullptr;
  for (const auto* match : matches) {
    // There is no break, so the last match with the same second wins.
    if (match->purchaseSecond == second) dated = match;
  }
  // For record 507 this gives "100007" + "1000507" + "product.7".
  std::string text = *dated->item.originalTransactionID + std::to_string(*dated->item.webOrderLineItemID) +
                     *dated->item.productID;
  int64_t did = analytics::ziv_64LSBMD5(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // 4.99 × 1,000,000, rounded down at scale 0, gives 4,990,000.
  auto micros = product.price->multiplying(foundation::Decimal(int64_t{1000000}),
                                           foundation::DecimalBehavior::noRaise(foundation::RoundingMode::Down, 0));
  analytics::ZIVParameters parameters;
  parameters["product_id"] = analytics::ZIVValue::initWithString(product.productIdentifier);
  // price and value both carry the micros.
  parameters["price"] = analytics::ZIVValue::initWithInt64(micros.int64Value());
  parameters["value"] = analytics::ZIVValue::initWithInt64(micros.int64Value());
  parameters["quantity"] = analytics::ZIVValue::initWithInt64(1);
  parameters["currency"] = analytics::ZIVValue::initWithString(*product.priceLocaleCurrencyCode);
  parameters["product_name"] = analytics::ZIVValue::initWithString(*product.localizedTitle);
  parameters["_did"] = analytics::ZIVValue::initWithInt64(did);
  parameters["sub_renew"] = analytics::ZIVValue::initWithInt64(1);
  // The map holds eight parameters, so this returns 8.
  return parameters.size();
}

void BM_PurchaseParameters(benchmark::State& state) {
  // Static, so the receipt is parsed once across repetitions, as a report run parses it once.
  static const auto items = analytics::datedPurchaseItems(analytics::parseReceiptPurchaseItems(fixture().bytes));
  auto product = benchProduct();
  auto transaction = benchTransaction();
  analytics::ZIVDiscountSupport discounts{true};
  benchsupport::BestTimes best;
  // The floor comes first: the hand loop; the work is the library's build over the same items.
  benchsupport::measureAgainstFloor(state, best, [&] { return directParameters(items, *product, *transaction); },
                                    [&] {
                                      return analytics::purchaseEventParameters(product, transaction, items, discounts)
                                          ->size();
                                    });
  state.counters["best_x"] = best.work / best.floor;
}
BENCHMARK(BM_PurchaseParameters)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// A whole report run: one parse and 100 parameter builds per iteration.
void BM_ReportRun(benchmark::State& state) {
  const Fixture& f = fixture();
  auto product = benchProduct();
  auto transaction = benchTransaction();
  analytics::ZIVDiscountSupport discounts{true};
  for (auto _ : state) {
    auto items = analytics::datedPurchaseItems(analytics::parseReceiptPurchaseItems(f.bytes));
    size_t built = 0;
    // The same transaction 100 times; the sizes are summed so the builds are kept.
    for (int i = 0; i < 100; ++i) built += analytics::purchaseEventParameters(product, transaction, items, discounts)->size();
    benchmark::DoNotOptimize(built);
  }
  // kIsIterationInvariantRate turns 100 per iteration into transactions per second; kInvert turns
  // that into seconds per transaction.
  state.counters["per_transaction_s"] =
      benchmark::Counter(100, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReportRun)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

// The library's standard main; the fixture is built lazily on first use.
BENCHMARK_MAIN();
