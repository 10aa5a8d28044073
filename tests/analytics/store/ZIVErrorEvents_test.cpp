/*
 * Checks the helpers that build and attach error parameters. An error event is named "_err" and
 * has the "auto" origin. It carries the code under "_err", the offending name or value under "_ev"
 * trimmed to a code-point limit, and a length under "_el" when trimming happened or a value was
 * refused. attachErrorParameters and attachErrorCode leave a map alone once "_err", "_ev" or "_el"
 * is present, so the first error recorded wins. Further cases cover array-parameter failures,
 * ill-formed UTF-8, a missing logger, the name predicates and the error-name table.
 */
#include "analytics/store/ZIVErrorEvents.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVEvent.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::I;
using testing::repeated;
using testing::S;
using testing::StoreTest;
using testing::VI;
using testing::VS;

using ZIVErrorEventsTest = StoreTest;

// A logged event's parameter as text.
std::string param(const testing::LoggedEvent& event, const std::string& name) {
  auto found = event.parameters.find(name);
  // Absence maps to "(none)", so a missing key can be asserted like any other value.
  return found == event.parameters.end() ? "(none)" : zivDescription(found->second);
}

TEST_F(ZIVErrorEventsTest, ErrorEventsCarryTheTrimmedNameAndTheLength) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // 45 single-byte characters exceed the limit of 40, so "_ev" keeps the first 40 plus "..." and
  // "_el" records 45.
  logErrorEventWithValue(2, S(repeated("n", 45)), 40, S(repeated("n", 45)));
  logErrorEventWithValue(2, S("short"), 40, S("short"));
  // Each of these code points takes four UTF-8 bytes; trimming counts code points, so 40 of them
  // survive rather than the 10 that would fit in 40 bytes.
  logErrorEventWithValue(2, S(repeated(emoji, 45)), 40, S(repeated(emoji, 45)));
  logErrorEventWithValue(7, S("prop"), 24, S("tiny"));  // a value refused with 7 always has "_el"
  // A nil name shows as "(nil)" in "_ev".
  logErrorEventWithValue(6, zivNil(), 24, zivNil());
  // An integer given as the name is not a string, so "_ev" holds the type name "NSNumber" instead.
  logErrorEventWithValue(13, I(5), 40, zivNil());
  logErrorEvent(8);
  // Code 0 produces no event, with or without a value, which is why nine calls yield seven events.
  logErrorEvent(0);
  logErrorEventWithValue(0, S("x"), 40, S("x"));

  auto events = loggedEvents();
  ASSERT_EQ(events.size(), 7u);
  for (const auto& event : events) {
    EXPECT_EQ(event.origin, "auto");
    EXPECT_EQ(event.name, "_err");
  }
  EXPECT_EQ(param(events[0], "_err"), "2");
  EXPECT_EQ(param(events[0], "_ev"), repeated("n", 40) + "...");
  EXPECT_EQ(param(events[0], "_el"), "45");
  EXPECT_EQ(param(events[1], "_ev"), "short");
  EXPECT_EQ(param(events[1], "_el"), "(none)");
  EXPECT_EQ(param(events[2], "_ev"), repeated(emoji, 40) + "...");  // whole code points
  EXPECT_EQ(param(events[2], "_el"), "45");
  EXPECT_EQ(param(events[3], "_el"), "4");
  EXPECT_EQ(param(events[4], "_ev"), "(nil)");
  EXPECT_EQ(param(events[5], "_ev"), "NSNumber");
  EXPECT_EQ(param(events[6], "_err"), "8");
  // An event logged with only a code carries just "_err".
  EXPECT_EQ(events[6].parameters.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<PlistValue>(events[6].parameters.at("_err")));  // a plain number
}

TEST_F(ZIVErrorEventsTest, EventsAreDroppedWithoutALogger) {
  setInternalEventLogger(nullptr);
  logErrorEvent(8);  // nothing to reach, nothing fails
  // The monitor stays free of entries, so the dropped event leaves no trace.
  EXPECT_TRUE(monitor_->entries().empty());
}

TEST_F(ZIVErrorEventsTest, TheFirstErrorWins) {
  // Any one of the three keys already present blocks all three from being written, and the
  // existing value stays 1.
  for (const char* existing : {"_ev", "_el", "_err"}) {
    ZIVParameters parameters{{existing, VI(1)}};
    attachErrorParameters(parameters, 4, S("name"), 40, S("value"));
    EXPECT_EQ(parameters.size(), 1u) << existing;
    EXPECT_EQ(parameters.at(existing)->int64Value(), 1);
  }
  ZIVParameters withError{{"_err", VI(3)}};
  // attachErrorCode also defers to an existing "_err"; on an empty map it adds only the code and
  // no "_ev".
  attachErrorCode(withError, 5);
  EXPECT_EQ(withError.at("_err")->int64Value(), 3);
  ZIVParameters empty;
  attachErrorCode(empty, 5);
  EXPECT_EQ(empty.at("_err")->int64Value(), 5);
  EXPECT_FALSE(empty.contains("_ev"));

  ZIVParameters onlyCode{{"_err", VI(3)}};
  // attachErrorValueParameters fills "_ev" and "_el" even when "_err" already exists; "_el" is the
  // value's length, 7, not the name's.
  attachErrorValueParameters(onlyCode, S("x"), 40, S(repeated("v", 7)));
  EXPECT_EQ(*onlyCode.at("_ev")->stringValue(), "x");
  EXPECT_EQ(onlyCode.at("_el")->int64Value(), 7);
}

TEST_F(ZIVErrorEventsTest, IllFormedNamesAreStoredWithReplacementCharacters) {
  ZIVParameters parameters;
  // The 0xFF byte is not valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD, in the stored
  // name.
  attachErrorParameters(parameters, 3, S("bad\xFFname"), 40, zivNil());
  EXPECT_EQ(*parameters.at("_ev")->stringValue(), "bad\xEF\xBF\xBDname");
}

TEST_F(ZIVErrorEventsTest, ArrayFailuresMapToTheirErrors) {
  struct Row {
    int64_t failure;
    int64_t error;
    const char* ev;
  };
  // Failure codes 10 to 13 map to errors 21, 20, 17 and 22; only failure 10 names the event
  // ("shop"), the others name the parameter ("things").
  for (const Row& row : {Row{10, 21, "shop"}, Row{11, 20, "things"}, Row{12, 17, "things"}, Row{13, 22, "things"}}) {
    ZIVParameters parameters;
    attachArrayParameterError(parameters, row.failure, "things", "shop");
    EXPECT_EQ(parameters.at("_err")->int64Value(), row.error);
    EXPECT_EQ(*parameters.at("_ev")->stringValue(), row.ev);
    EXPECT_FALSE(parameters.contains("_el"));
  }
  ZIVParameters untouched;
  // Failure 14 maps to no error, so the map stays empty.
  attachArrayParameterError(untouched, 14, "things", "shop");
  EXPECT_TRUE(untouched.empty());
}

TEST_F(ZIVErrorEventsTest, NameTests) {
  EXPECT_TRUE(isPublicName("a"));
  EXPECT_FALSE(isPublicName("_a"));
  EXPECT_FALSE(isPublicName(""));
  ASSERT_TRUE(entry(kZIVCannotCheckNameName));
  EXPECT_EQ(entry(kZIVCannotCheckNameName)->level, 2);
  EXPECT_TRUE(isNotErrorEventName("_e"));
  EXPECT_FALSE(isNotErrorEventName("_err"));
  // The two events are built the same way except for "_err" versus "_e", so isErrorEvent is
  // decided by the name.
  auto error = ZIVEvent::initWithOrigin("auto", false, "_err", 1, 0, ZIVObjectParameters{});
  auto other = ZIVEvent::initWithOrigin("auto", false, "_e", 1, 0, ZIVObjectParameters{});
  EXPECT_TRUE(isErrorEvent(*error));
  EXPECT_FALSE(isErrorEvent(*other));

  // 2 and 23 are both in the table, while a code such as 26 has no name.
  EXPECT_EQ(errorCodeNamesAccessor().size(), 24u);
  EXPECT_EQ(errorCodeNamesAccessor().at(2), "InvalidEventName");
  EXPECT_EQ(errorCodeNamesAccessor().at(23), "CustomParamsInArrayElement");
  EXPECT_FALSE(errorCodeNamesAccessor().contains(26));
  EXPECT_EQ(trimToUTF32Length("abc", 3), "abc");
  // "..." is appended only when something was cut, so a string exactly at the limit stays as it
  // is.
  EXPECT_EQ(trimToUTF32Length("abcd", 3), "abc...");
}

}  // namespace
}  // namespace analytics
