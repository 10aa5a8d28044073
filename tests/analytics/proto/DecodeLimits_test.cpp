// What a decode may take from memory, what a failed decode leaves behind, and the lines
// of the decoder's guards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/proto/MeasurementMessages.h"
#include "analytics/proto/MessageCodec.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/NanoCallbacks.h"
#include "analytics/proto/measurement.pb.h"
#include "platform/console/Console.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics {
namespace {

using proto_test::linesOf;
using Bytes = std::vector<uint8_t>;

// `count` copies of one encoded field.
Bytes repeatedField(const Bytes& field, size_t count) {
  Bytes bytes;
  bytes.reserve(field.size() * count);
  for (size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), field.begin(), field.end());
  return bytes;
}

// A Setting item whose name is `length` letters (length < 126, so one-byte lengths).
Bytes settingNamed(size_t length) {
  Bytes field = {0x22, static_cast<uint8_t>(length + 2), 0x0A, static_cast<uint8_t>(length)};
  field.insert(field.end(), length, 'n');
  return field;
}

// Two bytes of an empty item unfold into a whole message; a mebibyte of them would take
// about ninety times its size. The decode stops at its budget and keeps nothing.
TEST(DecodeBudget, AMebibyteOfEmptyItemsFailsAndKeepsNothing) {
  const Bytes input = repeatedField({0x22, 0x00}, 1048576 / 2);
  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo config(kMeasurementConfigDescriptor);
  EXPECT_FALSE(decodeMessage(input, config));
  EXPECT_TRUE(config.repeated(config_slot::kSettings)->items.empty());
  EXPECT_EQ(config.repeated(config_slot::kSettings)->items.capacity(), 0u);

  const auto lines = linesOf(output.text());
  ASSERT_EQ(lines.size(), 3u) << output.text();
  const size_t budget = kDecodeMemoryPerInputByte * input.size() + kDecodeMemoryAllowance;
  EXPECT_EQ(lines[0], "<ERROR> Setting decoder failed: Needs more than " + std::to_string(budget) +
                          " bytes of memory for 1048576 bytes of input");
  EXPECT_EQ(lines[1], "<ERROR> Setting decoder failed: Unable to initialize MessageInfo");
  EXPECT_EQ(lines[2].rfind("<ERROR> MeasurementConfig decoder failed: ", 0), 0u) << lines[2];
}

// The budget follows the input: empty items decode while they fit the allowance, items
// that carry a little data decode in any number, and so does the densest scalar list
// (packed one-byte integers: one input byte for each forty-byte item).
TEST(DecodeBudget, InputsWithinTheBudgetDecode) {
  constexpr size_t kPacked = 256 * 1024;
  Bytes packed = {0xEA, 0x02, 0x80, 0x80, 0x10};  // MeasurementBundle's experiment IDs, 262144 bytes
  packed.insert(packed.end(), kPacked, 0x01);
  struct Case {
    const char* what;
    const MessageDesc& type;
    int32_t slot;
    Bytes input;
    size_t items;
  };
  const std::vector<Case> cases = {
      {"a thousand empty items", kMeasurementConfigDescriptor, config_slot::kSettings,
       repeatedField({0x22, 0x00}, 1000), 1000},
      {"a mebibyte of items named with two letters", kMeasurementConfigDescriptor, config_slot::kSettings,
       repeatedField(settingNamed(2), 1048576 / 6), 1048576 / 6},
      {"packed one-byte integers", kMeasurementBundleDescriptor, bundle_slot::kExperimentIDs, packed, kPacked},
  };
  for (const Case& c : cases) {
    MessageInfo info(c.type);
    ASSERT_TRUE(decodeMessage(c.input, info)) << c.what;
    EXPECT_EQ(info.repeated(c.slot)->items.size(), c.items) << c.what;
  }
}

// A decode that fails half-way leaves an empty message, not the items before the fault.
TEST(DecodeFailure, LeavesAnEmptyMessage) {
  Bytes input = repeatedField(settingNamed(3), 5);
  input.push_back(0x22);  // an item whose length is missing
  console::ScopedCapture output(console::Channel::StandardOutput);
  MessageInfo config(kMeasurementConfigDescriptor);
  config.slot(config_slot::kAppID) = std::string("stale");
  EXPECT_FALSE(decodeMessage(input, config));
  EXPECT_TRUE(config.repeated(config_slot::kSettings)->items.empty());
  EXPECT_FALSE(config.has(config_slot::kAppID));
}

// The item callback is declared for the codec; called without its context it names the
// item type and fails instead of reading through a null pointer.
TEST(DecodeCallbacks, ItemCallbackWithoutItsContext) {
  measurement_MeasurementConfig structure = measurement_MeasurementConfig_init_zero;
  pb_field_iter_t field;
  ASSERT_TRUE(pb_field_iter_begin(&field, &measurement_MeasurementConfig_msg, &structure));
  ASSERT_TRUE(pb_field_iter_find(&field, measurement_MeasurementConfig_settings_tag));
  const uint8_t bytes[] = {0x0A, 0x00};
  pb_istream_t stream = pb_istream_from_buffer(bytes, sizeof bytes);
  void* noContext = nullptr;
  console::ScopedCapture output(console::Channel::StandardOutput);
  EXPECT_FALSE(NanoDecodeRepeatedMessage(&stream, &field, &noContext));
  EXPECT_FALSE(NanoDecodeRepeatedMessage(&stream, nullptr, nullptr));
  EXPECT_EQ(output.text(),
            "<ERROR> Setting decoder failed: Invalid arg parameter\n"
            "<ERROR> (null) decoder failed: Invalid arg parameter\n");
}

}  // namespace
}  // namespace analytics
