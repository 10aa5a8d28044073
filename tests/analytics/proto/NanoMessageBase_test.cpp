/*
 * Checks the generated ZIVPB* wrappers and the per-type function family built around MessageInfo.
 * A wrapper can be made from nothing, from a buffer or from another MessageInfo, and a copy shares
 * no state with its source. Foreign or null arguments are refused with a false, -1 or nullptr
 * result and at most one logged line. The low-level cell setters report null destinations and
 * widen narrow values into a uint64_t cell.
 */
#include "analytics/proto/NanoMessageBase.h"

#include <gtest/gtest.h>

#include "analytics/proto/CellRoutines.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MeasurementMessages.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/console/Console.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::goldenBytes;
using proto_test::hexOf;

TEST(NanoMessage, NullInfoMakesAnEmptyMessageThatEncodesToZeroBytes) {
  // A null info still yields a wrapper holding an empty message, not nullptr.
  auto audience = ZIVPBAudience::fromInfo(nullptr);
  ASSERT_NE(audience, nullptr);
  EXPECT_FALSE(NanoHasField(audience.get(), audience_slot::kAudienceID));
  // Even with nothing in it, the repeated property-filter slot reports as present, while the unset
  // scalar audience ID does not.
  EXPECT_TRUE(NanoHasField(audience.get(), audience_slot::kPropertyFilters));
  EXPECT_EQ(audience->protoBuffer().value().size(), 0u);
  EXPECT_STREQ(audience->messageID(), "Audience");
}

TEST(NanoMessage, BufferRoundTripIsByteExact) {
  const auto golden = goldenBytes("MeasurementConfig");
  auto config = ZIVPBMeasurementConfig::fromBuffer(golden);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(hexOf(config->protoBuffer().value()), hexOf(golden));
  // Decoding the wrapper's own output again gives an identical encoding.
  auto again = ZIVPBMeasurementConfig::fromBuffer(config->protoBuffer().value());
  EXPECT_EQ(again->protoBuffer(), config->protoBuffer());

  // An empty buffer is valid input and produces an empty message, not nullptr.
  auto empty = ZIVPBMeasurementConfig::fromBuffer({});
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(NanoHasField(empty.get(), config_slot::kVersion));
}

TEST(NanoMessage, UndecodableBytesGiveNothing) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  // Field 1 claims five bytes but only one follows, so fromBuffer returns nullptr after the
  // Setting decoder logs its error.
  const std::vector<uint8_t> truncated = {0x0A, 0x05, 'a'};
  EXPECT_EQ(ZIVPBSetting::fromBuffer(truncated), nullptr);
  EXPECT_NE(output.text().find("<ERROR> Setting decoder failed: "), std::string::npos);
}

TEST(NanoMessage, InfoOfAnotherTypeIsRefusedSilently) {
  auto attribute = ZIVPBUserAttribute::create();
  console::ScopedCapture output(console::Channel::StandardOutput);
  console::ScopedCapture log(console::Channel::StandardError);
  // Output is captured only after create(), and neither channel may receive anything from the
  // refusal.
  EXPECT_EQ(ZIVPBEvent::fromInfo(attribute->messageInfo()), nullptr);

  // Same name, same slots, another descriptor: another type.
  const MessageDesc lookalike{"Event",
                              "ZIVPBEvent",
                              kEventDescriptor.slots,
                              kEventDescriptor.nanopb,
                              kEventDescriptor.layout,
                              kEventDescriptor.structSize,
                              kEventDescriptor.structAlign,
                              kEventDescriptor.init,
                              kEventDescriptor.deallocField,
                              kEventDescriptor.copy,
                              kEventDescriptor.make};
  MessageInfo impostor(lookalike);
  EXPECT_EQ(ZIVPBEvent::fromInfo(&impostor), nullptr);
  EXPECT_EQ(output.text() + log.text(), "");
}

TEST(NanoMessage, MessagesShareNothing) {
  auto original = ZIVPBEvent::fromBuffer(goldenBytes("Event"));
  // fromInfo copies the info; the edits below change only the copy.
  auto copy = ZIVPBEvent::fromInfo(original->messageInfo());
  NanoSetString(copy.get(), event_slot::kName, "changed");
  // Passing std::nullopt clears the copy's parameter list.
  NanoSetArray(copy.get(), event_slot::kParams, std::nullopt);
  // The original keeps its name, its two parameters and its exact golden encoding.
  EXPECT_EQ(NanoGetString(original.get(), event_slot::kName), "purchase");
  EXPECT_EQ(NanoGetArray<ZIVPBEventParam>(original.get(), event_slot::kParams)->size(), 2u);
  EXPECT_EQ(hexOf(original->protoBuffer().value()), hexOf(goldenBytes("Event")));
}

TEST(NanoMessage, HandsOutItsTypesFunctions) {
  auto audience = ZIVPBAudience::create();
  // Each accessor returns the address of the type's free function, so the function family and the
  // wrapper can be used interchangeably.
  EXPECT_EQ(audience->initMessageInfoFn(), &initAudienceMessageInfo);
  EXPECT_EQ(audience->deallocMessageFieldFn(), &deallocAudienceField);
  EXPECT_EQ(audience->copyMessageInfoFn(), &copyAudienceMessageInfo);
  EXPECT_EQ(&audience->descriptor(), &ZIVPBAudience::messageDescriptor());
  // The same name pointer for every message of the type.
  EXPECT_EQ(ZIVPBAudience::create()->messageID(), audience->messageID());
}

// The per-message function family over MessageInfo, shown for a few types.
TEST(MessageFamily, InitCopyDeallocDecodeEncode) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  auto info = std::make_unique<MessageInfo>(kAudienceDescriptor);
  // decode, copy, encode, dealloc, init and free all take a MessageInfo; encode returns the byte
  // count written.
  ASSERT_TRUE(decodeAudience(goldenBytes("Audience"), info.get()));

  std::unique_ptr<MessageInfo> copy;
  ASSERT_TRUE(copyAudienceMessageInfo(&copy, info.get()));
  std::vector<uint8_t> encoded;
  EXPECT_EQ(encodeAudience(copy.get(), &encoded), static_cast<int32_t>(goldenBytes("Audience").size()));
  EXPECT_EQ(encoded, goldenBytes("Audience"));

  // Deallocating a repeated slot leaves it as an empty list.
  EXPECT_TRUE(deallocAudienceField(copy.get(), audience_slot::kEventFilters));
  EXPECT_TRUE(copy->repeated(audience_slot::kEventFilters)->items.empty());
  // Re-initialising resets every field, so the following encode writes zero bytes.
  EXPECT_TRUE(initAudienceMessageInfo(copy.get()));
  EXPECT_EQ(encodeAudience(copy.get(), &encoded), 0);
  // free takes ownership of the info and reports success.
  EXPECT_TRUE(freeAudienceMessageInfo(std::move(copy)));
  EXPECT_EQ(output.text(), "");
}

TEST(MessageFamily, RefusesNullAndForeignArguments) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo attribute(kUserAttributeDescriptor);
  std::unique_ptr<MessageInfo> copy;
  std::vector<uint8_t> encoded = {1};

  // Only the null info to decodeEvent prints a line; the wrong-type calls fail without output.
  EXPECT_FALSE(decodeEvent({}, nullptr));
  EXPECT_FALSE(deallocAudienceField(&attribute, audience_slot::kAudienceID));
  EXPECT_FALSE(copyEventMessageInfo(&copy, &attribute));
  EXPECT_FALSE(copyEventMessageInfo(nullptr, &attribute));
  EXPECT_FALSE(initEventMessageInfo(&attribute));
  EXPECT_FALSE(freeEventMessageInfo(nullptr));
  // The refused encode still empties the output vector that held {1}.
  EXPECT_EQ(encodeEvent(&attribute, &encoded), -1);
  EXPECT_TRUE(encoded.empty());
  EXPECT_EQ(encodeEvent(nullptr, nullptr), -1);
  EXPECT_EQ(copy, nullptr);

  MessageInfo audience(kAudienceDescriptor);
  // Audience has five slots, 0 to 4, so 5 and -1 are both unknown fields and each prints a line.
  EXPECT_FALSE(deallocAudienceField(&audience, 5));
  EXPECT_FALSE(deallocAudienceField(&audience, -1));
  EXPECT_EQ(output.text(),
            "<ERROR> Event decoder failed: message_info is NULL\n"
            "<ERROR> Audience: Cannot deallocate field 5: Unknown field\n"
            "<ERROR> Audience: Cannot deallocate field -1: Unknown field\n");
}

// The cell routines stay safe to call with nothing to write to.
TEST(CellRoutines, NullDestinationsPrintTheirLines) {
  console::ScopedCapture output(console::Channel::StandardOutput);
  // Each call has nothing to write to and must return after printing one line, in the order listed
  // below.
  NanoSetBoolCell(static_cast<Slot*>(nullptr), true);
  NanoSetUInt32Cell(static_cast<Item*>(nullptr), 1);
  NanoSetUInt64Cell(static_cast<Slot*>(nullptr), 1);
  NanoSetFloatCell(static_cast<Slot*>(nullptr), 1);
  NanoSetDoubleCell(static_cast<Item*>(nullptr), 1);
  NanoSetStringBytes(static_cast<Slot*>(nullptr), "x", 1);
  NanoFreeString(nullptr);
  NanoResetArray(nullptr);
  EXPECT_EQ(output.text(),
            "<ERROR> Unable to set bool. Destination pointer is NULL\n"
            "<ERROR> Unable to set uint32. Destination pointer is NULL\n"
            "<ERROR> Unable to set uint64. Destination pointer is NULL\n"
            "<ERROR> Unable to set float. Destination pointer is NULL\n"
            "<ERROR> Unable to set double. Destination pointer is NULL\n"
            "<ERROR> Unable to set string. Destination array is NULL\n"
            "<ERROR> Unable to dealloc string field. String struct is NULL\n"
            "<ERROR> Unable to initialize the array. Array pointer is NULL\n");
}

TEST(CellRoutines, ThirtyTwoBitValuesAreZeroExtended) {
  Slot slot;
  // The uint32 is zero-extended into the uint64_t cell, giving 0xFFFFFFFF rather than a
  // sign-extended value.
  NanoSetUInt32Cell(&slot, 0xFFFFFFFFu);
  EXPECT_EQ(std::get<uint64_t>(slot), 0xFFFFFFFFull);
  // A bool is stored in the same uint64_t cell as 1.
  NanoSetBoolCell(&slot, true);
  EXPECT_EQ(std::get<uint64_t>(slot), 1u);
  // Null bytes with length 3 store an empty string.
  NanoSetStringBytes(&slot, nullptr, 3);
  EXPECT_EQ(std::get<std::string>(slot), "");
}

}  // namespace
}  // namespace analytics
