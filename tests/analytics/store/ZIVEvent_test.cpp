/*
 * Checks ZIVEvent and ZIVUserAttribute. It covers which origins and names creation accepts, how
 * the conversion, realtime and debug flags are stored as parameters, and the order in which screen
 * parameters are refused. It also covers how applied defaults and copies share parameter sets, and
 * the round trip through a ZIVPBEvent message built with the Nano slot accessors. initWithOrigin
 * returns null when a rule fails; initWithEventProto needs an "_o" string parameter to restore the
 * origin. Timestamps are seconds in the object and milliseconds in the message.
 */
#include "analytics/store/ZIVEvent.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/store/ZIVUserAttribute.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::D;
using testing::I;
using testing::repeated;
using testing::S;
using testing::StoreTest;
using testing::VI;
using testing::VS;

using ZIVEventTest = StoreTest;

// Test events get timestamp 100 and previous timestamp 50; the result is null when creation is
// refused.
std::shared_ptr<ZIVEvent> make(std::string_view origin, std::string_view name, ZIVObjectParameters parameters = {},
                               bool isPublic = false) {
  return ZIVEvent::initWithOrigin(origin, isPublic, name, 100, 50, parameters);
}

// A null name leaves the name field unset, giving a parameter without a name.
std::unique_ptr<ZIVPBEventParam> paramMessage(std::optional<std::string> name) {
  auto param = ZIVPBEventParam::create();
  if (name) NanoSetString(param.get(), event_param_slot::kName, *name);
  return param;
}

// Wraps the params in a minimal "_e" event at 5000 ms so initWithEventProto can be fed hand-built
// messages; each param is moved into the array as a NanoMessageBase.
std::unique_ptr<ZIVPBEvent> eventMessage(std::vector<std::unique_ptr<ZIVPBEventParam>> params) {
  auto event = ZIVPBEvent::create();
  NanoSetString(event.get(), event_slot::kName, "_e");
  NanoSetInt64(event.get(), event_slot::kTimestamp, 5000);
  std::vector<ArrayItem> items;
  for (auto& param : params) items.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(param)));
  NanoSetArray(event.get(), event_slot::kParams, items);
  return event;
}

TEST_F(ZIVEventTest, OriginAndNameRules) {
  EXPECT_TRUE(make("app", "_e"));
  EXPECT_TRUE(make("app+gtm", "_e"));
  EXPECT_FALSE(make("", "_e"));
  EXPECT_FALSE(make("a-b", "_e"));           // no suffix, and not an internal name either
  EXPECT_FALSE(make("a-b+gtm", "_e"));       // suffix, but the part before it is bad
  // 33 characters are too many for an origin.
  EXPECT_FALSE(make(repeated("o", 33), "_e"));
  EXPECT_FALSE(make("app", "_e", {}, true));  // a public event needs a public name
  EXPECT_TRUE(make("app", "screen_view", {}, true));
  // app_remove is refused as a public name even though it has no leading underscore.
  EXPECT_FALSE(make("app", "app_remove", {}, true));
  EXPECT_FALSE(make("app", "a-b"));

  auto forwarded = make("app+gtm", "_e");
  EXPECT_EQ(forwarded->origin(), "app+gtm");
  // The origin is also stored as the "_o" parameter, suffix included.
  EXPECT_EQ(text(*forwarded->parameters(), "_o"), "app+gtm");
  auto replaced = make("app", "_e", {{"_o", S("other")}});
  // A caller-supplied "_o" is overwritten by the event's real origin.
  EXPECT_EQ(text(*replaced->parameters(), "_o"), "app");
}

TEST_F(ZIVEventTest, PreviousTimestampAfterTimestampLogsAndGoesOn) {
  // A previous timestamp of 20 after a timestamp of 10 does not stop creation; it only logs at
  // level 5.
  auto event = ZIVEvent::initWithOrigin("app", false, "_e", 10, 20, ZIVObjectParameters{});
  ASSERT_TRUE(event);
  ASSERT_TRUE(entry(kZIVEventCreatedPreviousTimestamp));
  EXPECT_EQ(entry(kZIVEventCreatedPreviousTimestamp)->level, 5);
}

TEST_F(ZIVEventTest, ConversionFlagAndItsError) {
  auto event = make("app", "purchase", {{"_c", I(1)}, {"value", D(3)}, {"currency", S("EUR")}});
  EXPECT_TRUE(event->isConversion());
  // Clearing the flag of an event with "_c" adds error 10; setting it again removes that error.
  event->setConversion(false);
  EXPECT_FALSE(event->isConversion());
  EXPECT_EQ(text(*event->parameters(), "_err"), "10");
  event->setConversion(true);
  EXPECT_TRUE(event->isConversion());
  EXPECT_EQ(text(*event->parameters(), "_err"), "(none)");

  auto other = make("app", "purchase", {{"_c", I(1)}, {"_err", I(4)}});
  other->setConversion(false);
  EXPECT_EQ(text(*other->parameters(), "_err"), "4");  // never over another error
  other->setConversion(true);
  // Setting the flag keeps the earlier 4 as well.
  EXPECT_EQ(text(*other->parameters(), "_err"), "4");

  auto plain = make("app", "_e");
  plain->setConversion(false);  // no "_c": nothing happens
  EXPECT_EQ(text(*plain->parameters(), "_err"), "(none)");

  // A conversion whose "value" lacks a currency loses "_c" at creation.
  auto invalid = make("app", "purchase", {{"_c", I(1)}, {"value", D(3)}});
  EXPECT_FALSE(invalid->isConversion());
  // Creation ran the currency check, which removed "value" and recorded error 19.
  EXPECT_EQ(text(*invalid->parameters(), "value"), "(none)");
  EXPECT_EQ(text(*invalid->parameters(), "_err"), "19");
  invalid->setConversion(true);  // the check passes now ("value" is gone)
  EXPECT_TRUE(invalid->isConversion());
}

TEST_F(ZIVEventTest, FlagsAndTheirTypes) {
  // A string "_r" is not taken as realtime and logs at level 2.
  auto event = make("app", "_e", {{"_r", S("yes")}});
  EXPECT_FALSE(event->isRealtime());
  ASSERT_TRUE(entry(kZIVRealtimeParameterMustInt64));
  EXPECT_EQ(entry(kZIVRealtimeParameterMustInt64)->level, 2);
  event->setRealtime(true);
  EXPECT_TRUE(event->isRealtime());
  // Clearing removes "_r" entirely instead of storing 0.
  event->setRealtime(false);
  EXPECT_EQ(text(*event->parameters(), "_r"), "(none)");
  event->setDebug(true);
  EXPECT_TRUE(event->isDebug());
  event->setDebug(false);
  EXPECT_FALSE(event->isDebug());
  // Parameter validation is on for "_ai" and "ad_impression" but not for "_e".
  EXPECT_TRUE(make("app", "_ai")->shouldValidateParams());
  EXPECT_TRUE(make("app", "ad_impression")->shouldValidateParams());
  EXPECT_FALSE(make("app", "_e")->shouldValidateParams());
}

TEST_F(ZIVEventTest, ScreenParametersRefusalOrder) {
  struct Row {
    std::string label;
    ZIVObjectParameters existing;
    ZIVObjectParameters screen;
    bool accepted;
    int64_t logCode;
  };
  // Rows follow the order of the checks. A row is refused if nothing is offered, if the event
  // already has "_sn" or "_si", or if "_si" is missing. The later refusals are "_sc" not a string,
  // "_sc" of 101 characters (logged), "_si" a string, and an empty "_sn" (logged). A real-number
  // "_si" passes.
  const std::vector<Row> rows = {
      {"empty", {}, {}, false, 0},
      {"event has _sn", {{"_sn", S("A")}}, {{"_si", I(1)}}, false, 0},
      {"event has _si", {{"_si", I(2)}}, {{"_si", I(1)}}, false, 0},
      {"no _si", {}, {{"_sn", S("A")}}, false, 0},
      {"_sc not a string", {}, {{"_si", I(1)}, {"_sc", I(3)}}, false, 0},
      {"_sc too long", {}, {{"_si", I(1)}, {"_sc", S(repeated("c", 101))}, {"_sn", S("")}}, false, kZIVEventScreenClassInvalid.code},
      {"_si a string", {}, {{"_si", S("1")}, {"_sn", S("")}}, false, 0},
      {"_si a string value", {}, {{"_si", VS("1")}}, false, 0},
      {"_sn empty", {}, {{"_si", I(1)}, {"_sn", S("")}}, false, kZIVEventScreenNameInvalid.code},
      {"accepted", {}, {{"_si", I(7)}, {"_sn", VS("Home")}, {"_sc", S("HomeController")}}, true, 0},
      {"accepted with a real id", {}, {{"_si", D(7.5)}}, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Clearing the monitor keeps each row's log checks to that row's own call.
    monitor_->clear();
    auto event = make("app", "_e", row.existing);
    auto before = event->parameters();
    EXPECT_EQ(event->addScreenParameters(row.screen), row.accepted);
    if (!row.accepted) {
      // A refusal leaves the very same parameter pointer, so nothing was copied or changed.
      EXPECT_EQ(event->parameters(), before);
    }
    // Only the two logged rows may produce these entries; every other row expects neither.
    EXPECT_EQ(logged(kZIVEventScreenClassInvalid), row.logCode == kZIVEventScreenClassInvalid.code);
    EXPECT_EQ(logged(kZIVEventScreenNameInvalid), row.logCode == kZIVEventScreenNameInvalid.code);
  }
  auto event = make("app", "_e");
  ASSERT_TRUE(event->addScreenParameters({{"_si", I(7)}, {"_sn", VS("Home")}, {"_sc", S("HomeController")}}));
  EXPECT_EQ(text(*event->parameters(), "_si"), "7");
  EXPECT_EQ(text(*event->parameters(), "_sn"), "Home");
  EXPECT_EQ(text(*event->parameters(), "_sc"), "HomeController");
}

TEST_F(ZIVEventTest, AppliedParametersYieldToTheEventsOwn) {
  auto event = make("app", "level_up", {{"level", I(3)}}, true);
  // The event's own "level" 3 beats the applied 9, while "mode" is new and gets added.
  event->applyParameters({{"level", I(9)}, {"mode", S("hard")}, {"ga_x", I(1)}});
  EXPECT_EQ(text(*event->parameters(), "level"), "3");
  EXPECT_EQ(text(*event->parameters(), "mode"), "hard");
  EXPECT_EQ(text(*event->parameters(), "_err"), "14");  // the default set's own error comes along
  auto before = event->parameters();
  // Applying an empty set keeps the same parameter pointer.
  event->applyParameters({});
  EXPECT_EQ(event->parameters(), before);
}

TEST_F(ZIVEventTest, CopiesAreNewBaseEventsThatShareACleanParameterSet) {
  // The copy of a VURUEvent is a plain ZIVEvent, as the typeid check shows.
  auto original = VURUEvent::initWithOrigin("app", true, "level_up", 100, 0, {{"level", I(3)}});
  ASSERT_TRUE(original);
  // Only the previous timestamp changes, to 40.
  auto copy = original->copyWithPreviousTimestamp(40);
  ASSERT_TRUE(copy);
  EXPECT_EQ(typeid(*copy), typeid(ZIVEvent));
  EXPECT_EQ(copy->previousTimestamp(), 40);
  EXPECT_EQ(copy->parameters(), original->parameters());  // no map copied
  auto internal = make("app", "_e")->copy();  // the copy passes the internal rules only
  EXPECT_TRUE(internal);
  // copyWithParameters replaces the set but still writes "_o" from the original origin.
  auto replaced = original->copyWithParameters(ZIVObjectParameters{{"x", I(1)}});
  EXPECT_EQ(text(*replaced->parameters(), "x"), "1");
  EXPECT_EQ(text(*replaced->parameters(), "_o"), "app");
}

TEST_F(ZIVEventTest, MessageRoundTrip) {
  // 1.0009 s becomes 1000 ms in the message, so the fraction of a millisecond is cut off rather
  // than rounded; a previous timestamp of 0 leaves that field unset.
  auto event = ZIVEvent::initWithOrigin("app", false, "_e", 1.0009, 0, {{"s", S("x")}, {"i", I(-4)}, {"d", D(2.5)}});
  auto message = event->protoEvent();
  EXPECT_EQ(NanoGetInt64(message.get(), event_slot::kTimestamp), 1000);
  EXPECT_FALSE(NanoHasField(message.get(), event_slot::kPreviousTimestamp));
  auto withPrevious = ZIVEvent::initWithOrigin("app", false, "_e", 2, 0.5, ZIVObjectParameters{});
  // 0.5 s is written as 500 ms.
  EXPECT_EQ(NanoGetInt64(withPrevious->protoEvent().get(), event_slot::kPreviousTimestamp), 500);

  auto back = ZIVEvent::initWithEventProto(*message);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name(), "_e");
  EXPECT_EQ(back->origin(), "app");
  // Reading back yields 1.0 s, so the lost fraction stays lost.
  EXPECT_EQ(back->timestamp(), 1.0);
  EXPECT_TRUE(parametersEqual(*back->parameters(), *event->parameters()));
  // Integer and real parameters keep their kinds through the message.
  EXPECT_TRUE((*back->parameters()).at("i")->isInt64());
  EXPECT_TRUE((*back->parameters()).at("d")->isDouble());
}

TEST_F(ZIVEventTest, ItemsBecomeNamelessNestedParametersAndAreDroppedOnReadingBack) {
  // Each item dictionary becomes one nameless nested param whose own nested params are the item's
  // fields, two for the first item here.
  PlistValue::Array items{PlistValue(PlistValue::Dictionary{{"item_id", PlistValue("a")}, {"price", PlistValue(2)}}),
                          PlistValue(PlistValue::Dictionary{{"item_id", PlistValue("b")}})};
  auto event = ZIVEvent::initWithOrigin("app", true, "purchase", 10, 0, {{"items", PlistValue(items)}});
  ASSERT_TRUE(event);
  auto message = event->protoEvent();
  auto params = NanoGetArray<ZIVPBEventParam>(message.get(), event_slot::kParams);
  ASSERT_TRUE(params);
  const NanoMessageBase* itemsParam = nullptr;
  for (auto& param : *params) {
    auto* candidate = std::get<std::unique_ptr<NanoMessageBase>>(param).get();
    if (NanoGetString(candidate, event_param_slot::kName) == "items") itemsParam = candidate;
  }
  ASSERT_TRUE(itemsParam);
  auto nested = NanoGetArray<ZIVPBEventParam>(itemsParam, event_param_slot::kNestedParams);
  ASSERT_EQ(nested->size(), 2u);
  auto* first = std::get<std::unique_ptr<NanoMessageBase>>((*nested)[0]).get();
  EXPECT_FALSE(NanoHasField(first, event_param_slot::kName));
  EXPECT_EQ(NanoGetArray<ZIVPBEventParam>(first, event_param_slot::kNestedParams)->size(), 2u);

  // Items are not rebuilt on reading: the "items" parameter is left out and logged as an unknown
  // type at level 5.
  auto back = ZIVEvent::initWithEventProto(*message);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->parameters()->contains("items"));
  ASSERT_TRUE(entry(kZIVUnknownEventParameterType));
  EXPECT_EQ(entry(kZIVUnknownEventParameterType)->level, 5);
}

TEST_F(ZIVEventTest, ReadingBackRefusesBadOrigins) {
  // A nameless param is skipped with a log entry, and the event is still built from the valid
  // "_o".
  std::vector<std::unique_ptr<ZIVPBEventParam>> nameless;
  nameless.push_back(paramMessage(std::nullopt));
  auto origin = paramMessage("_o");
  NanoSetString(origin.get(), event_param_slot::kStringValue, "app");
  nameless.push_back(std::move(origin));
  EXPECT_TRUE(ZIVEvent::initWithEventProto(*eventMessage(std::move(nameless))));
  EXPECT_TRUE(logged(kZIVIgnoringParameterParameterName));

  std::vector<std::unique_ptr<ZIVPBEventParam>> integerOrigin;
  auto badOrigin = paramMessage("_o");
  // An "_o" that holds an integer instead of a string makes reading back fail.
  NanoSetInt64(badOrigin.get(), event_param_slot::kIntValue, 5);
  integerOrigin.push_back(std::move(badOrigin));
  EXPECT_FALSE(ZIVEvent::initWithEventProto(*eventMessage(std::move(integerOrigin))));
  EXPECT_TRUE(logged(kZIVCannotCreateEventEvent));

  EXPECT_FALSE(ZIVEvent::initWithEventProto(*eventMessage({})));  // no "_o" at all
}

TEST_F(ZIVEventTest, NilValuesAndNestedArraysAreLeftOutOfTheMessage) {
  // An item holding an array is a nested array, which the message does not carry.
  auto nestedItem = ZIVItem{{"inner", ZIVValue::initWithArray({})}, {"item_id", VS("a")}};
  auto parameters = std::make_shared<const ZIVParameters>(
      ZIVParameters{{"items", ZIVValue::initWithArray({nestedItem})}, {"none", nullptr}});
  // Only one message results: the nil "none" value is left out and the array inside the item is
  // refused, each logged at level 2.
  auto messages = ZIVEvent::protoEventParameters(*parameters, "purchase", false);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(entry(kZIVInvalidEventParamValue)->level, 2);
  EXPECT_EQ(entry(kZIVNestedParamsCannotMore)->level, 2);
}

TEST_F(ZIVEventTest, UserAttributes) {
  // A hyphen in the name is refused.
  EXPECT_FALSE(ZIVUserAttribute::initWithOrigin("app", "a-b", VS("x"), 1));
  // 37 characters are too many for a public attribute's value, while the internal "_id" accepts
  // 256.
  EXPECT_FALSE(ZIVUserAttribute::initWithOrigin("app", "color", VS(repeated("x", 37)), 1));
  EXPECT_TRUE(ZIVUserAttribute::initWithOrigin("app", "_id", VS(repeated("x", 256)), 1));
  // A null value is refused.
  EXPECT_FALSE(ZIVUserAttribute::initWithOrigin("app", "color", nullptr, 1));

  // An array value is accepted but written with no value field at all.
  auto array = ZIVUserAttribute::initWithOrigin("app", "things", ZIVValue::initWithArray({}), 2.5);
  ASSERT_TRUE(array);
  auto message = array->protoUserAttribute();
  EXPECT_EQ(*NanoGetString(message.get(), user_attribute_slot::kName), "things");
  // 2.5 s becomes 2500 ms.
  EXPECT_EQ(NanoGetInt64(message.get(), user_attribute_slot::kSetTimestamp), 2500);
  for (int32_t slot : {user_attribute_slot::kStringValue, user_attribute_slot::kIntValue,
                       user_attribute_slot::kFloatValue, user_attribute_slot::kDoubleValue}) {
    EXPECT_FALSE(NanoHasField(message.get(), slot)) << slot;
  }

  auto number = ZIVUserAttribute::initWithOrigin("app", "level", VI(4), 1)->protoUserAttribute();
  EXPECT_EQ(NanoGetInt64(number.get(), user_attribute_slot::kIntValue), 4);
  auto real = ZIVUserAttribute::initWithOrigin("app", "score", testing::VD(0.5), 1)->protoUserAttribute();
  EXPECT_EQ(NanoGetDouble(real.get(), user_attribute_slot::kDoubleValue), 0.5);
  auto text = ZIVUserAttribute::initWithOrigin("app", "color", VS("red"), 1)->protoUserAttribute();
  EXPECT_EQ(*NanoGetString(text.get(), user_attribute_slot::kStringValue), "red");

  // Only names without a leading underscore count as public.
  EXPECT_FALSE(ZIVUserAttribute::initWithOrigin("app", "_fot", VI(1), 1)->isPublic());
  EXPECT_TRUE(ZIVUserAttribute::initWithOrigin("app", "a", VI(1), 1)->isPublic());
  EXPECT_TRUE(VURUUserAttribute::initWithOrigin("app", "a", VI(1), 1));
}

}  // namespace
}  // namespace analytics
