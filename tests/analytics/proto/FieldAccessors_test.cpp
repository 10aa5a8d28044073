/*
 * Tests the Nano field accessors against one specimen message type and several measurement
 * messages. The accessors are the get, set, has and clear calls for scalar, string, sub-message
 * and array fields. Every test builds a message, calls the accessors, and checks three things: the
 * returned values, the encoded buffer, and the exact lines captured from the console. Refused
 * calls are checked to change nothing, using a text dump of every slot taken before and after the
 * call. The accessors take zero-based indices into a message's slot table, so the error lines
 * report indices, not the field numbers on the wire.
 */
#include "analytics/proto/FieldAccessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "analytics/proto/MeasurementMessages.h"
#include "analytics/proto/MessageFamily.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/SlotTypes.h"
#include "platform/console/Console.h"
#include "tests/analytics/proto/ProtoTestSupport.h"

namespace analytics::accessor_test {

using namespace slot_types;
using proto_test::bytesFromText;
using proto_test::hexOf;

// A message type with a slot of every kind, for the accessors' type checks (the
// measurement messages have no singular uint32, uint64 or bytes field). It never
// reaches the wire.
extern const MessageDesc kSpecimenDescriptor;
// Message type with one slot of every scalar and repeated kind, plus one repeated slot with no
// element type. It is built only through create() and filled directly through its MessageInfo.
class Specimen final : public NanoMessage<Specimen, kSpecimenDescriptor> {
  using NanoMessage::NanoMessage;
  friend NanoMessage;
};
TF_DEFINE_MESSAGE_FAMILY(Specimen, kSpecimenDescriptor)

constexpr SlotDesc kSpecimenSlots[] = {
    {1, kBool, nullptr, "bool"},
    {2, kEnum, nullptr, "enum"},
    {3, kInt32, nullptr, "int32"},
    {4, kUInt32, nullptr, "uint32"},
    {5, kInt64, nullptr, "int64"},
    {6, kUInt64, nullptr, "uint64"},
    {7, kFloat, nullptr, "float"},
    {8, kDouble, nullptr, "double"},
    {9, kString, nullptr, "string"},
    {10, kMessage, &kSettingDescriptor, "message"},
    {11, kBytes, nullptr, "bytes"},
    {12, kFieldRepeated | kFieldBool, nullptr, "bools"},
    {13, kFieldRepeated | kFieldEnum, nullptr, "enums"},
    {14, kFieldRepeated | kFieldInt32, nullptr, "int32s"},
    {15, kRepeatedUInt32, nullptr, "uint32s"},
    {16, kRepeatedInt64, nullptr, "int64s"},
    {17, kRepeatedUInt64, nullptr, "uint64s"},
    {18, kFieldRepeated | kFieldFloat, nullptr, "floats"},
    {19, kFieldRepeated | kFieldDouble, nullptr, "doubles"},
    {20, kRepeatedString, nullptr, "strings"},
    {21, kRepeatedMessage, &kSettingDescriptor, "messages"},
    {22, kFieldRepeated | kFieldBytes, nullptr, "bytes_list"},
    {23, kFieldRepeated, nullptr, "no_type"},
};
// Declared extern above because Specimen's template argument must name the descriptor before this
// definition, which in turn needs the slot table defined first.
const MessageDesc kSpecimenDescriptor{"Specimen",
                                      "Specimen",
                                      kSpecimenSlots,
                                      nullptr,
                                      {},
                                      0,
                                      1,
                                      &initSpecimenMessageInfo,
                                      &deallocSpecimenField,
                                      &copySpecimenMessageInfo,
                                      &makeMessageCopy<Specimen>};

// Index of the field numbered 17 in the zero-based slot table; the accessors are called with table
// indices like this one.
constexpr int32_t kRepeatedUInt64Slot = 16;

// Elements are move-only (they may hold messages), so lists are built by emplacing.
template <class... T>
std::vector<ArrayItem> itemsOfValues(T&&... values) {
  // A fold over emplace_back builds the list in argument order. A braced initializer list would
  // have to copy its move-only elements.
  std::vector<ArrayItem> items;
  (items.emplace_back(std::forward<T>(values)), ...);
  return items;
}

// A Specimen with every singular slot set and one item in every repeated slot.
std::unique_ptr<Specimen> filledSpecimen() {
  // Walks every slot index in table order and picks a value by the slot's value kind.
  auto specimen = Specimen::create();
  MessageInfo& info = *specimen->messageInfo();
  for (int32_t slot = 0; slot < info.slotCount(); ++slot) {
    const uint32_t flags = info.fieldType(slot);
    Item value;
    switch (valueKindOf(flags)) {
      case ValueKind::Float: value = 1.5f; break;
      case ValueKind::Double: value = 2.5; break;
      case ValueKind::Text: value = std::string("text"); break;
      case ValueKind::Message: value = std::make_unique<MessageInfo>(kSettingDescriptor); break;
      // Every kind not listed above (bool, enum, integers, bytes and the untyped repeated slot)
      // gets the integer 1.
      default: value = uint64_t{1}; break;
    }
    // Repeated slots receive the value as one list item, so each holds exactly one element
    // afterwards.
    if (isRepeatedField(flags)) {
      info.repeated(slot)->items.push_back(std::move(value));
    } else {
      // The Item variant is unpacked so the slot cell holds the bare alternative rather than a
      // nested variant.
      std::visit([&](auto& v) { info.slot(slot) = std::move(v); }, value);
    }
  }
  return specimen;
}

// Everything a message holds, as text, to show that a refused call changed nothing.
std::string dump(const MessageInfo& info) {
  // Unset cells print "-", nested messages print recursively in braces, and lists print a size
  // marker per element followed by the element count. Every cell is followed by ";", so two dumps
  // compare equal only if every slot holds the same thing.
  std::ostringstream out;
  const auto item = [&](const auto& value) {
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::monostate>) {
      out << "-";
    } else if constexpr (std::is_same_v<T, std::unique_ptr<MessageInfo>>) {
      out << "{" << dump(*value) << "}";
    } else if constexpr (std::is_same_v<T, Repeated>) {
      out << "[";
      // Elements are summarised by the size of their stored alternative, not their value. A change
      // in an element's kind or in the list length therefore shows up, while a change of value
      // within the same kind does not.
      for (const Item& element : value.items) std::visit([&](const auto& v) { out << "<" << sizeof(v) << ">"; }, element);
      out << value.items.size() << "]";
    } else {
      out << value;
    }
  };
  for (int32_t slot = 0; slot < info.slotCount(); ++slot) {
    std::visit(item, info.slot(slot));
    out << ";";
  }
  return out.str();
}

// One accessor call under test, together with the singular slot indices where it must succeed
// silently.
struct Accessor {
  const char* kind;  // as in the wrong-type line; "REPEATED" for the array accessors
  std::function<void(Specimen*, int32_t)> call;
  // Indices 6 (float) and 10 (bytes) appear in no list, so every scalar accessor refuses them.
  std::vector<int32_t> accepted;  // singular slots 0..10 it takes (plus every repeated one for arrays)
};

std::vector<Accessor> accessors() {
  // INT32 accessors take the enum, int32 and uint32 slots; INT64 accessors take the int64 and
  // uint64 slots.
  const std::vector<int32_t> int32Slots = {1, 2, 3};
  const std::vector<int32_t> int64Slots = {4, 5};
  return {
      {"BOOL", [](Specimen* m, int32_t s) { NanoGetBool(m, s); }, {0}},
      {"BOOL", [](Specimen* m, int32_t s) { NanoSetBool(m, s, true); }, {0}},
      {"INT32", [](Specimen* m, int32_t s) { NanoGetInt32(m, s); }, int32Slots},
      {"INT32", [](Specimen* m, int32_t s) { NanoSetInt32(m, s, 9); }, int32Slots},
      {"INT64", [](Specimen* m, int32_t s) { NanoGetInt64(m, s); }, int64Slots},
      {"INT64", [](Specimen* m, int32_t s) { NanoSetInt64(m, s, 9); }, int64Slots},
      {"DOUBLE", [](Specimen* m, int32_t s) { NanoGetDouble(m, s); }, {7}},
      {"DOUBLE", [](Specimen* m, int32_t s) { NanoSetDouble(m, s, 9); }, {7}},
      {"STRING", [](Specimen* m, int32_t s) { NanoGetString(m, s); }, {8}},
      {"STRING", [](Specimen* m, int32_t s) { NanoSetString(m, s, "x"); }, {8}},
      {"MESSAGE", [](Specimen* m, int32_t s) { (void)NanoGetMessage<ZIVPBSetting>(m, s); }, {9}},  // the line it logs
      {"MESSAGE", [](Specimen* m, int32_t s) { NanoSetMessage(m, s, *ZIVPBSetting::create()); }, {9}},
      {"REPEATED", [](Specimen* m, int32_t s) { NanoGetArray(m, s); }, {}},
      {"REPEATED", [](Specimen* m, int32_t s) { NanoSetArray(m, s, std::vector<ArrayItem>{}); }, {}},
  };
}

// Each accessor against a slot of each kind: the accepted kinds pass silently; every
// other kind gets the accessor's line with the message name and slot, and the message
// stays as it was.
TEST(FieldAccessors, EachAccessorAgainstEachKindOfSlot) {
  // Each accessor runs against a fresh filled specimen per slot, so one call's effect never leaks
  // into the next check.
  for (const Accessor& accessor : accessors()) {
    // Indices 0 to 10 are all the singular slots; index 16 stands for the repeated kind.
    for (int32_t slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, kRepeatedUInt64Slot}) {
      auto specimen = filledSpecimen();
      const std::string before = dump(*specimen->messageInfo());
      // The capture starts after the dump so that only the accessor's own output is compared.
      console::ScopedCapture log(console::Channel::StandardError);
      accessor.call(specimen.get(), slot);
      const bool repeated = slot == kRepeatedUInt64Slot;
      // Array accessors accept exactly the repeated slot. Scalar accessors accept only the indices
      // in their list.
      const bool accepted = std::string(accessor.kind) == "REPEATED"
                                ? repeated
                                : std::find(accessor.accepted.begin(), accessor.accepted.end(), slot) !=
                                      accessor.accepted.end();
      if (accepted) {
        EXPECT_EQ(log.text(), "") << accessor.kind << " slot " << slot;
      } else {
        // Scalar refusals name the kind with "a scalar " in front; array refusals say "REPEATED".
        // For example, NanoGetBool on index 4 must log "Field type isn't a scalar BOOL. Message:
        // Specimen, field ID: 4".
        const std::string kind =
            std::string(accessor.kind) == "REPEATED" ? "REPEATED" : std::string("a scalar ") + accessor.kind;
        EXPECT_EQ(log.text(), "<Nano/Failure> Field type isn't " + kind + ". Message: Specimen, field ID: " +
                                  std::to_string(slot) + "\n");
        EXPECT_EQ(dump(*specimen->messageInfo()), before) << accessor.kind << " slot " << slot;
      }
    }
  }
}

TEST(FieldAccessors, NullMessageAndSlotsOutsideTheMessage) {
  // Both console streams are captured because clearing an out-of-range slot reports on standard
  // output, while every other failure here goes to standard error.
  console::ScopedCapture log(console::Channel::StandardError);
  console::ScopedCapture output(console::Channel::StandardOutput);
  // With a null message, each call logs that the message is not initialized and returns a zero,
  // false or nullopt default.
  EXPECT_FALSE(NanoHasField(nullptr, 0));
  NanoClearField(nullptr, 0);
  EXPECT_EQ(NanoGetInt32(nullptr, 0), 0);
  NanoSetArray(nullptr, 0, std::nullopt);
  EXPECT_EQ(NanoGetArray(nullptr, 0), std::nullopt);

  auto specimen = filledSpecimen();
  const std::string before = dump(*specimen->messageInfo());
  // Specimen has 23 slots (indices 0 to 22), so 24, -1 and 1000 are all out of range. Each is
  // reported and leaves the message as it was.
  EXPECT_FALSE(NanoHasField(specimen.get(), 24));
  NanoSetInt64(specimen.get(), -1, 5);
  EXPECT_EQ(NanoGetArray(specimen.get(), 1000), std::nullopt);
  NanoClearField(specimen.get(), 24);
  EXPECT_EQ(dump(*specimen->messageInfo()), before);

  // The lines appear in call order. Only the HasField line carries a message name, shown as
  // "(null)".
  EXPECT_EQ(log.text(),
            "ProtocolBuffer message hasn't been initialized. HasField operation can't be performed. "
            "Message name (null)\n"
            "ProtocolBuffer message hasn't been initialized. ClearField can't be performed\n"
            "ProtocolBuffer message hasn't been initialized. GetInt32 can't be performed\n"
            "ProtocolBuffer message hasn't been initialized. SetArray can't be performed\n"
            "ProtocolBuffer message hasn't been initialized. GetArray can't be performed\n"
            "<Nano/Failure> Field ID is out of range. Message: Specimen, field ID: 24\n"
            "<Nano/Failure> Field ID is out of range. Message: Specimen, field ID: -1\n"
            "<Nano/Failure> Field ID is out of range. Message: Specimen, field ID: 1000\n");
  EXPECT_EQ(output.text(), "<ERROR> Specimen: Cannot deallocate field 24: Unknown field\n");
}

TEST(FieldAccessors, ThirtyTwoBitFieldsReadTheLowWord) {
  auto specimen = Specimen::create();
  // 4000000000 does not fit in int32. As a 32-bit pattern it reads back as 4000000000 - 4294967296
  // = -294967296.
  NanoSetInt32(specimen.get(), 3, static_cast<int32_t>(4000000000u));
  EXPECT_EQ(NanoGetInt32(specimen.get(), 3), -294967296);
  // A cell with high bits set (as another writer could leave it) still reads its low word.
  specimen->messageInfo()->slot(1) = uint64_t{0x1FFFFFFFEull};
  EXPECT_EQ(NanoGetInt32(specimen.get(), 1), -2);
  // A bool reads its low byte.
  specimen->messageInfo()->slot(0) = uint64_t{0x100};
  EXPECT_FALSE(NanoGetBool(specimen.get(), 0));
  NanoSetBool(specimen.get(), 0, true);
  EXPECT_EQ(std::get<uint64_t>(specimen->messageInfo()->slot(0)), 1u);

  // Index 14 is the repeated uint32 slot and 13 the repeated int32 slot. The same bit pattern
  // reads back unsigned from one and signed from the other.
  NanoSetArray(specimen.get(), 14, itemsOfValues(4000000000u));
  NanoSetArray(specimen.get(), 13, itemsOfValues(4000000000u));
  EXPECT_EQ(std::get<uint32_t>(NanoGetArray(specimen.get(), 14)->at(0)), 4000000000u);
  EXPECT_EQ(std::get<int32_t>(NanoGetArray(specimen.get(), 13)->at(0)), -294967296);
}

// A number written into a 32-bit item keeps its low 32 bits, whatever its kind; a
// double is first truncated to a 64-bit integer, and only a double outside that range
// saturates.
TEST(FieldAccessors, NumbersIntoThirtyTwoBitItemsKeepTheirLowWord) {
  struct Case {
    std::variant<int64_t, uint64_t, double> value;
    uint32_t stored;
    int32_t readSigned;
  };
  // Worked cases: 5e9 and 5000000000 keep 5000000000 - 4294967296 = 705032704. -1.9 truncates to
  // -1, stored as 0xFFFFFFFF. 1e20 saturates to INT64_MAX, whose low word is 0xFFFFFFFF (read as
  // -1). -1e20 saturates to INT64_MIN, whose low word is 0.
  const std::vector<Case> cases = {
      {5e9, 705032704u, 705032704},
      {uint64_t{5000000000}, 705032704u, 705032704},
      {int64_t{4000000000}, 4000000000u, -294967296},
      {-1.9, 0xFFFFFFFFu, -1},
      {1e20, 0xFFFFFFFFu, -1},  // saturates at INT64_MAX first
      {-1e20, 0u, 0},           // saturates at INT64_MIN first
  };
  for (const Case& c : cases) {
    // A fresh item is built for each use, because the items are move-only and each NanoSetArray
    // consumes its list.
    const auto item = [&] { return std::visit([](auto v) { return ArrayItem(v); }, c.value); };
    auto specimen = Specimen::create();
    NanoSetArray(specimen.get(), 14, itemsOfValues(item()));
    NanoSetArray(specimen.get(), 13, itemsOfValues(item()));
    const std::string what = arrayItemTypeName(item());
    // The raw cell stores the kept low word as a uint64, while the getter hands it back as uint32
    // or int32 depending on the slot.
    EXPECT_EQ(std::get<uint64_t>(specimen->messageInfo()->repeated(14)->items.at(0)), c.stored) << what;
    EXPECT_EQ(std::get<uint32_t>(NanoGetArray(specimen.get(), 14)->at(0)), c.stored) << what;
    EXPECT_EQ(std::get<int32_t>(NanoGetArray(specimen.get(), 13)->at(0)), c.readSigned) << what;
  }
}

TEST(FieldAccessors, EnumSetOnADecodedBundle) {
  // The bundle is decoded from bytes rather than created, to show that a set on decoded content is
  // reflected when the message is encoded again.
  auto bundle = ZIVPBMeasurementBundle::fromBuffer(bytesFromText("A8 03 03"));
  ASSERT_NE(bundle, nullptr);
  NanoSetInt32(bundle.get(), bundle_slot::kTrackingStatus, 2);
  EXPECT_EQ(NanoGetInt32(bundle.get(), bundle_slot::kTrackingStatus), 2);
  EXPECT_EQ(hexOf(bundle->protoBuffer().value()), "A8 03 02");
}

TEST(FieldAccessors, StringsUnsetEmptyAndInvalid) {
  auto setting = ZIVPBSetting::create();
  // An empty string still counts as set and is encoded; only nullopt clears the field.
  NanoSetString(setting.get(), setting_slot::kName, "");
  EXPECT_TRUE(NanoHasField(setting.get(), setting_slot::kName));
  EXPECT_EQ(NanoGetString(setting.get(), setting_slot::kName), "");
  EXPECT_EQ(hexOf(setting->protoBuffer().value()), "0A 00");

  NanoSetString(setting.get(), setting_slot::kName, std::nullopt);
  EXPECT_FALSE(NanoHasField(setting.get(), setting_slot::kName));
  EXPECT_EQ(NanoGetString(setting.get(), setting_slot::kName), std::nullopt);

  NanoSetString(setting.get(), setting_slot::kValue, "caf\xC3\xA9");
  EXPECT_EQ(NanoGetString(setting.get(), setting_slot::kValue), "caf\xC3\xA9");
  // Each malformed byte sequence is still stored and marks the field present, but the getter
  // returns nullopt instead of text.
  for (const char* invalid : {"\xC3\x28", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "abc\xE2\x82"}) {
    NanoSetString(setting.get(), setting_slot::kValue, invalid);
    EXPECT_TRUE(NanoHasField(setting.get(), setting_slot::kValue));
    EXPECT_EQ(NanoGetString(setting.get(), setting_slot::kValue), std::nullopt);
  }
}

TEST(FieldAccessors, SubMessagesAreCopiedBothWays) {
  auto filter = ZIVPBPropertyFilter::create();
  EXPECT_EQ(NanoGetMessage<ZIVPBFilter>(filter.get(), property_filter_slot::kFilter), nullptr);

  auto inner = ZIVPBFilter::create();
  NanoSetString(inner.get(), filter_slot::kParamName, "level");
  // The set copies the sub-message, so the later change to inner does not reach the stored field.
  NanoSetMessage(filter.get(), property_filter_slot::kFilter, *inner);
  NanoSetString(inner.get(), filter_slot::kParamName, "changed after setting");

  auto fetched = NanoGetMessage<ZIVPBFilter>(filter.get(), property_filter_slot::kFilter);
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(NanoGetString(fetched.get(), filter_slot::kParamName), "level");
  // The get also returns a copy; editing it leaves the stored field untouched, as the next read
  // shows.
  NanoSetString(fetched.get(), filter_slot::kParamName, "changed after getting");
  EXPECT_EQ(NanoGetString(NanoGetMessage<ZIVPBFilter>(filter.get(), property_filter_slot::kFilter).get(),
                          filter_slot::kParamName),
            "level");
}

TEST(FieldAccessors, SubMessagesOfAnotherTypeAreRefused) {
  auto filter = ZIVPBPropertyFilter::create();
  const int32_t slot = property_filter_slot::kFilter;
  // A matching Filter is stored first, so the later refusals can be seen to leave it in place.
  NanoSetMessage(filter.get(), slot, *ZIVPBFilter::create());
  console::ScopedCapture log(console::Channel::StandardError);
  // Storing an Event into the Filter slot is refused with a mismatch line, and the stored Filter
  // stays.
  NanoSetMessage(filter.get(), slot, *ZIVPBEvent::create());
  EXPECT_EQ(NanoGetMessage<ZIVPBEvent>(filter.get(), slot), nullptr);
  // A null class pointer gives null and its own "doesn't implement" line rather than a mismatch
  // line. The final read as Filter succeeds silently.
  EXPECT_EQ(NanoGetMessage(filter.get(), slot, nullptr), nullptr);
  EXPECT_NE(NanoGetMessage<ZIVPBFilter>(filter.get(), slot), nullptr);
  const std::string mismatch =
      "<Nano/Failure> Message type doesn't match the field. Message: PropertyFilter, field ID: 2, expected: Filter, "
      "given: Event\n";
  EXPECT_EQ(log.text(), mismatch + mismatch +
                            "<ERROR> Provided class doesn't implement initWithMessageInfo: method. Class: (null)\n");
}

TEST(FieldAccessors, EmptyRepeatedFieldsArePresentAndEmpty) {
  auto data = ZIVPBResultData::create();
  const int32_t slot = result_data_slot::kStatus;
  // A repeated field on a fresh message already counts as present and reads back as an empty list,
  // not nullopt.
  EXPECT_TRUE(NanoHasField(data.get(), slot));
  ASSERT_TRUE(NanoGetArray(data.get(), slot).has_value());
  EXPECT_TRUE(NanoGetArray(data.get(), slot)->empty());

  NanoSetArray(data.get(), slot, itemsOfValues(uint64_t{1}));
  // Setting an empty list or nullopt both empty the field, which stays present in either case.
  NanoSetArray(data.get(), slot, std::vector<ArrayItem>{});
  EXPECT_TRUE(NanoGetArray(data.get(), slot)->empty());
  NanoSetArray(data.get(), slot, itemsOfValues(uint64_t{1}));
  NanoSetArray(data.get(), slot, std::nullopt);
  EXPECT_TRUE(NanoGetArray(data.get(), slot)->empty());
  EXPECT_TRUE(NanoHasField(data.get(), slot));
}

TEST(FieldAccessors, ArraySetIsAllOrNothing) {
  auto data = ZIVPBResultData::create();
  const int32_t slot = result_data_slot::kStatus;
  NanoSetArray(data.get(), slot, itemsOfValues(uint64_t{5}));
  std::vector<ArrayItem> mixed;
  // The status slot holds int64 values. The string in the middle is refused; the int32 items
  // around it produce no line.
  mixed.emplace_back(int32_t{1});
  mixed.emplace_back(std::string("x"));
  mixed.emplace_back(int32_t{2});
  console::ScopedCapture log(console::Channel::StandardError);
  NanoSetArray(data.get(), slot, mixed);
  EXPECT_EQ(log.text(), "<ERROR> Invalid object type. Int64 fields expect NSNumber. Type: string\n");
  // The earlier content is gone too: the field is emptied before the elements are checked.
  EXPECT_TRUE(NanoGetArray(data.get(), slot)->empty());
}

// Every repeated kind: what a setter takes, what a getter gives back, and the line for an
// element of the wrong kind.
TEST(FieldAccessors, ArraysOfEveryKind) {
  // Each case gives a slot index, an item that slot accepts, a check on how it reads back, an item
  // it refuses, and the expected refusal line.
  struct Case {
    int32_t slot;
    std::function<ArrayItem()> good;
    std::function<bool(const ArrayItem&)> readsBack;
    std::function<ArrayItem()> bad;
    std::string line;
  };
  // A read-back message counts only if it is a Setting, by descriptor address, whose name is "k".
  const auto isSetting = [](const ArrayItem& item) {
    const auto* message = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
    return message && *message && &(*message)->descriptor() == &kSettingDescriptor &&
           NanoGetString(message->get(), setting_slot::kName) == "k";
  };
  const auto setting = [] {
    auto message = ZIVPBSetting::create();
    NanoSetString(message.get(), setting_slot::kName, "k");
    return ArrayItem(std::unique_ptr<NanoMessageBase>(std::move(message)));
  };
  const std::string invalid = "<ERROR> Invalid object type. ";
  // The good items cross kinds on purpose. Int32 7 reads back as a true bool, uint64 3 as enum 3,
  // -5.9 truncates to -5, true reads as uint32 1, and 0.25 and 2.5 cross between float and double.
  const std::vector<Case> cases = {
      {11, [] { return ArrayItem(int32_t{7}); }, [](auto& i) { return std::get<bool>(i); },
       [] { return ArrayItem(std::string("1")); }, invalid + "Boolean fields expect NSNumber. Type: string"},
      {12, [] { return ArrayItem(uint64_t{3}); }, [](auto& i) { return std::get<int32_t>(i) == 3; },
       [] { return ArrayItem(Bytes{1}); }, invalid + "Enum fields expect NSNumber. Type: bytes"},
      {13, [] { return ArrayItem(-5.9); }, [](auto& i) { return std::get<int32_t>(i) == -5; },
       [] { return ArrayItem(std::string("1")); }, invalid + "Int32 fields expect NSNumber. Type: string"},
      {14, [] { return ArrayItem(true); }, [](auto& i) { return std::get<uint32_t>(i) == 1; },
       [] { return ArrayItem(std::string("1")); }, invalid + "Int32 fields expect NSNumber. Type: string"},
      {15, [] { return ArrayItem(int64_t{-9}); }, [](auto& i) { return std::get<int64_t>(i) == -9; },
       [] { return ArrayItem(std::string("1")); }, invalid + "Int64 fields expect NSNumber. Type: string"},
      {16, [] { return ArrayItem(uint64_t{1} << 63); }, [](auto& i) { return std::get<uint64_t>(i) == uint64_t{1} << 63; },
       [] { return ArrayItem(std::string("1")); }, invalid + "Int64 fields expect NSNumber. Type: string"},
      {17, [] { return ArrayItem(0.25); }, [](auto& i) { return std::get<float>(i) == 0.25f; },
       [] { return ArrayItem(std::string("1")); }, invalid + "Float fields expect NSNumber. Type: string"},
      {18, [] { return ArrayItem(2.5f); }, [](auto& i) { return std::get<double>(i) == 2.5; },
       [] { return ArrayItem(std::unique_ptr<NanoMessageBase>()); }, invalid + "Double fields expect NSNumber. Type: (null)"},
      {19, [] { return ArrayItem(std::string("s")); }, [](auto& i) { return std::get<std::string>(i) == "s"; },
       [] { return ArrayItem(int32_t{1}); }, invalid + "String fields expect NSString. Type: int32"},
      {20, setting, isSetting, [] { return ArrayItem(int32_t{1}); },
       invalid + "Message fields expect NANOMessageBase. Type: int32"},
      {20, setting, isSetting, [] { return ArrayItem(std::unique_ptr<NanoMessageBase>(ZIVPBEvent::create())); },
       "<Nano/Failure> Message type doesn't match the field. Message: Specimen, field ID: 20, expected: Setting, "
       "given: Event"},
      {21, [] { return ArrayItem(Bytes{0, 0xFF}); }, [](auto& i) { return std::get<Bytes>(i) == Bytes{0, 0xFF}; },
       [] { return ArrayItem(std::string("s")); }, invalid + "Bytes fields expect NSData. Type: string"},
      {22, [] { return ArrayItem(int32_t{1}); }, [](auto&) { return false; }, [] { return ArrayItem(int32_t{1}); },
       "<ERROR> Unable to convert ObjC object to byte data. Unknown type. 8"},
  };
  // The same checks whether the setter copies the items or takes them.
  const auto set = [](Specimen* specimen, int32_t slot, std::vector<ArrayItem>& items, bool take) {
    if (take) {
      NanoSetArray(specimen, slot, std::move(items));
    } else {
      NanoSetArray(specimen, slot, items);
    }
  };
  // Every case runs once through the copying setter and once through the taking one. In the taking
  // run, the vectors are moved from and rebuilt for each case.
  for (const bool take : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(take ? "taken" : "copied");
      auto specimen = Specimen::create();
      std::vector<ArrayItem> good;
      good.push_back(c.good());
      {
        console::ScopedCapture log(console::Channel::StandardError);
        set(specimen.get(), c.slot, good, take);
        if (c.slot != 22) {
          // Every case reads with ZIVPBSetting as the template type, which lets slot 20's items
          // come back as Setting messages; the other kinds read back unaffected.
          const auto items = NanoGetArray<ZIVPBSetting>(specimen.get(), c.slot);
          ASSERT_EQ(items->size(), 1u) << c.slot;
          EXPECT_TRUE(c.readsBack(items->at(0))) << c.slot;
          EXPECT_EQ(log.text(), "") << c.slot;
        }
      }
      std::vector<ArrayItem> bad;
      // The refused item follows an accepted one, and afterwards the field is checked empty, so
      // nothing of a refused list is kept.
      bad.push_back(c.good());
      bad.push_back(c.bad());
      console::ScopedCapture log(console::Channel::StandardError);
      set(specimen.get(), c.slot, bad, take);
      EXPECT_EQ(log.text(), c.line + "\n") << c.slot;
      EXPECT_TRUE(NanoGetArray(specimen.get(), c.slot)->empty()) << c.slot;
    }
  }
}

// A builder hands its array over: the messages' fields move into the field instead of
// being copied, each message it gave is left an empty message of its type, and the field
// encodes exactly as a copied one.
TEST(FieldAccessors, AnArrayHandedOverTakesItsMessages) {
  auto items = [] {
    std::vector<ArrayItem> list;
    // Two settings whose values are 40 characters long, so that fields moved and fields copied
    // would both produce a sizeable buffer to compare.
    for (const char* name : {"a", "b"}) {
      auto setting = ZIVPBSetting::create();
      NanoSetString(setting.get(), setting_slot::kName, name);
      NanoSetString(setting.get(), setting_slot::kValue, std::string(40, *name));
      list.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(setting)));
    }
    return list;
  };
  auto copied = ZIVPBMeasurementConfig::create();
  const auto original = items();
  NanoSetArray(copied.get(), config_slot::kSettings, original);

  auto taken = ZIVPBMeasurementConfig::create();
  auto handed = items();
  // Kept to inspect the first handed-over message after the list has been moved into the field.
  const auto* first = std::get<std::unique_ptr<NanoMessageBase>>(handed[0]).get();
  NanoSetArray(taken.get(), config_slot::kSettings, std::move(handed));

  // The taken field encodes byte for byte like the copied one.
  EXPECT_EQ(taken->protoBuffer(), copied->protoBuffer());
  EXPECT_EQ(&first->descriptor(), &kSettingDescriptor);
  // The handed-over message keeps its Setting descriptor but has no name set and encodes to an
  // empty buffer.
  EXPECT_FALSE(NanoHasField(first, setting_slot::kName));
  EXPECT_EQ(first->protoBuffer(), std::vector<uint8_t>{});
  // The copying setter left the caller's messages as they were.
  EXPECT_EQ(NanoGetString(std::get<std::unique_ptr<NanoMessageBase>>(original[1]).get(), setting_slot::kName), "b");
}

TEST(FieldAccessors, ArrayItemsThatCannotBeHandedOut) {
  auto specimen = filledSpecimen();
  console::ScopedCapture log(console::Channel::StandardError);
  // The filled specimen holds one item in each of these slots, yet the untyped slot and the
  // default read of the message slot both return an empty list, with one logged line each.
  EXPECT_TRUE(NanoGetArray(specimen.get(), 22)->empty());
  EXPECT_TRUE(NanoGetArray(specimen.get(), 20)->empty());
  // Asking for the wrong message type gives nullopt, not an empty list, and logs the expected and
  // given type names.
  EXPECT_EQ(NanoGetArray<ZIVPBEvent>(specimen.get(), 20), std::nullopt);
  EXPECT_EQ(log.text(),
            "<ERROR> Unable to convert byte data to an ObjC object. Unknown type. 8\n"
            "<ERROR> Provided class doesn't implement initWithMessageInfo: method. Class: (null)\n"
            "<Nano/Failure> Message type doesn't match the field. Message: Specimen, field ID: 20, expected: Setting, "
            "given: Event\n");
}

TEST(FieldAccessors, RepeatedStringsComeBackInWireOrder) {
  // The expression list entries come back in the order they appear in the buffer, including the
  // empty third entry.
  auto filter = ZIVPBStringFilter::fromBuffer(bytesFromText(R"(22 03 "one" 22 03 "two" 22 00)"));
  const auto list = NanoGetArray(filter.get(), string_filter_slot::kExpressionList).value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(std::get<std::string>(list[0]), "one");
  EXPECT_EQ(std::get<std::string>(list[1]), "two");
  EXPECT_EQ(std::get<std::string>(list[2]), "");
}

TEST(FieldAccessors, ConversionHelpers) {
  std::string record = "old";
  const ArrayItem text(std::string("new"));
  const ArrayItem data(Bytes{'d'});
  // A null item copies nothing and still reports success, leaving the record as "old".
  EXPECT_TRUE(NanoCopyStringToRecord(nullptr, &record));
  EXPECT_EQ(record, "old");
  // Each helper refuses an item of the other kind with false and leaves the record unchanged; the
  // matching kind overwrites it, with bytes copied in as characters.
  EXPECT_FALSE(NanoCopyStringToRecord(&data, &record));
  EXPECT_TRUE(NanoCopyStringToRecord(&text, &record));
  EXPECT_EQ(record, "new");
  EXPECT_FALSE(NanoCopyDataToRecord(&text, &record));
  EXPECT_TRUE(NanoCopyDataToRecord(&data, &record));
  EXPECT_EQ(record, "d");
}

}  // namespace analytics::accessor_test
