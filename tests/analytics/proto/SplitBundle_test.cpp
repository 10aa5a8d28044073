#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/proto/WireVarint.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/SplitBundle.h"
#include "analytics/proto/UploadFields.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::Bytes;
using proto_test::hexOf;

// --- Bundles as our encoder writes them.

std::unique_ptr<NanoMessageBase> splitTestParam(const std::string& name, int64_t value, int nested) {
  auto param = ZIVPBEventParam::create();
  NanoSetString(param.get(), event_param_slot::kName, name);
  if (nested == 0) {
    if (value % 3 == 0) {
      NanoSetString(param.get(), event_param_slot::kStringValue, "value " + std::to_string(value) +
                                                                     std::string(static_cast<size_t>(value % 40), 'x'));
    } else if (value % 3 == 1) {
      NanoSetInt64(param.get(), event_param_slot::kIntValue, -value * 1000003);
    } else {
      NanoSetDouble(param.get(), event_param_slot::kDoubleValue, static_cast<double>(value) / 7);
    }
  } else {
    std::vector<ArrayItem> inner;
    inner.emplace_back(splitTestParam(name + ".a", value + 1, nested - 1));
    inner.emplace_back(splitTestParam(name + ".b", value + 2, nested - 1));
    NanoSetArray(param.get(), event_param_slot::kNestedParams, inner);
  }
  return param;
}

struct SplitTestShape {
  const char* label;
  int events;
  bool userAttributes;
  bool audienceResults;
  bool experimentIDs;
  bool identifiers;
  int64_t storedRetryCount;  // a bundle stored with one (written by the upload of old)
};

std::unique_ptr<ZIVPBMeasurementBundle> splitTestBundle(const SplitTestShape& shape) {
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetInt32(bundle.get(), bundle_slot::kProtocolVersion, 1);
  NanoSetString(bundle.get(), bundle_slot::kPlatform, "ios");
  NanoSetString(bundle.get(), bundle_slot::kAppID, "1:1:ios:split");
  NanoSetInt64(bundle.get(), bundle_slot::kStartTime, 1700000000000);
  NanoSetInt64(bundle.get(), bundle_slot::kEndTime, 1700000009000);
  NanoSetInt64(bundle.get(), bundle_slot::kPreviousStartTime, 1690000000000);
  NanoSetInt32(bundle.get(), bundle_slot::kTimeZoneOffset, -300);
  NanoSetInt32(bundle.get(), bundle_slot::kBundleIndex, 2);
  if (shape.identifiers) {
    NanoSetString(bundle.get(), bundle_slot::kAdvertisingID, "AD-ID");
    NanoSetString(bundle.get(), bundle_slot::kVendorID, "VENDOR-ID");
    NanoSetString(bundle.get(), bundle_slot::kAppInstanceID, "instance");
    NanoSetBool(bundle.get(), bundle_slot::kLimitedAdTracking, true);
  }
  if (shape.storedRetryCount > 0) setBundleRetryCount(*bundle, shape.storedRetryCount);
  std::vector<ArrayItem> events;
  for (int n = 0; n < shape.events; ++n) {
    auto event = ZIVPBEvent::create();
    std::vector<ArrayItem> params;
    for (int p = 0; p < 1 + n % 5; ++p) params.emplace_back(splitTestParam("p" + std::to_string(p), n + p, p % 3));
    NanoSetArray(event.get(), event_slot::kParams, params);
    NanoSetString(event.get(), event_slot::kName, n % 4 == 0 ? "_s" : "select_content");
    NanoSetInt64(event.get(), event_slot::kTimestamp, 1700000000000 + n);
    if (n % 2 == 1) NanoSetInt64(event.get(), event_slot::kPreviousTimestamp, 1600000000000 + n);
    events.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(event)));
  }
  NanoSetArray(bundle.get(), bundle_slot::kEvents, events);
  if (shape.userAttributes) {
    std::vector<ArrayItem> attributes;
    for (int i = 0; i < 4; ++i) {
      auto attribute = ZIVPBUserAttribute::create();
      NanoSetInt64(attribute.get(), user_attribute_slot::kSetTimestamp, 1700000000000 + i);
      NanoSetString(attribute.get(), user_attribute_slot::kName, "property_" + std::to_string(i));
      NanoSetString(attribute.get(), user_attribute_slot::kStringValue, "value " + std::to_string(i));
      attributes.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(attribute)));
    }
    NanoSetArray(bundle.get(), bundle_slot::kUserAttributes, attributes);
  }
  if (shape.audienceResults) {
    std::vector<ArrayItem> results;
    for (int i = 1; i <= 2; ++i) {
      auto data = ZIVPBResultData::create();
      std::vector<ArrayItem> values;
      values.emplace_back(uint64_t{5} * static_cast<uint64_t>(i));
      NanoSetArray(data.get(), result_data_slot::kResults, values);
      auto result = ZIVPBAudienceLeafFilterResult::create();
      NanoSetInt32(result.get(), audience_leaf_filter_result_slot::kAudienceID, i);
      NanoSetMessage(result.get(), audience_leaf_filter_result_slot::kCurrent, *data);
      NanoSetBool(result.get(), audience_leaf_filter_result_slot::kNewAudience, i == 2);
      results.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(result)));
    }
    NanoSetArray(bundle.get(), bundle_slot::kAudienceResults, results);
  }
  if (shape.experimentIDs) {
    std::vector<ArrayItem> ids;
    ids.emplace_back(uint32_t{7});
    ids.emplace_back(uint32_t{4000000000});
    NanoSetArray(bundle.get(), bundle_slot::kExperimentIDs, ids);
  }
  NanoSetString(bundle.get(), bundle_slot::kConsentSignals, "G111");
  return bundle;
}

// What an upload does to a bundle's fields: the retry count of its row, consent applied
// again, the library version and the upload time.
struct SplitTestEdits {
  int64_t rowRetryCount = 0;
  bool consentChanges = false;
};

void splitTestEdit(ZIVPBMeasurementBundle& bundle, const SplitTestEdits& edits) {
  setBundleRetryCount(bundle, edits.rowRetryCount);
  if (edits.consentChanges) {
    NanoSetString(&bundle, bundle_slot::kConsentSignals, "G100");
    NanoSetInt32(&bundle, bundle_slot::kTrackingStatus, 3);
    NanoClearField(&bundle, bundle_slot::kAdvertisingID);
    NanoClearField(&bundle, bundle_slot::kVendorID);
    NanoSetString(&bundle, bundle_slot::kAppInstanceID, "another instance");
  }
  NanoSetInt64(&bundle, bundle_slot::kUploadLibraryVersion, 70300);
  NanoSetInt64(&bundle, bundle_slot::kUploadTime, 1700000100123);
}

// A digest that changes with every byte and its place.
int64_t splitTestDigest(std::span<const uint8_t> bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return static_cast<int64_t>(hash);
}

// Appends `encoded` to both batches, once the old way (the whole bundle decoded, edited,
// encoded) and once split, with the same edits; false when either does not read.
struct SplitTestBatches {
  Bytes whole;
  Bytes split;
  bool keptEventBytes = false;
};

bool splitTestAppend(const Bytes& encoded, const SplitTestEdits& edits, bool checksum, SplitTestBatches& batches) {
  auto whole = ZIVPBMeasurementBundle::fromBuffer(encoded);
  auto split = SplitBundle::fromBuffer(encoded);
  EXPECT_EQ(whole != nullptr, split.has_value());
  if (!whole || !split) return false;
  splitTestEdit(*whole, edits);
  splitTestEdit(split->fields(), edits);
  if (checksum) {
    EXPECT_TRUE(setBundleChecksum(*whole, splitTestDigest));
    EXPECT_TRUE(setBundleChecksum(*split, splitTestDigest));
  }
  EXPECT_EQ(split->encodedSize(), whole->encodedSize());
  EXPECT_TRUE(appendBundleToBatch(*whole, batches.whole));
  EXPECT_TRUE(appendBundleToBatch(*split, batches.split));
  batches.keptEventBytes = split->keepsEventBytes();
  return true;
}

// The bytes of a batch made of bundles read with their events kept as bytes are those of
// the batch made of the same bundles decoded whole, for any bundle our encoder writes and
// any edit an upload makes; several bundles go into one batch.
TEST(SplitBundle, TheBatchIsByteForByteTheOneOfTheWholeDecodedBundles) {
  const SplitTestShape shapes[] = {
      {"plain", 3, false, false, false, false, 0},
      {"no events", 0, true, false, false, true, 0},
      {"user properties and audience results", 40, true, true, false, true, 0},
      {"experiments and a stored retry count", 12, false, false, true, true, 4},
      {"everything, many events", 300, true, true, true, true, 2},
  };
  const SplitTestEdits editTable[] = {{0, false}, {3, false}, {0, true}, {7, true}};
  for (const bool checksum : {false, true}) {
    for (const SplitTestEdits& edits : editTable) {
      SplitTestBatches batches;
      for (const SplitTestShape& shape : shapes) {
        SCOPED_TRACE(std::string(shape.label) + ", retry " + std::to_string(edits.rowRetryCount) + ", consent " +
                     std::to_string(edits.consentChanges) + ", checksum " + std::to_string(checksum));
        const auto encoded = splitTestBundle(shape)->protoBuffer();
        ASSERT_TRUE(encoded);
        ASSERT_TRUE(splitTestAppend(*encoded, edits, checksum, batches));
        EXPECT_TRUE(batches.keptEventBytes);
        EXPECT_EQ(hexOf(batches.split), hexOf(batches.whole));
      }
    }
  }
}

// --- Bundles written some other way, and bytes that do not read.

Bytes splitTestVarint(uint64_t value) {
  Bytes out;
  appendWireVarint(value, out);
  return out;
}
Bytes splitTestJoin(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
// A length-delimited field.
Bytes splitTestItem(uint32_t tag, const Bytes& payload) {
  return splitTestJoin({splitTestVarint(uint64_t{tag} << 3 | 2), splitTestVarint(payload.size()), payload});
}
Bytes splitTestText(const std::string& text) { return Bytes(text.begin(), text.end()); }
// A bundle of version 1 and app ID "a" holding the given event payloads.
Bytes splitTestBundleOf(std::initializer_list<Bytes> events) {
  Bytes out = proto_test::bytesFromText("08 01");
  for (const Bytes& event : events) out = splitTestJoin({out, splitTestItem(2, event)});
  return splitTestJoin({out, splitTestItem(14, splitTestText("a"))});
}
// A parameter nested `depth` levels deep in itself.
Bytes splitTestNested(int depth) {
  Bytes param = splitTestItem(1, splitTestText("leaf"));
  for (int i = 0; i < depth; ++i) param = splitTestItem(6, param);
  return param;
}

// Events our encoder would write otherwise still read, as a whole decode reads them, and
// are sent re-encoded (as they always were); events it cannot read leave the bundle
// unreadable exactly when a whole decode fails, whatever the reason.
TEST(SplitBundle, OtherEncodingsAreReEncodedAndUnreadableBytesFailAsTheWholeDecode) {
  const Bytes named = splitTestItem(2, splitTestText("e"));
  const Bytes stamp = proto_test::bytesFromText("18 05");
  struct Case {
    const char* label;
    Bytes bytes;
    bool readable;
    bool keepsEventBytes;
  };
  const Case cases[] = {
      {"encoder's form", splitTestBundleOf({splitTestJoin({named, stamp})}), true, true},
      // (The long name keeps the bundle clear of the memory budget's margin for the events.)
      {"nested 60 deep",
       splitTestBundleOf({splitTestJoin({splitTestItem(1, splitTestNested(60)), splitTestItem(2, Bytes(20000, 'n'))})}),
       true, true},
      {"an unknown field in an event", splitTestBundleOf({splitTestJoin({named, stamp, proto_test::bytesFromText("48 01")})}),
       true, false},
      {"an unknown field in a parameter",
       splitTestBundleOf({splitTestJoin({splitTestItem(1, proto_test::bytesFromText("0A 01 \"p\" 38 01")), named})}),
       true, false},
      {"fields out of order", splitTestBundleOf({splitTestJoin({stamp, named})}), true, false},
      {"a varint longer than it needs", splitTestBundleOf({splitTestJoin({named, proto_test::bytesFromText("18 85 00")})}),
       true, false},
      {"a name given twice", splitTestBundleOf({splitTestJoin({named, splitTestItem(2, splitTestText("f"))})}), true,
       false},
      // Read as its low 32 bits (0) and written back as such.
      {"an int32 beyond 32 bits", splitTestBundleOf({splitTestJoin({named, proto_test::bytesFromText("28 80 80 80 80 10")})}),
       true, false},
      {"an event's length past the end", proto_test::bytesFromText("08 01 12 09 12 01 \"e\""), false, false},
      {"a parameter's length past its event",
       splitTestBundleOf({splitTestJoin({proto_test::bytesFromText("0A 05 0A 01 \"p\""), named})}), false, false},
      {"a name over 1 MiB", splitTestBundleOf({splitTestItem(2, Bytes(kMaxStringFieldLength + 1, 'n'))}), false, false},
      {"nested 70 deep", splitTestBundleOf({splitTestItem(1, splitTestNested(70))}), false, false},
      // Two bytes each, but a whole message each once decoded: past the decode's memory budget.
      {"50,000 empty parameters", splitTestBundleOf({[] {
         Bytes event;
         for (int i = 0; i < 50000; ++i) event.insert(event.end(), {0x0A, 0x00});
         return event;
       }()}),
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(ZIVPBMeasurementBundle::fromBuffer(c.bytes) != nullptr, c.readable);
    for (const bool checksum : {false, true}) {
      SplitTestBatches batches;
      EXPECT_EQ(splitTestAppend(c.bytes, {2, true}, checksum, batches), c.readable);
      if (!c.readable) continue;
      EXPECT_EQ(batches.keptEventBytes, c.keepsEventBytes);
      EXPECT_EQ(hexOf(batches.split), hexOf(batches.whole));
    }
  }
}

}  // namespace
}  // namespace analytics
