/*
 * Exercises the receipt reader: the authenticity check, the original-application-version check,
 * the decoding of in-app purchase records and the reading of the receipt file from disk. Receipts
 * are built in DER by test helpers and signed by a test authority. Each check takes the app's
 * facts plus a reader function, so tests can count file reads and feed in broken bytes. Tables
 * pair each input with its answer and the single log code it must log. Truncated and bit-flipped
 * receipts must never crash or add records. ZIVReceiptFlags must read once per flag and keep its
 * answers. A path that leads to something other than a regular file must read as missing or too
 * large without being waited on.
 */
#include "analytics/purchases/ZIVReceiptReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/purchases/ZIVReceiptDecoder.h"
#include "tests/analytics/purchases/PurchasesTestSupport.h"
#include "tests/support/AnswerInChild.h"
#include "tests/support/NotAFile.h"

namespace analytics::testing {
namespace {

using testsupport::Bytes;
using testsupport::PurchaseRecord;
using testsupport::Receipt;
using testsupport::ReceiptSigner;
namespace der = testsupport::der;

// A leaf of `signer`'s authority whose common name holds the bytes of a purchase record.
testsupport::Identity makeIdentityWithName(const ReceiptSigner& signer) {
  // Attribute type 17 wraps an encoded purchase record, so the certificate's name carries bytes
  // shaped like a record; the reader must still find no purchases.
  Bytes record = der::attribute(17, PurchaseRecord().productID("gold").encode());
  // Issued under the signer's own authority, so in the case that uses it the signature passes and
  // only the missing record is reported.
  return testsupport::makeIdentity(std::string(record.begin(), record.end()), &signer.authority, "DNS:receipts.example");
}

class ReceiptReaderTest : public MonitoredTest {
 protected:
  static const ReceiptSigner& signer() {
    // A function-local static builds one signer on first use and shares it across the tests; the
    // language initialises it once even when several threads call here.
    static const ReceiptSigner instance;
    return instance;
  }
};

TEST_F(ReceiptReaderTest, AuthenticityTable) {
  const ReceiptSigner& good = signer();
  // A second authority: content it signs must fail verification against the facts built for good.
  const ReceiptSigner other;  // another authority
  auto expired = ReceiptSigner::expiredLeaf(good.authority);
  struct Case {
    const char* name;
    std::function<void(ZIVReceiptAppFacts&)> facts;
    std::function<ZIVReceiptFile()> file;
    bool authentic;
    int64_t code;  // 0: none of the receipt codes
  };
  auto signedFile = [&](Receipt receipt) {
    // The receipt is captured by value, so each producer keeps its own copy and signs its content
    // afresh on every call.
    return [&good, receipt] { return ZIVReceiptFile::ofBytes(good.sign(receipt.content())); };
  };
  auto noChange = [](ZIVReceiptAppFacts&) {};
  Receipt longBundle;
  // At 160 bytes this UTF8String needs a long-form DER length, since short form stops at 127. The
  // matching case sets the facts' bundle ID to the same text and expects success.
  longBundle.bundleValue = der::utf8(std::string(160, 'b'));
  Receipt noRecord;
  noRecord.records.clear();
  Receipt noOpaque;
  noOpaque.opaqueValue.reset();
  Receipt noBundle;
  noBundle.bundleValue.reset();
  Receipt noHash;
  noHash.includeHash = false;
  Receipt otherDevice;
  // A vendor ID that differs from the facts' gives a receipt hash that cannot match.
  otherDevice.hashVendorID = std::array<uint8_t, 16>{1};
  Receipt otherBundle;
  otherBundle.bundleValue = der::utf8("com.example.other");
  Receipt shortBundle;
  // 0x0C is the DER UTF8String tag; a tag and a zero length with nothing after is too short to be
  // a bundle ID.
  shortBundle.bundleValue = Bytes{0x0C, 0x00};
  Receipt wrongBundleTag;
  // An IA5String in place of a UTF8String fails on the tag byte.
  wrongBundleTag.bundleValue = der::ia5("com.example.tallify");
  Receipt badBundleLength;
  // A length of 5 with only two bytes after it fails on the length byte.
  badBundleLength.bundleValue = Bytes{0x0C, 0x05, 'a', 'b'};
  Receipt typeTwoInRecord;  // a bundle-ID attribute inside a record is the record's field
  typeTwoInRecord.bundleValue.reset();
  typeTwoInRecord.records[0].raw(2, der::utf8("com.example.tallify"));
  Receipt attributeLikeCertificate;  // no record; the signer's name holds a record's bytes
  attributeLikeCertificate.records.clear();
  auto lookalike = makeIdentityWithName(good);
  Receipt plain;
  Bytes content = plain.content();
  // Signed once and shared with the flipped-byte case, which alters the last content byte inside
  // this container.
  Bytes container = good.sign(content);

  // Simulator and sandbox have no file producer because the check refuses from the facts alone and
  // must not read. An expired leaf still passes. Every failing case must log exactly one code, at
  // level 5.
  const Case cases[] = {
      {"good", noChange, signedFile(plain), true, 0},
      {"simulator", [](auto& f) { f.simulator = true; }, nullptr, false, kZIVParsedDataOnSimulator.code},
      {"sandbox", [](auto& f) { f.sandbox = true; }, nullptr, false, kZIVParsedDataSandbox.code},
      {"missing file", noChange, [] { return ZIVReceiptFile{}; }, false, kZIVParsedDataNil.code},
      {"empty file", noChange, [] { return ZIVReceiptFile::ofBytes({}); }, false, kZIVParsedDataEmpty.code},
      {"over-size file", noChange, [] { return ZIVReceiptFile{ZIVReceiptFile::State::TooLarge, kMaxReceiptFileLength + 1, {}}; },
       false, kZIVReceiptFileTooLarge.code},
      {"bare SET", noChange, [&] { return ZIVReceiptFile::ofBytes(content); }, false, kZIVReceiptNotSignedContainer.code},
      {"no anchors", [](auto& f) { f.trustAnchors.reset(); }, signedFile(plain), false, kZIVNoReceiptTrustAnchors.code},
      {"other authority", noChange, [&] { return ZIVReceiptFile::ofBytes(other.sign(content)); }, false, kZIVReceiptSignatureNotValid.code},
      {"flipped content byte", noChange,
       [&] { return ZIVReceiptFile::ofBytes(testsupport::flipContentByte(container, content, content.size() - 1)); }, false,
       kZIVReceiptSignatureNotValid.code},
      {"no signer", noChange, [&] { return ZIVReceiptFile::ofBytes(ReceiptSigner::withoutSigner(content)); }, false, kZIVReceiptSignatureNotValid.code},
      {"expired leaf", noChange, [&] { return ZIVReceiptFile::ofBytes(ReceiptSigner::signWith(content, expired)); }, true, 0},
      {"no purchase record", noChange, signedFile(noRecord), false, kZIVIDataMissing.code},
      {"no opaque value", noChange, signedFile(noOpaque), false, kZIVODataMissing.code},
      {"no bundle ID", noChange, signedFile(noBundle), false, kZIVBDataMissing.code},
      {"no hash", noChange, signedFile(noHash), false, kZIVHDataMissing.code},
      {"another device's hash", noChange, signedFile(otherDevice), false, kZIVHDataDoesNotMatch.code},
      {"another bundle", noChange, signedFile(otherBundle), false, kZIVBDataDoesNotMatch.code},
      {"two-byte bundle ID", noChange, signedFile(shortBundle), false, kZIVBDataTooShort.code},
      {"bundle ID of another tag", noChange, signedFile(wrongBundleTag), false, kZIVBDataByte0.code},
      {"bundle ID length past its value", noChange, signedFile(badBundleLength), false, kZIVBDataByte1.code},
      {"160-character bundle ID", [](auto& f) { f.bundleIdentifier = std::string(160, 'b'); }, signedFile(longBundle), true, 0},
      {"type 2 inside a record only", noChange, signedFile(typeTwoInRecord), false, kZIVBDataMissing.code},
      {"record-like bytes in a certificate", noChange,
       [&] { return ZIVReceiptFile::ofBytes(ReceiptSigner::signWith(attributeLikeCertificate.content(), lookalike)); }, false,
       kZIVIDataMissing.code},
      {"no vendor ID", [](auto& f) { f.vendorID.reset(); }, signedFile(plain), false, kZIVDeviceIDDataNil.code},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_->clear();
    // Facts are rebuilt from good for each case and only then edited, so no case's change reaches
    // the next.
    ZIVReceiptAppFacts facts = factsFor(good);
    c.facts(facts);
    int reads = 0;
    // Wrapping the producer counts its calls: one read when the case gives a file, none otherwise.
    ZIVReceiptFileReader read = [&] {
      ++reads;
      return c.file();
    };
    EXPECT_EQ(evaluateReceiptAuthenticity(facts, read), c.authentic);
    auto codes = monitor_->codes();
    if (c.code == 0) {
      EXPECT_TRUE(codes.empty()) << codes.size() << " codes, first " << (codes.empty() ? 0 : codes[0]);
    } else {
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_EQ(codes[0], c.code);
      EXPECT_EQ(monitor_->entries()[0].level, 5);
    }
    EXPECT_EQ(reads, c.file ? 1 : 0);
  }
}

TEST_F(ReceiptReaderTest, OriginalVersionTable) {
  struct Case {
    const char* name;
    bool simulator, sandbox;
    std::optional<Bytes> version;  // the attribute's value; none: no file at all
    bool expected;
    int64_t code;
  };
  // Simulator and sandbox answer true without reading. "42" matches the facts' version and "41"
  // does not, both without a log entry. Malformed values log one code each: a bare tag and length
  // is too short, an IA5String fails on its tag, and a length of 9 with two bytes left fails on
  // its length.
  const Case cases[] = {
      {"simulator", true, false, std::nullopt, true, 0},
      {"sandbox", false, true, std::nullopt, true, 0},
      {"same version", false, false, der::utf8("42"), true, 0},
      {"another version", false, false, der::utf8("41"), false, 0},
      {"two-byte value", false, false, Bytes{0x0C, 0x00}, false, kZIVVDataTooShort.code},
      {"wrong inner tag", false, false, der::ia5("42"), false, kZIVVDataByte0.code},
      {"inner length past the value", false, false, Bytes{0x0C, 0x09, '4', '2'}, false, kZIVVDataByte1.code},
      {"no file", false, false, std::nullopt, false, kZIVVersionDataNil.code},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_->clear();
    ZIVReceiptAppFacts facts = factsFor(signer());
    facts.simulator = c.simulator;
    facts.sandbox = c.sandbox;
    int reads = 0;
    ZIVReceiptFileReader read = [&] {
      ++reads;
      // No version means no file at all, the default, missing state.
      if (!c.version) return ZIVReceiptFile{};
      Receipt receipt;
      receipt.versionValue = c.version;
      return ZIVReceiptFile::ofBytes(ReceiptSigner::withoutSigner(receipt.content()));  // no signature needed
    };
    EXPECT_EQ(evaluateOriginalApplicationVersion(facts, read), c.expected);
    // The version check reads the file only when neither simulator nor sandbox is set.
    EXPECT_EQ(reads, c.simulator || c.sandbox ? 0 : 1);
    auto codes = monitor_->codes();
    if (c.code == 0) {
      EXPECT_TRUE(codes.empty());
    } else {
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_EQ(codes[0], c.code);
    }
  }
}

TEST_F(ReceiptReaderTest, PurchaseRecordTable) {
  // 200 characters need a long-form length, checking that long IDs come back whole.
  std::string longText(200, 'p');
  struct Case {
    const char* name;
    PurchaseRecord record;
    std::function<void(const ZIVInAppPurchaseItem&)> check;
    int64_t code;
  };
  auto base = [] { return PurchaseRecord().productID("gold"); };
  // The raw cases show the field types: 1711 carries the web order line item ID, 1707 the purchase
  // type and 1703 the transaction ID. A 9-byte integer keeps its last 8 bytes, giving
  // 0x8000000000000005, and web order 0 reads as unset. A free-trial or intro byte of 2 is refused
  // and logged. A two-byte value in a one-byte field, or a value of another inner tag, drops that
  // field. A repeated field keeps its first value.
  const Case cases[] = {
      {"every field",
       base()
           .transactionID("t1")
           .originalTransactionID("t0")
           .purchaseDate("2024-01-02T03:04:05Z")
           .originalPurchaseDate("2024-01-01T00:00:00Z")
           .expirationDate("2024-02-02T03:04:05Z")
           .cancellationDate("2024-01-15T00:00:00Z")
           .purchaseType(3)
           .webOrderLineItemID(1000000123)
           .freeTrial(1)
           .introductoryOffer(1),
       [](const ZIVInAppPurchaseItem& item) {
         EXPECT_EQ(item.productID, "gold");
         EXPECT_EQ(item.transactionID, "t1");
         EXPECT_EQ(item.originalTransactionID, "t0");
         EXPECT_EQ(item.purchaseDateIA5String, "2024-01-02T03:04:05Z");
         EXPECT_EQ(item.originalPurchaseDateIA5String, "2024-01-01T00:00:00Z");
         EXPECT_EQ(item.subscriptionExpirationDateIA5String, "2024-02-02T03:04:05Z");
         EXPECT_EQ(item.cancellationDateIA5String, "2024-01-15T00:00:00Z");
         EXPECT_EQ(item.purchaseType, 3);
         EXPECT_EQ(item.webOrderLineItemID, 1000000123u);
         EXPECT_TRUE(item.isFreeTrial());
         EXPECT_TRUE(item.isIntroductoryOffer());
       },
       0},
      {"200-character IDs read whole", PurchaseRecord().productID(longText).transactionID(longText),
       [&](const ZIVInAppPurchaseItem& item) {
         EXPECT_EQ(item.productID, longText);
         EXPECT_EQ(item.transactionID, longText);
       },
       0},
      {"web order of 9 content bytes keeps its last 8",
       base().raw(1711, der::integerBytes({0x01, 0x80, 0, 0, 0, 0, 0, 0, 0x05})),
       [](const ZIVInAppPurchaseItem& item) { EXPECT_EQ(item.webOrderLineItemID, 0x8000000000000005u); }, 0},
      {"web order 0 is unset", base().webOrderLineItemID(0),
       [](const ZIVInAppPurchaseItem& item) { EXPECT_FALSE(item.webOrderLineItemID); }, 0},
      {"free-trial byte 2", base().freeTrial(2), [](const ZIVInAppPurchaseItem& item) { EXPECT_FALSE(item.freeTrial); },
       kZIVSubdataFTUnexpectedValue.code},
      {"intro byte 2", base().introductoryOffer(2),
       [](const ZIVInAppPurchaseItem& item) { EXPECT_FALSE(item.introductoryOffer); }, kZIVSubdataIOUnexpectedValue.code},
      {"two-byte one-byte field", base().raw(1707, der::integerBytes({0, 1})),
       [](const ZIVInAppPurchaseItem& item) { EXPECT_FALSE(item.purchaseType); }, kZIVPurchaseRecordFieldUnexpected.code},
      {"field of another inner tag", base().raw(1703, der::ia5("t1")),
       [](const ZIVInAppPurchaseItem& item) { EXPECT_FALSE(item.transactionID); }, kZIVPurchaseRecordFieldUnexpected.code},
      {"first occurrence wins", base().transactionID("first").transactionID("second"),
       [](const ZIVInAppPurchaseItem& item) { EXPECT_EQ(item.transactionID, "first"); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_->clear();
    Receipt receipt;
    // The receipt holds only the case's record, so exactly one item must come back.
    receipt.records = {c.record};
    // An unsigned container is enough here, which tests decoding apart from signature checks.
    auto items = parseReceiptPurchaseItems(ReceiptSigner::withoutSigner(receipt.content()));
    ASSERT_EQ(items.size(), 1u);
    c.check(items[0]);
    auto codes = monitor_->codes();
    if (c.code == 0) {
      EXPECT_TRUE(codes.empty());
    } else {
      ASSERT_EQ(codes.size(), 1u);
      EXPECT_EQ(codes[0], c.code);
    }
  }
}

TEST_F(ReceiptReaderTest, RecordsWithoutProductOrNotASetAreSkippedAndOrderIsKept) {
  Receipt receipt;
  receipt.records.clear();
  // Product IDs repeat every 100, so all 1000 coming back shows records are not merged by product.
  for (int i = 0; i < 1000; ++i) {
    receipt.records.push_back(PurchaseRecord().productID("p" + std::to_string(i % 100)).transactionID(std::to_string(i)));
  }
  // The record inserted at position 10 has no product and is skipped without a log entry, so
  // transaction IDs still run 0 to 999 in order.
  receipt.records.insert(receipt.records.begin() + 10, PurchaseRecord().transactionID("no product"));
  // A type-17 attribute whose value is not a SET is skipped and logs kZIVPurchaseRecordCannotRead,
  // the only code expected; the zero-length one is dropped silently.
  receipt.extraAttributes.push_back(der::attribute(17, der::utf8("not a set")));
  receipt.extraAttributes.push_back(der::attribute(17, {}));  // a zero-length value: no record
  auto items = parseReceiptPurchaseItems(signer().sign(receipt.content()));
  ASSERT_EQ(items.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(items[static_cast<size_t>(i)].transactionID, std::to_string(i));
  EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVPurchaseRecordCannotRead.code});
  // Empty input yields no items.
  EXPECT_TRUE(parseReceiptPurchaseItems({}).empty());
}

TEST_F(ReceiptReaderTest, LongFormLengthsDecode) {
  // Every length written in the long form, down to the attributes' own.
  Bytes record = der::set({der::attribute(1702, der::utf8("gold", true), true)}, true);
  Bytes content = der::set({der::attribute(17, record, true)}, true);
  auto items = parseReceiptPurchaseItems(ReceiptSigner::withoutSigner(content));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].productID, "gold");
}

TEST_F(ReceiptReaderTest, BadBytesNeverCrashAndOnlyLoseAnswers) {
  Receipt receipt;
  // Together with the default record this gives two items, the ceiling every damaged copy below is
  // held to.
  receipt.records.push_back(PurchaseRecord().productID("silver").webOrderLineItemID(7).purchaseType(3));
  Bytes good = signer().sign(receipt.content());
  ZIVReceiptAppFacts facts = factsFor(signer());
  ASSERT_TRUE(evaluateReceiptAuthenticity(facts, fileOf(good)));
  size_t fullItems = parseReceiptPurchaseItems(good).size();
  ASSERT_EQ(fullItems, 2u);
  // Every proper prefix must fail authenticity and the version check and never yield more items
  // than the whole receipt.
  for (size_t size = 0; size < good.size(); ++size) {
    Bytes cut = testsupport::truncated(good, size);
    ASSERT_FALSE(evaluateReceiptAuthenticity(facts, fileOf(cut))) << size;
    ASSERT_LE(parseReceiptPurchaseItems(cut).size(), fullItems) << size;
    ASSERT_FALSE(evaluateOriginalApplicationVersion(facts, fileOf(cut))) << size;
  }
  // A fixed seed makes the 2000 single-bit flips the same on every run.
  std::mt19937 random(31);
  for (int round = 0; round < 2000; ++round) {
    Bytes flipped = good;
    flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    (void)evaluateReceiptAuthenticity(facts, fileOf(flipped));  // either answer: the flip may hit unsigned bytes
    ASSERT_LE(parseReceiptPurchaseItems(flipped).size(), fullItems) << round;
    (void)evaluateOriginalApplicationVersion(facts, fileOf(flipped));
  }
}

TEST_F(ReceiptReaderTest, EachFlagIsComputedOnceFromTheFile) {
  // The process ID in the folder name keeps concurrent runs from sharing one file.
  auto directory = std::filesystem::temp_directory_path() / ("tallify-receipt-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  auto path = directory / "receipt";
  auto write = [&](const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  write(signer().sign(Receipt().content()));
  std::atomic<int> reads = 0;
  // Both the facts and the reader are passed as functions; the reader counts its calls.
  ZIVReceiptFlags flags([] { return factsFor(signer()); },
                        [&] {
                          ++reads;
                          return readReceiptFile(path);
                        });
  EXPECT_TRUE(flags.isReceiptAuthentic());
  EXPECT_TRUE(flags.isOriginalApplicationVersion());
  // Junk written after both flags were answered changes neither: each flag read the file once and
  // kept its answer, two reads in all.
  write(Bytes{1, 2, 3});
  EXPECT_TRUE(flags.isReceiptAuthentic());
  EXPECT_TRUE(flags.isOriginalApplicationVersion());
  EXPECT_EQ(reads.load(), 2);

  // Too large: not read at all.
  std::filesystem::resize_file(path, kMaxReceiptFileLength + 1);
  auto file = readReceiptFile(path);
  EXPECT_EQ(file.state, ZIVReceiptFile::State::TooLarge);
  EXPECT_TRUE(file.bytes.empty());
  EXPECT_EQ(readReceiptFile(directory / "none").state, ZIVReceiptFile::State::Missing);
  // No path at all also reads as Missing.
  EXPECT_EQ(readReceiptFile(std::nullopt).state, ZIVReceiptFile::State::Missing);
  std::filesystem::remove_all(directory);
}

// The receipt's path leads to a link to a FIFO or to /dev/zero, a huge file or a folder:
// what is not a regular file counts as missing, a huge file keeps its own code, and
// neither is waited on. Swapped in and out while the receipt is read over and over (in a
// child, killed if it does not answer), it never holds the reader nor passes for the receipt.
TEST_F(ReceiptReaderTest, WhatIsNotARegularFileWithinTheCapIsNeverWaitedOnOrReadAsTheReceipt) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tallify-receipts-XXXXXX").string();
  // mkdtemp creates a uniquely named folder, so concurrent runs never share paths.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path folder = pattern, path = folder / "receipt", real = folder / "real";
  const Bytes receipt = signer().sign(Receipt().content());
  std::ofstream(real, std::ios::binary).write(reinterpret_cast<const char*>(receipt.data()),
                                              static_cast<std::streamsize>(receipt.size()));
  for (const auto& kind : testsupport::notAFileKinds()) {
    SCOPED_TRACE(kind.what);
    const std::filesystem::path strange = folder / (std::string("strange-") + kind.name);
    kind.make(strange);
    // Only the kind described as 8 GiB is expected to report TooLarge; every other kind counts as
    // missing.
    const bool tooLarge = std::string(kind.what).find("8 GiB") != std::string::npos;

    std::filesystem::create_symlink(strange, path);
    // A fresh monitor per kind, set as shared, so logged() sees only this kind's entries.
    monitor_ = RecordingMonitor::create();
    ZIVMonitor::setShared(monitor_);
    const ZIVReceiptFile file = readReceiptFile(path);
    EXPECT_EQ(file.state, tooLarge ? ZIVReceiptFile::State::TooLarge : ZIVReceiptFile::State::Missing);
    // The result already read is replayed to the check, which must refuse it.
    EXPECT_FALSE(evaluateReceiptAuthenticity(factsFor(signer()), [&] { return file; }));
    EXPECT_TRUE(logged(tooLarge ? kZIVReceiptFileTooLarge : kZIVParsedDataNil));
    std::filesystem::remove(path);

    // The path turns between the receipt and the strange thing as fast as it can, each
    // turn a rename of a fresh link over it, while the child reads: from the first turn on,
    // at least 1000 times and until the path has turned 200 times more, however the two
    // threads are scheduled (a turner that never turns ends at the child's bound).
    const std::string seen = testsupport::answerInChild([&] {
      std::atomic<bool> reading = true;
      std::atomic<long> turns = 0;
      std::thread turner([&] {
        const std::filesystem::path next = folder / "next";
        // Each turn points a fresh link at the other target and renames it over path. Rename
        // replaces the link in one step, so the reader meets the old link or the new one and never
        // a gap. Errors are ignored so a failed step just moves on to the next turn.
        for (bool toReceipt = true; reading; toReceipt = !toReceipt) {
          std::error_code ignored;
          std::filesystem::remove(next, ignored);
          std::filesystem::create_symlink(toReceipt ? real : strange, next, ignored);
          std::filesystem::rename(next, path, ignored);
          ++turns;
        }
      });
      while (turns == 0) std::this_thread::yield();
      const long firstTurn = turns;
      std::set<std::string> outcomes;
      for (int i = 0; i < 1000 || turns < firstTurn + 200; ++i) {
        const ZIVReceiptFile read = readReceiptFile(path);
        if (read.state == ZIVReceiptFile::State::Read) {
          // Bytes that were read must equal the receipt exactly; "other bytes" is never among the
          // allowed outcomes.
          outcomes.insert(read.bytes == receipt ? "the receipt" : "other bytes");
        } else {
          outcomes.insert(read.state == ZIVReceiptFile::State::TooLarge ? "too large" : "missing");
        }
      }
      reading = false;
      turner.join();
      std::string text;
      // Outcomes are joined with ';' to cross the process boundary as one string, then split again
      // below.
      for (const auto& outcome : outcomes) text += outcome + ";";
      return text;
    }, std::chrono::seconds(60));
    // Missing whenever a link does not lead to a file.
    std::set<std::string> allowed = {"the receipt", "missing"};
    // Only the huge kind may also read as too large.
    if (tooLarge) allowed.insert("too large");
    for (size_t at = 0, end = 0; at < seen.size(); at = end + 1) {
      end = seen.find(';', at);
      if (end == std::string::npos) end = seen.size();
      EXPECT_TRUE(allowed.count(seen.substr(at, end - at))) << seen;
    }
    // At least one outcome must have come back from the child.
    EXPECT_FALSE(seen.empty());
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace analytics::testing
