/*
 * Sets up, for each measurement and experiment message, a compile-time table of SlotDesc entries
 * and one named int32_t constant per field, whose value is that field's index into a MessageInfo's
 * slots_. Macros build each entry by pasting the message and field names into the name of the
 * generated tag constant. The named constants are then found again by searching the tables for
 * those same tags in a consteval function, so a mismatch stops compilation instead of yielding a
 * wrong index. The static_asserts pin every table but MeasurementBundle to slot = tag - 1, and all
 * four macros are undefined after use so they do not leak into files that include this header.
 */
#pragma once

#include <cstdint>
#include <span>

#include "analytics/proto/AudienceMessages.h"
#include "analytics/proto/ConfigurationMessages.h"
#include "analytics/proto/ExperimentMessages.h"
#include "analytics/proto/SlotTypes.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/proto/experiments.pb.h"
#include "analytics/proto/measurement.pb.h"

// The slots of the measurement and experiment messages: which slot holds which field.
//
// A message's slot table lists its fields in slot order, a field's slot being its index
// there. An entry names its field as the schema (measurement.proto) does and takes the
// field's tag from the code generated from it (experiments.proto for the experiment
// messages), so no tag is typed here; the named slots
// below are found in the tables by those generated tags, so no slot number is typed
// either. Code reads and writes fields through the names:
//   NanoGetString(&event, event_slot::kName)
//
// The build fails when a table and the schema disagree: a field the schema lost breaks
// its table entry and its name; a field it gained without a slot, or a field listed
// twice, fails the message's definition (TF_DEFINE_MESSAGE); a name for a field its
// table lacks is no constant. Slot numbers appear in the accessors' log lines, so they
// never move by accident: every message but MeasurementBundle keeps slot = tag - 1,
// which is checked here too, and MeasurementBundle keeps the order of its table.
namespace analytics {

// The slot of field `tag` in a slot table, at compile time. A tag that no slot has makes
// the call no constant, so naming such a slot fails the build.
consteval int32_t slotNamed(std::span<const SlotDesc> slots, uint32_t tag) {
  // slotOfTag reports a missing tag as a negative slot. In a table that keeps slot = tag - 1 it
  // answers tag - 1: tag 2 in kEvent gives slot 1.
  const int32_t slot = slotOfTag(slots, tag);
  // Throwing during constant evaluation makes the call no constant expression, and because the
  // function is consteval that is a compile error; nothing is ever thrown at run time.
  if (slot < 0) throw "the slot table has no slot for this field";
  return slot;
}

// True when every slot of `slots` holds the field whose tag is one above the slot.
constexpr bool slotsAreTagsMinusOne(std::span<const SlotDesc> slots) {
  // An empty table passes, and the first mismatch ends the scan. For kSetting, slot 0 must hold
  // tag 1 and slot 1 tag 2, so a table that listed value before name would fail at slot 0.
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].tag != i + 1) return false;
  }
  return true;
}

// The table entry of field FIELD of message M, of type word FLAGS (SlotTypes.h) and
// sub-message type SUB (a descriptor's address, or nullptr).
#define TF_SLOT(M, FIELD, FLAGS, SUB) \
  ::analytics::SlotDesc { measurement_##M##_##FIELD##_tag, FLAGS, SUB, #FIELD }
// The same for a message of experiments.proto.
#define TF_EXPERIMENT_SLOT(M, FIELD, FLAGS, SUB) \
  ::analytics::SlotDesc { experiments_##M##_##FIELD##_tag, FLAGS, SUB, #FIELD }

// The slot tables, one per message, named after it; TF_DEFINE_MESSAGE makes each
// message's descriptor from its table.
namespace slot_tables {

using namespace slot_types;

// One slot holding any number of MeasurementBundle sub-messages, so batch_slot::kBundles is 0 and
// its field's tag is 1, as the assert below checks.
inline constexpr SlotDesc kMeasurementBatch[] = {
    TF_SLOT(MeasurementBatch, bundles, kRepeatedMessage, &kMeasurementBundleDescriptor),
};

// In slot order, which leaves tag order twice: prev_start_ms and vendor_id come before
// fields of lower tags.
inline constexpr SlotDesc kMeasurementBundle[] = {
    TF_SLOT(MeasurementBundle, protocol_version, kInt32, nullptr),
    TF_SLOT(MeasurementBundle, events, kRepeatedMessage, &kEventDescriptor),
    TF_SLOT(MeasurementBundle, user_attributes, kRepeatedMessage, &kUserAttributeDescriptor),
    TF_SLOT(MeasurementBundle, upload_time_ms, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, start_ms, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, end_ms, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, prev_start_ms, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, prev_end_ms, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, platform, kString, nullptr),
    TF_SLOT(MeasurementBundle, os_version, kString, nullptr),
    TF_SLOT(MeasurementBundle, device_model, kString, nullptr),
    TF_SLOT(MeasurementBundle, language, kString, nullptr),
    TF_SLOT(MeasurementBundle, tz_offset_min, kInt32, nullptr),
    TF_SLOT(MeasurementBundle, install_source, kString, nullptr),
    TF_SLOT(MeasurementBundle, app_id, kString, nullptr),
    TF_SLOT(MeasurementBundle, unused15, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, app_version, kString, nullptr),
    TF_SLOT(MeasurementBundle, library_version, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, upload_library_version, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, ad_id, kString, nullptr),
    TF_SLOT(MeasurementBundle, vendor_id, kString, nullptr),
    TF_SLOT(MeasurementBundle, limited_ad_tracking, kBool, nullptr),
    TF_SLOT(MeasurementBundle, app_instance_id, kString, nullptr),
    TF_SLOT(MeasurementBundle, unused22, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, bundle_index, kInt32, nullptr),
    TF_SLOT(MeasurementBundle, monitoring, kString, nullptr),
    TF_SLOT(MeasurementBundle, zoz_app_id, kString, nullptr),
    TF_SLOT(MeasurementBundle, unused28, kBool, nullptr),
    TF_SLOT(MeasurementBundle, audience_evaluation_results, kRepeatedMessage, &kAudienceLeafFilterResultDescriptor),
    TF_SLOT(MeasurementBundle, installation_id, kString, nullptr),
    TF_SLOT(MeasurementBundle, app_version_major, kInt32, nullptr),
    TF_SLOT(MeasurementBundle, app_version_minor, kInt32, nullptr),
    TF_SLOT(MeasurementBundle, app_version_release, kInt32, nullptr),
    TF_SLOT(MeasurementBundle, unused34, kString, nullptr),
    TF_SLOT(MeasurementBundle, config_version, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, retry_count, kInt32, nullptr),
    TF_SLOT(MeasurementBundle, vedoz_app_id, kString, nullptr),
    TF_SLOT(MeasurementBundle, experiment_ids, kRepeatedUInt32, nullptr),
    TF_SLOT(MeasurementBundle, checksum, kInt64, nullptr),
    TF_SLOT(MeasurementBundle, unused50, kString, nullptr),
    TF_SLOT(MeasurementBundle, consent_signals, kString, nullptr),
    TF_SLOT(MeasurementBundle, tracking_status, kEnum, nullptr),
};

// An event's parameters come first, at slot 0, ahead of its name at slot 1. The parameters are
// EventParam sub-messages, held as the Items of a Repeated.
inline constexpr SlotDesc kEvent[] = {
    TF_SLOT(Event, params, kRepeatedMessage, &kEventParamDescriptor),
    TF_SLOT(Event, name, kString, nullptr),
    TF_SLOT(Event, timestamp_ms, kInt64, nullptr),
    TF_SLOT(Event, prev_timestamp_ms, kInt64, nullptr),
    TF_SLOT(Event, unused5, kInt32, nullptr),
};

// The last slot points back at this message's own descriptor, so parameters nest inside
// parameters. The table allows a chain of any depth, and copying a MessageInfo walks it with one
// copy constructor call per level.
inline constexpr SlotDesc kEventParam[] = {
    TF_SLOT(EventParam, name, kString, nullptr),
    TF_SLOT(EventParam, string_value, kString, nullptr),
    TF_SLOT(EventParam, int_value, kInt64, nullptr),
    TF_SLOT(EventParam, float_value, kFloat, nullptr),
    TF_SLOT(EventParam, double_value, kDouble, nullptr),
    TF_SLOT(EventParam, param_value, kRepeatedMessage, &kEventParamDescriptor),
};

// The same value kinds as EventParam (string, int64, float, double), but with no nested list and a
// set time in slot 0. As a result name is slot 1 here but slot 0 in EventParam, so the two
// messages' named slots cannot be swapped for one another.
inline constexpr SlotDesc kUserAttribute[] = {
    TF_SLOT(UserAttribute, set_timestamp_ms, kInt64, nullptr),
    TF_SLOT(UserAttribute, name, kString, nullptr),
    TF_SLOT(UserAttribute, string_value, kString, nullptr),
    TF_SLOT(UserAttribute, int_value, kInt64, nullptr),
    TF_SLOT(UserAttribute, float_value, kFloat, nullptr),
    TF_SLOT(UserAttribute, double_value, kDouble, nullptr),
};

// Four of its nine slots are repeated sub-message lists: settings (3), event_config (4), audiences
// (5) and dynamic_event_editing (8). The other five are singular.
inline constexpr SlotDesc kMeasurementConfig[] = {
    TF_SLOT(MeasurementConfig, version, kInt64, nullptr),
    TF_SLOT(MeasurementConfig, app_id, kString, nullptr),
    TF_SLOT(MeasurementConfig, unused3, kInt32, nullptr),
    TF_SLOT(MeasurementConfig, settings, kRepeatedMessage, &kSettingDescriptor),
    TF_SLOT(MeasurementConfig, event_config, kRepeatedMessage, &kEventConfigDescriptor),
    TF_SLOT(MeasurementConfig, audiences, kRepeatedMessage, &kAudienceDescriptor),
    TF_SLOT(MeasurementConfig, vedoz_app_id, kString, nullptr),
    TF_SLOT(MeasurementConfig, unused8, kBool, nullptr),
    TF_SLOT(MeasurementConfig, dynamic_event_editing, kRepeatedMessage, &kProgramDescriptor),
};

// A name and a value, both strings. A value holding an empty string still counts as set for
// MessageInfo::has.
inline constexpr SlotDesc kSetting[] = {
    TF_SLOT(Setting, name, kString, nullptr),
    TF_SLOT(Setting, value, kString, nullptr),
};

// The two bool slots are stored as 0 or 1 in the 64-bit cell and sampling_rate is zero-extended,
// so a reader must take the low 32 bits to get a negative rate back.
inline constexpr SlotDesc kEventConfig[] = {
    TF_SLOT(EventConfig, name, kString, nullptr),
    TF_SLOT(EventConfig, blacklisted, kBool, nullptr),
    TF_SLOT(EventConfig, custom_conversion, kBool, nullptr),
    TF_SLOT(EventConfig, sampling_rate, kInt32, nullptr),
};

// A single slot, 0: a repeated list of RuntimeEntity sub-messages.
inline constexpr SlotDesc kProgram[] = {
    TF_SLOT(Program, instructions, kRepeatedMessage, &kRuntimeEntityDescriptor),
};

// As in EventParam, slot 5 refers to this message's own descriptor, so entities nest inside
// entities. Slots 0 to 4 and 6 are singular scalars or strings.
inline constexpr SlotDesc kRuntimeEntity[] = {
    TF_SLOT(RuntimeEntity, f1, kEnum, nullptr),
    TF_SLOT(RuntimeEntity, f2, kString, nullptr),
    TF_SLOT(RuntimeEntity, f3, kBool, nullptr),
    TF_SLOT(RuntimeEntity, f4, kInt64, nullptr),
    TF_SLOT(RuntimeEntity, f5, kDouble, nullptr),
    TF_SLOT(RuntimeEntity, value, kRepeatedMessage, &kRuntimeEntityDescriptor),
    TF_SLOT(RuntimeEntity, f7, kString, nullptr),
};

// Property filters (slot 1) and event filters (slot 2) are separate repeated lists of different
// message types, and each of those types has its own filter_id slot.
inline constexpr SlotDesc kAudience[] = {
    TF_SLOT(Audience, audience_id, kInt32, nullptr),
    TF_SLOT(Audience, property_filters, kRepeatedMessage, &kPropertyFilterDescriptor),
    TF_SLOT(Audience, event_filters, kRepeatedMessage, &kEventFilterDescriptor),
    TF_SLOT(Audience, f4, kBool, nullptr),
    TF_SLOT(Audience, f5, kBool, nullptr),
};

// filters is a repeated list of Filter, while count_filter is one NumberFilter sub-message.
// NumberFilter is therefore reached both directly here and through Filter's number_filter slot.
inline constexpr SlotDesc kEventFilter[] = {
    TF_SLOT(EventFilter, filter_id, kInt32, nullptr),
    TF_SLOT(EventFilter, event_name, kString, nullptr),
    TF_SLOT(EventFilter, filters, kRepeatedMessage, &kFilterDescriptor),
    TF_SLOT(EventFilter, f4, kBool, nullptr),
    TF_SLOT(EventFilter, count_filter, kMessage, &kNumberFilterDescriptor),
    TF_SLOT(EventFilter, dynamic, kBool, nullptr),
    TF_SLOT(EventFilter, sequence, kBool, nullptr),
    TF_SLOT(EventFilter, session_scoped, kBool, nullptr),
};

// Unlike EventFilter, this holds a single Filter, in slot 2, and its dynamic, sequence and
// session_scoped bools sit at slots 3 to 5 rather than 5 to 7.
inline constexpr SlotDesc kPropertyFilter[] = {
    TF_SLOT(PropertyFilter, filter_id, kInt32, nullptr),
    TF_SLOT(PropertyFilter, property_name, kString, nullptr),
    TF_SLOT(PropertyFilter, filter, kMessage, &kFilterDescriptor),
    TF_SLOT(PropertyFilter, dynamic, kBool, nullptr),
    TF_SLOT(PropertyFilter, sequence, kBool, nullptr),
    TF_SLOT(PropertyFilter, session_scoped, kBool, nullptr),
};

// A StringFilter slot and a NumberFilter slot side by side. Nothing in the table makes them
// exclusive, so either, both or neither may be set, and has() tells which.
inline constexpr SlotDesc kFilter[] = {
    TF_SLOT(Filter, string_filter, kMessage, &kStringFilterDescriptor),
    TF_SLOT(Filter, number_filter, kMessage, &kNumberFilterDescriptor),
    TF_SLOT(Filter, negate, kBool, nullptr),
    TF_SLOT(Filter, param_name, kString, nullptr),
};

// expression is one string, and expression_list is a repeated string whose items are each a
// std::string Item.
inline constexpr SlotDesc kStringFilter[] = {
    TF_SLOT(StringFilter, match_type, kEnum, nullptr),
    TF_SLOT(StringFilter, expression, kString, nullptr),
    TF_SLOT(StringFilter, case_sensitive, kBool, nullptr),
    TF_SLOT(StringFilter, expression_list, kRepeatedString, nullptr),
};

// comparison_value, min and max are string slots, not numeric ones, so they hold text rather than
// a 64-bit cell or a double.
inline constexpr SlotDesc kNumberFilter[] = {
    TF_SLOT(NumberFilter, comparison_type, kEnum, nullptr),
    TF_SLOT(NumberFilter, match_as_float, kBool, nullptr),
    TF_SLOT(NumberFilter, comparison_value, kString, nullptr),
    TF_SLOT(NumberFilter, min, kString, nullptr),
    TF_SLOT(NumberFilter, max, kString, nullptr),
};

// current and previous share the ResultData descriptor: two separate sub-messages of the same
// type, in slots 1 and 2.
inline constexpr SlotDesc kAudienceLeafFilterResult[] = {
    TF_SLOT(AudienceLeafFilterResult, audience_id, kInt32, nullptr),
    TF_SLOT(AudienceLeafFilterResult, current, kMessage, &kResultDataDescriptor),
    TF_SLOT(AudienceLeafFilterResult, previous, kMessage, &kResultDataDescriptor),
    TF_SLOT(AudienceLeafFilterResult, new_audience, kBool, nullptr),
};

// status and results are repeated uint64 lists, each item a uint64_t Item. The two timestamp lists
// are repeated sub-messages of two different types.
inline constexpr SlotDesc kResultData[] = {
    TF_SLOT(ResultData, status, kRepeatedUInt64, nullptr),
    TF_SLOT(ResultData, results, kRepeatedUInt64, nullptr),
    TF_SLOT(ResultData, dynamic_filter_timestamps, kRepeatedMessage, &kDynamicFilterResultTimestampDescriptor),
    TF_SLOT(ResultData, sequence_filter_timestamps, kRepeatedMessage, &kSequenceFilterResultTimestampDescriptor),
};

// A filter_id and one int64 timestamp, stored as its bit pattern in the 64-bit cell.
inline constexpr SlotDesc kDynamicFilterResultTimestamp[] = {
    TF_SLOT(DynamicFilterResultTimestamp, filter_id, kInt32, nullptr),
    TF_SLOT(DynamicFilterResultTimestamp, timestamp, kInt64, nullptr),
};

// Unlike the dynamic form, eval_timestamps is a repeated int64 list; a negative value such as -1
// is stored as the item 0xFFFFFFFFFFFFFFFF.
inline constexpr SlotDesc kSequenceFilterResultTimestamp[] = {
    TF_SLOT(SequenceFilterResultTimestamp, filter_id, kInt32, nullptr),
    TF_SLOT(SequenceFilterResultTimestamp, eval_timestamps, kRepeatedInt64, nullptr),
};

// Every message but MeasurementBundle keeps slot = tag - 1.
static_assert(slotsAreTagsMinusOne(kMeasurementBatch));
// For kEvent this proves that params has tag 1 and unused5 tag 5, so event_slot::kUnused5 is 4.
static_assert(slotsAreTagsMinusOne(kEvent));
static_assert(slotsAreTagsMinusOne(kEventParam));
static_assert(slotsAreTagsMinusOne(kUserAttribute));
// kMeasurementConfig has nine entries, so its tags must be 1 through 9 in table order.
static_assert(slotsAreTagsMinusOne(kMeasurementConfig));
static_assert(slotsAreTagsMinusOne(kSetting));
static_assert(slotsAreTagsMinusOne(kEventConfig));
static_assert(slotsAreTagsMinusOne(kProgram));
static_assert(slotsAreTagsMinusOne(kRuntimeEntity));
static_assert(slotsAreTagsMinusOne(kAudience));
static_assert(slotsAreTagsMinusOne(kEventFilter));
static_assert(slotsAreTagsMinusOne(kPropertyFilter));
static_assert(slotsAreTagsMinusOne(kFilter));
static_assert(slotsAreTagsMinusOne(kStringFilter));
static_assert(slotsAreTagsMinusOne(kNumberFilter));
static_assert(slotsAreTagsMinusOne(kAudienceLeafFilterResult));
static_assert(slotsAreTagsMinusOne(kResultData));
static_assert(slotsAreTagsMinusOne(kDynamicFilterResultTimestamp));
// Removing a field from the middle of any of these tables breaks its assert, since every later
// entry moves down one slot while its tag stays the same.
static_assert(slotsAreTagsMinusOne(kSequenceFilterResultTimestamp));

// The experiment messages.

inline constexpr SlotDesc kAppProperty[] = {
    TF_EXPERIMENT_SLOT(AppProperty, platform, kString, nullptr),
    TF_EXPERIMENT_SLOT(AppProperty, os_version, kString, nullptr),
    TF_EXPERIMENT_SLOT(AppProperty, device_model, kString, nullptr),
    TF_EXPERIMENT_SLOT(AppProperty, language, kString, nullptr),
    TF_EXPERIMENT_SLOT(AppProperty, bundle_id, kString, nullptr),
    TF_EXPERIMENT_SLOT(AppProperty, from_app_store, kBool, nullptr),
    TF_EXPERIMENT_SLOT(AppProperty, version, kInt64, nullptr),
};

// custom_properties, the last slot (4), is a repeated list of CustomProperty sub-messages.
inline constexpr SlotDesc kClientProperty[] = {
    TF_EXPERIMENT_SLOT(ClientProperty, name, kString, nullptr),
    TF_EXPERIMENT_SLOT(ClientProperty, diversion_hash, kString, nullptr),
    TF_EXPERIMENT_SLOT(ClientProperty, version, kInt64, nullptr),
    TF_EXPERIMENT_SLOT(ClientProperty, app_id, kString, nullptr),
    TF_EXPERIMENT_SLOT(ClientProperty, custom_properties, kRepeatedMessage, &kCustomPropertyDescriptor),
};

// Two string slots: key at 0 and value at 1.
inline constexpr SlotDesc kCustomProperty[] = {
    TF_EXPERIMENT_SLOT(CustomProperty, key, kString, nullptr),
    TF_EXPERIMENT_SLOT(CustomProperty, value, kString, nullptr),
};

// A single AppProperty in slot 0 and any number of ClientProperty entries in slot 1.
inline constexpr SlotDesc kExperimentRequest[] = {
    TF_EXPERIMENT_SLOT(ExperimentRequest, app_property, kMessage, &kAppPropertyDescriptor),
    TF_EXPERIMENT_SLOT(ExperimentRequest, client_properties, kRepeatedMessage, &kClientPropertyDescriptor),
};

// Snapshot messages can appear in two places: directly in slot 0, or one inside each SdkResponse
// of slot 1, in that message's slot 2.
inline constexpr SlotDesc kExperimentResponse[] = {
    TF_EXPERIMENT_SLOT(ExperimentResponse, snapshots, kRepeatedMessage, &kSnapshotDescriptor),
    TF_EXPERIMENT_SLOT(ExperimentResponse, sdk_responses, kRepeatedMessage, &kSdkResponseDescriptor),
};

// error_code is an enum, held in the 64-bit cell like the other integer kinds.
inline constexpr SlotDesc kSdkResponse[] = {
    TF_EXPERIMENT_SLOT(SdkResponse, sdk_name, kString, nullptr),
    TF_EXPERIMENT_SLOT(SdkResponse, error_code, kEnum, nullptr),
    TF_EXPERIMENT_SLOT(SdkResponse, snapshot, kMessage, &kSnapshotDescriptor),
};

// An SDK name and a repeated list of Experiment sub-messages.
inline constexpr SlotDesc kSnapshot[] = {
    TF_EXPERIMENT_SLOT(Snapshot, sdk_name, kString, nullptr),
    TF_EXPERIMENT_SLOT(Snapshot, experiments, kRepeatedMessage, &kExperimentDescriptor),
};

// An int32 id at slot 0 and a repeated list of Flag sub-messages at slot 1.
inline constexpr SlotDesc kExperiment[] = {
    TF_EXPERIMENT_SLOT(Experiment, experiment_id, kInt32, nullptr),
    TF_EXPERIMENT_SLOT(Experiment, flags, kRepeatedMessage, &kFlagDescriptor),
};

// Four value slots of different kinds beside the name. Nothing in the table limits a flag to just
// one of them.
inline constexpr SlotDesc kFlag[] = {
    TF_EXPERIMENT_SLOT(Flag, name, kString, nullptr),
    TF_EXPERIMENT_SLOT(Flag, int_value, kInt64, nullptr),
    TF_EXPERIMENT_SLOT(Flag, string_value, kString, nullptr),
    TF_EXPERIMENT_SLOT(Flag, double_value, kDouble, nullptr),
    TF_EXPERIMENT_SLOT(Flag, bool_value, kBool, nullptr),
};

// The experiment tables keep the same slot = tag - 1 rule, checked against the tags generated from
// experiments.proto.
static_assert(slotsAreTagsMinusOne(kAppProperty));
static_assert(slotsAreTagsMinusOne(kClientProperty));
static_assert(slotsAreTagsMinusOne(kCustomProperty));
static_assert(slotsAreTagsMinusOne(kExperimentRequest));
static_assert(slotsAreTagsMinusOne(kExperimentResponse));
static_assert(slotsAreTagsMinusOne(kSdkResponse));
static_assert(slotsAreTagsMinusOne(kSnapshot));
static_assert(slotsAreTagsMinusOne(kExperiment));
static_assert(slotsAreTagsMinusOne(kFlag));

}  // namespace slot_tables

#undef TF_SLOT
#undef TF_EXPERIMENT_SLOT

// The slot of field FIELD of message M: where M's slot table holds the field's tag.
#define TF_SLOT_OF(M, FIELD) ::analytics::slotNamed(::analytics::slot_tables::k##M, measurement_##M##_##FIELD##_tag)
// Pair it only with tables built by TF_EXPERIMENT_SLOT: it looks up the experiments_ tag constant,
// just as TF_SLOT_OF looks up the measurement_ one.
#define TF_EXPERIMENT_SLOT_OF(M, FIELD) \
  ::analytics::slotNamed(::analytics::slot_tables::k##M, experiments_##M##_##FIELD##_tag)

// The named slots, one namespace per message. Times are int64 milliseconds unless said
// otherwise.

namespace batch_slot {
// Slot 0, the table's only entry.
inline constexpr int32_t kBundles = TF_SLOT_OF(MeasurementBatch, bundles);
}  // namespace batch_slot

namespace bundle_slot {
// Slot 0. Bundle slot numbers are the table's indices, running 0 to 41 over its 42 entries, and do
// not follow the tags.
inline constexpr int32_t kProtocolVersion = TF_SLOT_OF(MeasurementBundle, protocol_version);  // always 1
inline constexpr int32_t kEvents = TF_SLOT_OF(MeasurementBundle, events);
inline constexpr int32_t kUserAttributes = TF_SLOT_OF(MeasurementBundle, user_attributes);
// Slot 3.
inline constexpr int32_t kUploadTime = TF_SLOT_OF(MeasurementBundle, upload_time_ms);
inline constexpr int32_t kStartTime = TF_SLOT_OF(MeasurementBundle, start_ms);
inline constexpr int32_t kEndTime = TF_SLOT_OF(MeasurementBundle, end_ms);
// Slot 6. This is the number clearSlot's error line prints for this field, not its tag.
inline constexpr int32_t kPreviousStartTime = TF_SLOT_OF(MeasurementBundle, prev_start_ms);
inline constexpr int32_t kPreviousEndTime = TF_SLOT_OF(MeasurementBundle, prev_end_ms);
inline constexpr int32_t kPlatform = TF_SLOT_OF(MeasurementBundle, platform);
inline constexpr int32_t kOSVersion = TF_SLOT_OF(MeasurementBundle, os_version);
inline constexpr int32_t kDeviceModel = TF_SLOT_OF(MeasurementBundle, device_model);
inline constexpr int32_t kLanguage = TF_SLOT_OF(MeasurementBundle, language);
// Slot 12. The value is stored zero-extended, so an offset of -60 sits in the cell as 0xFFFFFFC4
// and reads back as -60 from the low 32 bits.
inline constexpr int32_t kTimeZoneOffset = TF_SLOT_OF(MeasurementBundle, tz_offset_min);  // minutes
inline constexpr int32_t kInstallSource = TF_SLOT_OF(MeasurementBundle, install_source);
inline constexpr int32_t kAppID = TF_SLOT_OF(MeasurementBundle, app_id);
inline constexpr int32_t kUnused15 = TF_SLOT_OF(MeasurementBundle, unused15);
inline constexpr int32_t kAppVersion = TF_SLOT_OF(MeasurementBundle, app_version);
inline constexpr int32_t kLibraryVersion = TF_SLOT_OF(MeasurementBundle, library_version);
inline constexpr int32_t kUploadLibraryVersion = TF_SLOT_OF(MeasurementBundle, upload_library_version);
inline constexpr int32_t kAdvertisingID = TF_SLOT_OF(MeasurementBundle, ad_id);
// Slot 20.
inline constexpr int32_t kVendorID = TF_SLOT_OF(MeasurementBundle, vendor_id);
// Slot 21: a bool kept as 0 or 1 in the 64-bit cell and read back from its low byte.
inline constexpr int32_t kLimitedAdTracking = TF_SLOT_OF(MeasurementBundle, limited_ad_tracking);
inline constexpr int32_t kAppInstanceID = TF_SLOT_OF(MeasurementBundle, app_instance_id);
inline constexpr int32_t kUnused22 = TF_SLOT_OF(MeasurementBundle, unused22);
inline constexpr int32_t kBundleIndex = TF_SLOT_OF(MeasurementBundle, bundle_index);
inline constexpr int32_t kMonitoring = TF_SLOT_OF(MeasurementBundle, monitoring);
inline constexpr int32_t kZozAppID = TF_SLOT_OF(MeasurementBundle, zoz_app_id);
inline constexpr int32_t kUnused28 = TF_SLOT_OF(MeasurementBundle, unused28);
// Slot 28, a repeated list of AudienceLeafFilterResult sub-messages.
inline constexpr int32_t kAudienceResults = TF_SLOT_OF(MeasurementBundle, audience_evaluation_results);
inline constexpr int32_t kInstallationID = TF_SLOT_OF(MeasurementBundle, installation_id);
inline constexpr int32_t kAppVersionMajor = TF_SLOT_OF(MeasurementBundle, app_version_major);
inline constexpr int32_t kAppVersionMinor = TF_SLOT_OF(MeasurementBundle, app_version_minor);
inline constexpr int32_t kAppVersionRelease = TF_SLOT_OF(MeasurementBundle, app_version_release);
inline constexpr int32_t kUnused34 = TF_SLOT_OF(MeasurementBundle, unused34);
inline constexpr int32_t kConfigVersion = TF_SLOT_OF(MeasurementBundle, config_version);
inline constexpr int32_t kRetryCount = TF_SLOT_OF(MeasurementBundle, retry_count);
inline constexpr int32_t kVedozAppID = TF_SLOT_OF(MeasurementBundle, vedoz_app_id);
// Slot 37, repeated uint32. Each item is a uint64_t Item holding the value zero-extended, so
// 4294967295 is stored as 0x00000000FFFFFFFF.
inline constexpr int32_t kExperimentIDs = TF_SLOT_OF(MeasurementBundle, experiment_ids);
inline constexpr int32_t kChecksum = TF_SLOT_OF(MeasurementBundle, checksum);
inline constexpr int32_t kUnused50 = TF_SLOT_OF(MeasurementBundle, unused50);
inline constexpr int32_t kConsentSignals = TF_SLOT_OF(MeasurementBundle, consent_signals);
// Slot 41, the last. Clearing slot 42 of a bundle prints the Unknown field line and answers false.
inline constexpr int32_t kTrackingStatus = TF_SLOT_OF(MeasurementBundle, tracking_status);  // enum
}  // namespace bundle_slot

namespace event_slot {
// Slot 0.
inline constexpr int32_t kParams = TF_SLOT_OF(Event, params);
// Slot 1; its tag is 2.
inline constexpr int32_t kName = TF_SLOT_OF(Event, name);
// Slot 2.
inline constexpr int32_t kTimestamp = TF_SLOT_OF(Event, timestamp_ms);
inline constexpr int32_t kPreviousTimestamp = TF_SLOT_OF(Event, prev_timestamp_ms);
inline constexpr int32_t kUnused5 = TF_SLOT_OF(Event, unused5);
}  // namespace event_slot

// A parameter holds one value: a string, an int64, a double (its float slot is never
// written), or a list of nested parameters.
namespace event_param_slot {
inline constexpr int32_t kName = TF_SLOT_OF(EventParam, name);
inline constexpr int32_t kStringValue = TF_SLOT_OF(EventParam, string_value);
inline constexpr int32_t kIntValue = TF_SLOT_OF(EventParam, int_value);
// Slot 3. If it is never written it stays unset, and has() answers false for it.
inline constexpr int32_t kFloatValue = TF_SLOT_OF(EventParam, float_value);
inline constexpr int32_t kDoubleValue = TF_SLOT_OF(EventParam, double_value);
// Slot 5, whose items are EventParam messages again.
inline constexpr int32_t kNestedParams = TF_SLOT_OF(EventParam, param_value);
}  // namespace event_param_slot

namespace user_attribute_slot {
// Slot 0 in this message, while kName is slot 1.
inline constexpr int32_t kSetTimestamp = TF_SLOT_OF(UserAttribute, set_timestamp_ms);
inline constexpr int32_t kName = TF_SLOT_OF(UserAttribute, name);
inline constexpr int32_t kStringValue = TF_SLOT_OF(UserAttribute, string_value);
inline constexpr int32_t kIntValue = TF_SLOT_OF(UserAttribute, int_value);
// Slot 4, a float Item, unlike the int64 and double slots beside it.
inline constexpr int32_t kFloatValue = TF_SLOT_OF(UserAttribute, float_value);
inline constexpr int32_t kDoubleValue = TF_SLOT_OF(UserAttribute, double_value);
}  // namespace user_attribute_slot

namespace config_slot {
inline constexpr int32_t kVersion = TF_SLOT_OF(MeasurementConfig, version);
inline constexpr int32_t kAppID = TF_SLOT_OF(MeasurementConfig, app_id);
inline constexpr int32_t kUnused3 = TF_SLOT_OF(MeasurementConfig, unused3);
inline constexpr int32_t kSettings = TF_SLOT_OF(MeasurementConfig, settings);
inline constexpr int32_t kEventConfigs = TF_SLOT_OF(MeasurementConfig, event_config);
inline constexpr int32_t kAudiences = TF_SLOT_OF(MeasurementConfig, audiences);
inline constexpr int32_t kVedozAppID = TF_SLOT_OF(MeasurementConfig, vedoz_app_id);
inline constexpr int32_t kUnused8 = TF_SLOT_OF(MeasurementConfig, unused8);
// Slot 8: a repeated Program list, and each Program is itself a repeated list of RuntimeEntity.
inline constexpr int32_t kDynamicEventEditing = TF_SLOT_OF(MeasurementConfig, dynamic_event_editing);
}  // namespace config_slot

namespace setting_slot {
inline constexpr int32_t kName = TF_SLOT_OF(Setting, name);
inline constexpr int32_t kValue = TF_SLOT_OF(Setting, value);
}  // namespace setting_slot

namespace event_config_slot {
inline constexpr int32_t kName = TF_SLOT_OF(EventConfig, name);
inline constexpr int32_t kBlacklisted = TF_SLOT_OF(EventConfig, blacklisted);
inline constexpr int32_t kCustomConversion = TF_SLOT_OF(EventConfig, custom_conversion);
// Slot 3, an int32 zero-extended into the cell.
inline constexpr int32_t kSamplingRate = TF_SLOT_OF(EventConfig, sampling_rate);
}  // namespace event_config_slot

namespace program_slot {
// Slot 0.
inline constexpr int32_t kInstructions = TF_SLOT_OF(Program, instructions);
}  // namespace program_slot

namespace runtime_entity_slot {
inline constexpr int32_t kF1 = TF_SLOT_OF(RuntimeEntity, f1);  // enum
inline constexpr int32_t kF2 = TF_SLOT_OF(RuntimeEntity, f2);
inline constexpr int32_t kF3 = TF_SLOT_OF(RuntimeEntity, f3);
inline constexpr int32_t kF4 = TF_SLOT_OF(RuntimeEntity, f4);
inline constexpr int32_t kF5 = TF_SLOT_OF(RuntimeEntity, f5);
// Slot 5.
inline constexpr int32_t kValue = TF_SLOT_OF(RuntimeEntity, value);  // nested RuntimeEntities
inline constexpr int32_t kF7 = TF_SLOT_OF(RuntimeEntity, f7);
}  // namespace runtime_entity_slot

namespace audience_slot {
inline constexpr int32_t kAudienceID = TF_SLOT_OF(Audience, audience_id);
// Slot 1, a repeated PropertyFilter list.
inline constexpr int32_t kPropertyFilters = TF_SLOT_OF(Audience, property_filters);
inline constexpr int32_t kEventFilters = TF_SLOT_OF(Audience, event_filters);
inline constexpr int32_t kF4 = TF_SLOT_OF(Audience, f4);
inline constexpr int32_t kF5 = TF_SLOT_OF(Audience, f5);
}  // namespace audience_slot

namespace event_filter_slot {
inline constexpr int32_t kFilterID = TF_SLOT_OF(EventFilter, filter_id);
inline constexpr int32_t kEventName = TF_SLOT_OF(EventFilter, event_name);
inline constexpr int32_t kFilters = TF_SLOT_OF(EventFilter, filters);
inline constexpr int32_t kF4 = TF_SLOT_OF(EventFilter, f4);
// Slot 4, a single NumberFilter sub-message; unset until it is written.
inline constexpr int32_t kCountFilter = TF_SLOT_OF(EventFilter, count_filter);
inline constexpr int32_t kDynamic = TF_SLOT_OF(EventFilter, dynamic);
inline constexpr int32_t kSequence = TF_SLOT_OF(EventFilter, sequence);
inline constexpr int32_t kSessionScoped = TF_SLOT_OF(EventFilter, session_scoped);
}  // namespace event_filter_slot

namespace property_filter_slot {
inline constexpr int32_t kFilterID = TF_SLOT_OF(PropertyFilter, filter_id);
inline constexpr int32_t kPropertyName = TF_SLOT_OF(PropertyFilter, property_name);
// Slot 2, a single Filter.
inline constexpr int32_t kFilter = TF_SLOT_OF(PropertyFilter, filter);
inline constexpr int32_t kDynamic = TF_SLOT_OF(PropertyFilter, dynamic);
inline constexpr int32_t kSequence = TF_SLOT_OF(PropertyFilter, sequence);
inline constexpr int32_t kSessionScoped = TF_SLOT_OF(PropertyFilter, session_scoped);
}  // namespace property_filter_slot

namespace filter_slot {
// Slot 0, with kNumberFilter at 1; the two are independent slots.
inline constexpr int32_t kStringFilter = TF_SLOT_OF(Filter, string_filter);
inline constexpr int32_t kNumberFilter = TF_SLOT_OF(Filter, number_filter);
inline constexpr int32_t kNegate = TF_SLOT_OF(Filter, negate);
inline constexpr int32_t kParamName = TF_SLOT_OF(Filter, param_name);
}  // namespace filter_slot

namespace string_filter_slot {
inline constexpr int32_t kMatchType = TF_SLOT_OF(StringFilter, match_type);  // StringFilterMatchType
inline constexpr int32_t kExpression = TF_SLOT_OF(StringFilter, expression);
inline constexpr int32_t kCaseSensitive = TF_SLOT_OF(StringFilter, case_sensitive);
// Slot 3, repeated string.
inline constexpr int32_t kExpressionList = TF_SLOT_OF(StringFilter, expression_list);
}  // namespace string_filter_slot

namespace number_filter_slot {
inline constexpr int32_t kComparisonType = TF_SLOT_OF(NumberFilter, comparison_type);  // NumberFilterComparisonType
inline constexpr int32_t kMatchAsFloat = TF_SLOT_OF(NumberFilter, match_as_float);
// Slot 2, a string slot, as are kMin (3) and kMax (4).
inline constexpr int32_t kComparisonValue = TF_SLOT_OF(NumberFilter, comparison_value);
inline constexpr int32_t kMin = TF_SLOT_OF(NumberFilter, min);
inline constexpr int32_t kMax = TF_SLOT_OF(NumberFilter, max);
}  // namespace number_filter_slot

namespace audience_leaf_filter_result_slot {
inline constexpr int32_t kAudienceID = TF_SLOT_OF(AudienceLeafFilterResult, audience_id);
// Slot 1, with kPrevious at 2; both are ResultData.
inline constexpr int32_t kCurrent = TF_SLOT_OF(AudienceLeafFilterResult, current);
inline constexpr int32_t kPrevious = TF_SLOT_OF(AudienceLeafFilterResult, previous);
inline constexpr int32_t kNewAudience = TF_SLOT_OF(AudienceLeafFilterResult, new_audience);
}  // namespace audience_leaf_filter_result_slot

namespace result_data_slot {
inline constexpr int32_t kStatus = TF_SLOT_OF(ResultData, status);
inline constexpr int32_t kResults = TF_SLOT_OF(ResultData, results);
// Slot 2, with the sequence list at 3.
inline constexpr int32_t kDynamicFilterTimestamps = TF_SLOT_OF(ResultData, dynamic_filter_timestamps);
inline constexpr int32_t kSequenceFilterTimestamps = TF_SLOT_OF(ResultData, sequence_filter_timestamps);
}  // namespace result_data_slot

namespace dynamic_filter_result_timestamp_slot {
inline constexpr int32_t kFilterID = TF_SLOT_OF(DynamicFilterResultTimestamp, filter_id);
// Slot 1, a single int64 kept as its bit pattern.
inline constexpr int32_t kTimestamp = TF_SLOT_OF(DynamicFilterResultTimestamp, timestamp);
}  // namespace dynamic_filter_result_timestamp_slot

namespace sequence_filter_result_timestamp_slot {
inline constexpr int32_t kFilterID = TF_SLOT_OF(SequenceFilterResultTimestamp, filter_id);
// Slot 1, repeated int64.
inline constexpr int32_t kEvalTimestamps = TF_SLOT_OF(SequenceFilterResultTimestamp, eval_timestamps);
}  // namespace sequence_filter_result_timestamp_slot

// The experiment messages.

namespace app_property_slot {
inline constexpr int32_t kPlatform = TF_EXPERIMENT_SLOT_OF(AppProperty, platform);  // "ios"
inline constexpr int32_t kOSVersion = TF_EXPERIMENT_SLOT_OF(AppProperty, os_version);
inline constexpr int32_t kDeviceModel = TF_EXPERIMENT_SLOT_OF(AppProperty, device_model);
inline constexpr int32_t kLanguage = TF_EXPERIMENT_SLOT_OF(AppProperty, language);  // lower case
inline constexpr int32_t kBundleID = TF_EXPERIMENT_SLOT_OF(AppProperty, bundle_id);
inline constexpr int32_t kFromAppStore = TF_EXPERIMENT_SLOT_OF(AppProperty, from_app_store);
// Slot 6.
inline constexpr int32_t kVersion = TF_EXPERIMENT_SLOT_OF(AppProperty, version);  // the experiments version
}  // namespace app_property_slot

namespace client_property_slot {
inline constexpr int32_t kName = TF_EXPERIMENT_SLOT_OF(ClientProperty, name);
inline constexpr int32_t kDiversionHash = TF_EXPERIMENT_SLOT_OF(ClientProperty, diversion_hash);
inline constexpr int32_t kVersion = TF_EXPERIMENT_SLOT_OF(ClientProperty, version);
inline constexpr int32_t kAppID = TF_EXPERIMENT_SLOT_OF(ClientProperty, app_id);
// Slot 4.
inline constexpr int32_t kCustomProperties = TF_EXPERIMENT_SLOT_OF(ClientProperty, custom_properties);
}  // namespace client_property_slot

namespace custom_property_slot {
inline constexpr int32_t kKey = TF_EXPERIMENT_SLOT_OF(CustomProperty, key);
inline constexpr int32_t kValue = TF_EXPERIMENT_SLOT_OF(CustomProperty, value);
}  // namespace custom_property_slot

namespace experiment_request_slot {
inline constexpr int32_t kAppProperty = TF_EXPERIMENT_SLOT_OF(ExperimentRequest, app_property);
// Slot 1, with the single AppProperty at 0.
inline constexpr int32_t kClientProperties = TF_EXPERIMENT_SLOT_OF(ExperimentRequest, client_properties);
}  // namespace experiment_request_slot

namespace experiment_response_slot {
inline constexpr int32_t kSnapshots = TF_EXPERIMENT_SLOT_OF(ExperimentResponse, snapshots);
// Slot 1, with the direct snapshot list at 0.
inline constexpr int32_t kSdkResponses = TF_EXPERIMENT_SLOT_OF(ExperimentResponse, sdk_responses);
}  // namespace experiment_response_slot

namespace sdk_response_slot {
inline constexpr int32_t kSDKName = TF_EXPERIMENT_SLOT_OF(SdkResponse, sdk_name);
inline constexpr int32_t kErrorCode = TF_EXPERIMENT_SLOT_OF(SdkResponse, error_code);  // enum, 0 = none
// Slot 2: a single Snapshot, the same message type as the items of
// experiment_response_slot::kSnapshots.
inline constexpr int32_t kSnapshot = TF_EXPERIMENT_SLOT_OF(SdkResponse, snapshot);
}  // namespace sdk_response_slot

namespace snapshot_slot {
inline constexpr int32_t kSDKName = TF_EXPERIMENT_SLOT_OF(Snapshot, sdk_name);
inline constexpr int32_t kExperiments = TF_EXPERIMENT_SLOT_OF(Snapshot, experiments);
}  // namespace snapshot_slot

namespace experiment_slot {
// Slot 0; an int32 held in the 64-bit cell.
inline constexpr int32_t kExperimentID = TF_EXPERIMENT_SLOT_OF(Experiment, experiment_id);  // 0 = launched
// Slot 1.
inline constexpr int32_t kFlags = TF_EXPERIMENT_SLOT_OF(Experiment, flags);
}  // namespace experiment_slot

namespace flag_slot {
inline constexpr int32_t kName = TF_EXPERIMENT_SLOT_OF(Flag, name);
inline constexpr int32_t kIntValue = TF_EXPERIMENT_SLOT_OF(Flag, int_value);
inline constexpr int32_t kStringValue = TF_EXPERIMENT_SLOT_OF(Flag, string_value);
inline constexpr int32_t kDoubleValue = TF_EXPERIMENT_SLOT_OF(Flag, double_value);
// Slot 4; 0 or 1 in the cell, read from its low byte.
inline constexpr int32_t kBoolValue = TF_EXPERIMENT_SLOT_OF(Flag, bool_value);
}  // namespace flag_slot

#undef TF_SLOT_OF
#undef TF_EXPERIMENT_SLOT_OF

}  // namespace analytics
