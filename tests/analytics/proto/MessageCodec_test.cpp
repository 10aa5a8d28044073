/*
 * Exercises the descriptor-driven message codec end to end. Generated nanopb structs go straight
 * through the library, and every registered descriptor is decoded from its golden fixture,
 * re-encoded and copied. The tests pin down the per-slot type words and the bundle's slot-to-tag
 * order. They also cover the decoder's limits: string length, nesting depth, unknown and repeated
 * fields, truncation, and how errors are reported. Most tests capture standard output so that the
 * exact error lines, or their absence, are part of what is checked.
 */
#include "analytics/proto/MessageCodec.h"

#include <gtest/gtest.h>
#include <pb_decode.h>

#include <map>
#include <string>
#include <vector>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MeasurementMessages.h"
#include "analytics/proto/ExperimentMessages.h"
#include "analytics/proto/MessageRegistry.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/measurement.pb.h"
#include "platform/console/Console.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::bytesFromText;
using proto_test::goldenBytes;
using proto_test::hexOf;
using proto_test::linesOf;
using Bytes = std::vector<uint8_t>;

// Our copy of the generated code is compiled with our PB_* settings and linked with the
// distribution's library; were they built differently, the library would misread the
// generated field tables and neither a 64-bit value nor field 53 would survive.
TEST(NanopbBuild, SixtyFourBitValueAndTag53RoundTripThroughTheLibrary) {
  // The expected 15 bytes are a two-byte key, ten bytes for the negative int64 (a negative varint
  // always takes ten), then a two-byte key and one value byte; the key A8 03 is 53 << 3 with wire
  // type 0.
  measurement_MeasurementBundle bundle = measurement_MeasurementBundle_init_zero;
  bundle.has_checksum = true;
  bundle.checksum = -1234567890123456789;
  bundle.has_tracking_status = true;
  bundle.tracking_status = 3;
  Bytes encoded;
  ASSERT_EQ(encodeMessageToBuffer(&measurement_MeasurementBundle_msg, &bundle, &encoded), 15);
  EXPECT_EQ(hexOf(encoded), "F8 02 EB FD D9 90 B8 E1 FB EE EE 01 A8 03 03");

  // Decoding goes through pb_decode directly rather than decodeMessage, so the round trip depends
  // only on the library and the generated field table.
  measurement_MeasurementBundle back = measurement_MeasurementBundle_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(encoded.data(), encoded.size());
  ASSERT_TRUE(pb_decode(&stream, &measurement_MeasurementBundle_msg, &back));
  EXPECT_TRUE(back.has_checksum);
  EXPECT_EQ(back.checksum, -1234567890123456789);
  EXPECT_TRUE(back.has_tracking_status);
  EXPECT_EQ(back.tracking_status, 3);
}

// Parameterised over every descriptor pointer supplied by the two instantiations below, so adding
// a descriptor to either list automatically enrols it in these three tests.
class EveryMessage : public testing::TestWithParam<const MessageDesc*> {};

// Hand-made encodings of every message type with every field set, in tag order (see the
// comments in golden/*.hex): decoding and encoding again gives the same bytes, and so
// does a deep copy.
TEST_P(EveryMessage, GoldenBytesDecodeAndEncodeByteForByte) {
  const MessageDesc& desc = *GetParam();
  const Bytes golden = goldenBytes(desc.id);
  // Capturing output here lets the last expectation require that neither decoding nor encoding
  // prints anything for well-formed input.
  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo info(desc);
  ASSERT_TRUE(decodeMessage(golden, info));
  EXPECT_EQ(hexOf(encodeMessage(info).value()), hexOf(golden));
  // The copy is made from info through MessageInfo's copy constructor and must encode to the same
  // golden bytes.
  auto copy = std::make_unique<MessageInfo>(info);
  EXPECT_EQ(hexOf(encodeMessage(*copy).value()), hexOf(golden));
  EXPECT_EQ(output.text(), "");
}

TEST_P(EveryMessage, DescriptorAgreesWithTheGeneratedFieldTable) {
  std::string problem;
  // On failure, validateDescriptor fills problem with the reason, which is streamed into the
  // assertion message.
  EXPECT_TRUE(validateDescriptor(*GetParam(), &problem)) << problem;
}

TEST_P(EveryMessage, ZeroBytesDecodeToAnEmptyMessageThatEncodesToZeroBytes) {
  const MessageDesc& desc = *GetParam();
  MessageInfo info(desc);
  // An empty span is a valid encoding; afterwards every repeated slot must hold an empty list and
  // every other slot must report has() as false.
  ASSERT_TRUE(decodeMessage({}, info));
  for (int32_t slot = 0; slot < info.slotCount(); ++slot) {
    if (isRepeatedField(info.fieldType(slot))) {
      EXPECT_TRUE(info.repeated(slot)->items.empty()) << desc.id << " slot " << slot;
    } else {
      EXPECT_FALSE(info.has(slot)) << desc.id << " slot " << slot;
    }
  }
  EXPECT_EQ(encodeMessage(info).value().size(), 0u);
}

// The name generator turns each descriptor id into the test-name suffix, so ids must be unique and
// form valid gtest names.
INSTANTIATE_TEST_SUITE_P(Measurement, EveryMessage,
                         testing::ValuesIn(measurementMessageDescriptors().begin(),
                                           measurementMessageDescriptors().end()),
                         [](const auto& param) { return std::string(param.param->id); });
INSTANTIATE_TEST_SUITE_P(Experiment, EveryMessage,
                         testing::ValuesIn(experimentMessageDescriptors().begin(),
                                           experimentMessageDescriptors().end()),
                         [](const auto& param) { return std::string(param.param->id); });

// The slot type words, slot by slot, as the messages' readers and the accessors see them.
TEST(MessageDescriptors, TypeWordsOfEverySlot) {
  // One entry per descriptor id, listing each slot's flags word in slot order.
  const std::map<std::string, std::vector<uint32_t>> expected = {
      {"MeasurementBatch", {0x4008}},
      {"MeasurementBundle", {0x82,   0x4008, 0x4008, 0x202,  0x202,  0x202, 0x202,  0x202,  0x2002, 0x2002, 0x2002,
                             0x2002, 0x82,   0x2002, 0x2002, 0x202,  0x2002, 0x202, 0x202,  0x2002, 0x2002, 0x22,
                             0x2002, 0x202,  0x82,   0x2002, 0x2002, 0x22,  0x4008, 0x2002, 0x82,   0x82,   0x82,
                             0x2002, 0x202,  0x82,   0x2002, 0x108,  0x202, 0x2002, 0x2002, 0x42}},
      {"Event", {0x4008, 0x2002, 0x202, 0x202, 0x82}},
      {"EventParam", {0x2002, 0x2002, 0x202, 0x802, 0x1002, 0x4008}},
      {"UserAttribute", {0x202, 0x2002, 0x2002, 0x202, 0x802, 0x1002}},
      {"MeasurementConfig", {0x202, 0x2002, 0x82, 0x4008, 0x4008, 0x4008, 0x2002, 0x22, 0x4008}},
      {"Setting", {0x2002, 0x2002}},
      {"EventConfig", {0x2002, 0x22, 0x22, 0x82}},
      {"Program", {0x4008}},
      {"RuntimeEntity", {0x42, 0x2002, 0x22, 0x202, 0x1002, 0x4008, 0x2002}},
      {"Audience", {0x82, 0x4008, 0x4008, 0x22, 0x22}},
      {"EventFilter", {0x82, 0x2002, 0x4008, 0x22, 0x4002, 0x22, 0x22, 0x22}},
      {"PropertyFilter", {0x82, 0x2002, 0x4002, 0x22, 0x22, 0x22}},
      {"Filter", {0x4002, 0x4002, 0x22, 0x2002}},
      {"StringFilter", {0x42, 0x2002, 0x22, 0x2008}},
      {"NumberFilter", {0x42, 0x22, 0x2002, 0x2002, 0x2002}},
      {"AudienceLeafFilterResult", {0x82, 0x4002, 0x4002, 0x22}},
      {"ResultData", {0x408, 0x408, 0x4008, 0x4008}},
      {"DynamicFilterResultTimestamp", {0x82, 0x202}},
      {"SequenceFilterResultTimestamp", {0x82, 0x208}},
      {"AppProperty", {0x2002, 0x2002, 0x2002, 0x2002, 0x2002, 0x22, 0x202}},
      {"ClientProperty", {0x2002, 0x2002, 0x202, 0x2002, 0x4008}},
      {"CustomProperty", {0x2002, 0x2002}},
      {"ExperimentRequest", {0x4002, 0x4008}},
      {"ExperimentResponse", {0x4008, 0x4008}},
      {"SdkResponse", {0x2002, 0x42, 0x4002}},
      {"Snapshot", {0x2002, 0x4008}},
      {"Experiment", {0x82, 0x4008}},
      {"Flag", {0x2002, 0x202, 0x2002, 0x1002, 0x22}},
  };
  // Comparing the counts means every registered descriptor needs an entry here, and expected.at
  // throws for an id that is missing.
  ASSERT_EQ(allMessageDescriptors().size(), expected.size());
  for (const MessageDesc* desc : allMessageDescriptors()) {
    std::vector<uint32_t> flags;
    for (const SlotDesc& slot : desc->slots) flags.push_back(slot.flags);
    EXPECT_EQ(flags, expected.at(desc->id)) << desc->id;
    // The generated class name must be the prefix ZIVPB followed by the descriptor id.
    EXPECT_EQ(desc->className, std::string("ZIVPB") + desc->id);
  }
}

TEST(MessageDescriptors, BundleSlotToTagMap) {
  // Slots are not in tag order: slot 6 carries tag 26 and slot 20 carries tag 27, and tags above
  // 35 are sparse.
  const std::vector<uint32_t> tags = {1,  2,  3,  4,  5,  6,  26, 7,  8,  9,  10, 11, 12, 13,
                                      14, 15, 16, 17, 18, 19, 27, 20, 21, 22, 23, 24, 25, 28,
                                      29, 30, 31, 32, 33, 34, 35, 39, 41, 45, 47, 50, 52, 53};
  std::vector<uint32_t> actual;
  for (const SlotDesc& slot : kMeasurementBundleDescriptor.slots) actual.push_back(slot.tag);
  EXPECT_EQ(actual, tags);
}

// Returns "(unset)" when the slot does not hold a std::string, for example when the field never
// appeared.
std::string decodedName(const MessageDesc& desc, const char* text, int32_t slot) {
  MessageInfo info(desc);
  EXPECT_TRUE(decodeMessage(bytesFromText(text), info));
  const auto* value = std::get_if<std::string>(&info.slot(slot));
  return value ? *value : "(unset)";
}

// A repeated singular string keeps its first value, a repeated scalar its last, in
// messages decoded in one pass and in two.
TEST(MessageDecoding, FirstStringAndLastScalarWin) {
  // Setting field 1 arrives twice, first "a" and then "b", and the first value is kept.
  EXPECT_EQ(decodedName(kSettingDescriptor, R"(0A 01 "a" 0A 01 "b" 12 01 "v")", setting_slot::kName), "a");
  // The empty field-1 item between the two names is a parameter, so the name's occurrences are
  // split by another field.
  EXPECT_EQ(decodedName(kEventDescriptor, R"(12 01 "a" 0A 00 12 01 "b")", event_slot::kName), "a");

  MessageInfo config(kEventConfigDescriptor);
  // Field 4 arrives as varint 5 and then 7; the scalar keeps the later value, 7.
  ASSERT_TRUE(decodeMessage(bytesFromText("20 05 20 07"), config));
  EXPECT_EQ(std::get<uint64_t>(config.slot(event_config_slot::kSamplingRate)), 7u);
  MessageInfo event(kEventDescriptor);
  // Event timestamp (field 3) is set to 1, then an empty parameter, then 2; the last value, 2,
  // wins.
  ASSERT_TRUE(decodeMessage(bytesFromText("18 01 0A 00 18 02"), event));
  EXPECT_EQ(std::get<uint64_t>(event.slot(event_slot::kTimestamp)), 2u);
}

TEST(MessageDecoding, StringFieldsUpToOneMebibyte) {
  // Builds key 0x0A (field 1, length-delimited), then the length as a little-endian base-128
  // varint, then that many 'n' bytes; 1048576 encodes as 80 80 40.
  const auto withName = [](size_t length) {
    Bytes bytes = {0x0A};
    for (size_t v = length; ; v >>= 7) {
      bytes.push_back(static_cast<uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
      if (v < 0x80) break;
    }
    bytes.insert(bytes.end(), length, 'n');
    return bytes;
  };
  MessageInfo fits(kSettingDescriptor);
  // Exactly 1048576 bytes is accepted, so the limit is inclusive.
  ASSERT_TRUE(decodeMessage(withName(1048576), fits));
  EXPECT_EQ(std::get<std::string>(fits.slot(setting_slot::kName)).size(), 1048576u);

  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo tooBig(kSettingDescriptor);
  // One byte over the limit fails and prints two lines, the size complaint and the message's
  // decoder error, and leaves the name unset.
  EXPECT_FALSE(decodeMessage(withName(1048577), tooBig));
  const auto lines = linesOf(output.text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Unable to process proto stream. Buffer is too big. 1048577 > 1048576");
  EXPECT_EQ(lines[1].rfind("<ERROR> Setting decoder failed: ", 0), 0u) << lines[1];
  EXPECT_FALSE(tooBig.has(setting_slot::kName));
}

TEST(MessageDecoding, UnknownFieldsAreSkipped) {
  MessageInfo info(kSettingDescriptor);
  // 78 05 is field 15 as a varint and 1A 02 "zz" is field 3 as two bytes; neither exists in
  // Setting, both are skipped, and re-encoding drops them.
  ASSERT_TRUE(decodeMessage(bytesFromText(R"(78 05 0A 01 "k" 1A 02 "zz" 12 01 "v")"), info));
  EXPECT_EQ(hexOf(encodeMessage(info).value()), hexOf(bytesFromText(R"(0A 01 "k" 12 01 "v")")));
}

TEST(MessageDecoding, TruncatedInputFailsWithTheMessageName) {
  Bytes event = goldenBytes("Event");
  // Dropping the final byte leaves the last field incomplete.
  event.pop_back();
  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo info(kEventDescriptor);
  EXPECT_FALSE(decodeMessage(event, info));
  const auto lines = linesOf(output.text());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("<ERROR> Event decoder failed: ", 0), 0u) << lines[0];
}

TEST(MessageDecoding, ABrokenItemNamesItsTypeAndTheContainer) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo info(kEventDescriptor);
  // One parameter whose name claims five bytes and has none.
  EXPECT_FALSE(decodeMessage(bytesFromText("0A 02 0A 05"), info));
  const auto lines = linesOf(output.text());
  // Three lines are printed: the parameter's own decoder error, the repeated-field line naming
  // EventParam, then the enclosing Event's failure.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("<ERROR> EventParam decoder failed: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "<ERROR> EventParam decoder failed: Unable to decode repeated EventParam");
  EXPECT_EQ(lines[2].rfind("<ERROR> Event decoder failed: ", 0), 0u) << lines[2];
}

// `levels` messages nested through field 6 below the outermost one (RuntimeEntity and
// EventParam both nest through field 6). Built back to front, then reversed.
Bytes chainThroughField6(int levels) {
  // The innermost message is 08 01 (field 1 = 1), held reversed; each level appends its length
  // varint backwards and then key 0x32 (field 6, length-delimited). With levels = 1 this yields 32
  // 02 08 01 after the final reversal.
  Bytes reversed = {0x01, 0x08};
  for (int i = 0; i < levels; ++i) {
    Bytes length;
    for (size_t v = reversed.size(); ; v >>= 7) {
      length.push_back(static_cast<uint8_t>((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
      if (v < 0x80) break;
    }
    reversed.insert(reversed.end(), length.rbegin(), length.rend());
    reversed.push_back(0x32);
  }
  return Bytes(reversed.rbegin(), reversed.rend());
}

TEST(MessageDecoding, NestingIsCappedAtSixtyFourLevels) {
  MessageInfo deepest(kRuntimeEntityDescriptor);
  const Bytes allowed = chainThroughField6(kMaxNestingDepth);
  // A chain of exactly kMaxNestingDepth levels decodes and re-encodes to identical bytes.
  ASSERT_TRUE(decodeMessage(allowed, deepest));
  EXPECT_EQ(encodeMessage(deepest).value(), allowed);

  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo tooDeep(kRuntimeEntityDescriptor);
  // One level more fails, and the first line printed reports the depth limit.
  EXPECT_FALSE(decodeMessage(chainThroughField6(kMaxNestingDepth + 1), tooDeep));
  const auto lines = linesOf(output.text());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "<ERROR> RuntimeEntity decoder failed: Nesting deeper than 64 levels");
}

TEST(MessageDecoding, TenThousandLevelChainFailsCleanly) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  // RuntimeEntity and EventParam both recurse through field 6, so the same chain works for both.
  for (const MessageDesc* desc : {&kRuntimeEntityDescriptor, &kEventParamDescriptor}) {
    MessageInfo info(*desc);
    EXPECT_FALSE(decodeMessage(chainThroughField6(10000), info));
  }
  // A fixed number of lines per level up to the cap, not per level of the input.
  EXPECT_LT(linesOf(output.text()).size(), 2u * 3 * (kMaxNestingDepth + 1));
}

TEST(MessageDecoding, PackedRepeatedIntegersDecodeAndComeOutUnpacked) {
  MessageInfo bundle(kMeasurementBundleDescriptor);
  // EA 02 is field 45 with wire type 2; the payload of three bytes packs 07 and AC 02 (300).
  ASSERT_TRUE(decodeMessage(bytesFromText("EA 02 03 07 AC 02"), bundle));
  const Repeated* ids = bundle.repeated(bundle_slot::kExperimentIDs);
  ASSERT_EQ(ids->items.size(), 2u);
  EXPECT_EQ(std::get<uint64_t>(ids->items[0]), 7u);
  EXPECT_EQ(std::get<uint64_t>(ids->items[1]), 300u);
  // Re-encoding writes field 45 unpacked: key E8 02 (wire type 0) before each value.
  EXPECT_EQ(hexOf(encodeMessage(bundle).value()), "E8 02 07 E8 02 AC 02");
}

TEST(MessageInfoCopy, SurvivesTheSource) {
  auto source = std::make_unique<MessageInfo>(kMeasurementBundleDescriptor);
  ASSERT_TRUE(decodeMessage(goldenBytes("MeasurementBundle"), *source));
  // Copying before the source is destroyed and encoding afterwards shows the copy keeps no
  // references into the source's storage.
  MessageInfo copy(*source);
  source.reset();
  EXPECT_EQ(hexOf(encodeMessage(copy).value()), hexOf(goldenBytes("MeasurementBundle")));
}

// The runtime's own structures are open to its code; a sub-message of the wrong type
// put there by hand must not be written with another type's layout.
TEST(MessageEncoding, RefusesSubMessagesOfAnotherType) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo filter(kFilterDescriptor);
  // Stores an Event MessageInfo in Filter's string-filter slot; the encoder returns nullopt rather
  // than writing it.
  filter.slot(filter_slot::kStringFilter) = std::make_unique<MessageInfo>(kEventDescriptor);
  EXPECT_EQ(encodeMessage(filter), std::nullopt);

  MessageInfo event(kEventDescriptor);
  // A Setting pushed into Event's parameter list is caught inside the repeated-field callback, so
  // the reported reason is only "callback error".
  event.repeated(event_slot::kParams)->items.push_back(std::make_unique<MessageInfo>(kSettingDescriptor));
  EXPECT_EQ(encodeMessage(event), std::nullopt);
  EXPECT_EQ(output.text(),
            "<ERROR> Filter encoder failed: field 1 holds a message of type Event\n"
            "<ERROR> Event encoder failed: callback error\n");
}

TEST(MessageEncoding, RawBufferEncoderRefusesNullArguments) {
  measurement_Setting setting = measurement_Setting_init_zero;
  // A null output vector or a null field table makes the encoder return -1.
  EXPECT_EQ(encodeMessageToBuffer(&measurement_Setting_msg, &setting, nullptr), -1);
  EXPECT_EQ(encodeMessageToBuffer(nullptr, &setting, nullptr), -1);
  Bytes out = {1, 2};
  // An all-default Setting encodes to zero bytes, and the output's prior contents {1, 2} are
  // replaced.
  EXPECT_EQ(encodeMessageToBuffer(&measurement_Setting_msg, &setting, &out), 0);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace analytics
