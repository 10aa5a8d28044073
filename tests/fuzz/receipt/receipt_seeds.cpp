// The receipt fuzz target's seeds, made at run time by the fixtures the tests use (no
// receipt bytes are kept in the tree): signed and unsigned receipts, long-form lengths,
// long values, records nested in records, a bare attribute SET and receipts of other
// signers. The anchors they were signed under go to a PEM file for the target.
//
// usage: receipt_seeds CORPUS_DIR ANCHORS_PEM

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ReceiptFixtures.h"

namespace {

using testsupport::Bytes;
using testsupport::PurchaseRecord;
using testsupport::Receipt;
using testsupport::ReceiptSigner;
namespace der = testsupport::der;

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::pair<std::string, Bytes>> seeds(const ReceiptSigner& signer) {
  Receipt full;
  full.records = {
      PurchaseRecord()
          .productID("gold")
          .transactionID("1000")
          .purchaseDate("2026-03-01T10:00:00Z")
          .originalTransactionID("1000")
          .originalPurchaseDate("2026-03-01T10:00:00Z")
          .purchaseType(3)
          .expirationDate("2026-04-01T10:00:00+02:00")
          .webOrderLineItemID(1'234'567'890'123)
          .cancellationDate("2026-03-15T10:00:00Z")
          .freeTrial(1)
          .introductoryOffer(0),
      PurchaseRecord().productID("coins").transactionID("1001").purchaseType(1),
  };

  Receipt longForms;
  longForms.bundleValue = der::utf8(std::string(160, 'b'));
  longForms.records = {PurchaseRecord().productID(std::string(200, 'p')).transactionID(std::string(200, 't'))};
  longForms.extraAttributes = {der::attribute(17, PurchaseRecord().productID("long").encode(), true)};

  // A record holding another record, and a bundle ID attribute inside a record.
  Receipt nested;
  Bytes inner = der::attribute(17, PurchaseRecord().productID("inner").encode());
  nested.records = {PurchaseRecord().productID("outer").raw(17, der::set({inner})).raw(2, der::utf8("com.other.app"))};

  // Odd widths: a 9-byte web order INTEGER, a zero one, a 2-byte flag, a record not a SET.
  Receipt odd;
  odd.records = {PurchaseRecord()
                     .productID("odd")
                     .raw(1711, der::integerBytes({0x01, 0, 0, 0, 0, 0, 0, 0, 0x2A}))
                     .raw(1713, der::integerBytes({0x00, 0x01})),
                 PurchaseRecord().productID("zero").webOrderLineItemID(0)};
  odd.extraAttributes = {der::attribute(17, der::utf8("not a set"))};

  const testsupport::Identity expired = ReceiptSigner::expiredLeaf(signer.authority);
  const ReceiptSigner otherAuthority;
  return {
      {"signed", signer.sign(full.content())},
      {"signed_long_forms", signer.sign(longForms.content())},
      {"signed_nested", signer.sign(nested.content())},
      {"signed_odd_fields", signer.sign(odd.content())},
      {"signed_expired_leaf", ReceiptSigner::signWith(Receipt().content(), expired)},
      {"signed_other_authority", otherAuthority.sign(Receipt().content())},
      {"unsigned", ReceiptSigner::withoutSigner(full.content())},
      {"bare_set", full.content()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR ANCHORS_PEM\n", argv[0]);
    return 2;
  }
  const std::filesystem::path corpus = argv[1];
  std::filesystem::create_directories(corpus);
  const ReceiptSigner signer;
  for (const auto& [name, bytes] : seeds(signer)) write(corpus / name, std::string(bytes.begin(), bytes.end()));
  write(argv[2], signer.authorityPEM());
  return 0;
}
