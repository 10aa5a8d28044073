/*
 * Exercises validateAudienceDefinition, which checks a ZIVPBAudience's ID, filter count, event and
 * property filters, and a set of already accepted audience IDs, and fills a foundation::Error when
 * it refuses. The fixture's refusal helper turns the bool-plus-out-error call into an optional
 * error, and its shared string, number and value filters serve as valid building blocks. One table
 * test walks the refusal rules, checking the error domain, the code (9 for the audience, 10 for
 * event filters, 11 for property filters) and the exact description. The remaining tests cover the
 * default and remotely raised limits, duplicate audience IDs, type-7 string filters and a null
 * error out.
 */
#include "analytics/audiences/ZIVAudienceDefinition.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVError.h"
#include "analytics/config/ZIVRemoteConfig.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/config/RemoteConfigTestSupport.h"

namespace analytics::testing {
namespace {

class AudienceDefinitionTest : public AudienceTest {
 protected:
  // One test installs a remote config with raised limits; clearing it here keeps those limits from
  // leaking into later tests.
  void TearDown() override {
    ZIVRemoteConfig::setCurrent(nullptr);
    AudienceTest::TearDown();
  }
  // The error of a refused audience, or nothing when it passes.
  static std::optional<foundation::Error> refusal(const ZIVPBAudience& audience, const std::set<int32_t>& accepted = {}) {
    foundation::Error error;
    // On success the error is never read, so its contents then don't matter.
    if (validateAudienceDefinition(audience, accepted, &error)) return std::nullopt;
    return error;
  }
  // A valid event filter with no count or parameter filters, so that only the property under test
  // can fail.
  static std::unique_ptr<ZIVPBEventFilter> plainEvent(int32_t id) { return eventFilter(id, "purchase"); }

  // Exact match (type 5) on "gold": a valid string sub-filter.
  std::unique_ptr<ZIVPBStringFilter> gold_ = stringFilter(5, "gold");
  // Equality (type 3) with 5: a valid number sub-filter.
  std::unique_ptr<ZIVPBNumberFilter> five_ = numberFilter(3, "5");
  // A parameter filter named "tier" with only the string sub-filter, which passes every parameter
  // rule.
  std::unique_ptr<ZIVPBFilter> text_ = valueFilter(gold_.get(), nullptr, "tier");
};

TEST_F(AudienceDefinitionTest, EveryRuleRefusesWithItsCodeAndDescription) {
  // The trailing true marks this count filter as float, which the count rule refuses.
  auto floatCount = numberFilter(2, "1", std::nullopt, std::nullopt, true);
  auto badCount = numberFilter(0, "1");
  auto both = valueFilter(gold_.get(), five_.get(), "tier");
  auto neither = valueFilter(nullptr, nullptr, "tier");
  auto unnamed = valueFilter(gold_.get(), nullptr);
  auto emptyName = valueFilter(gold_.get(), nullptr, "");
  // Between (type 4) with a min but no max, which the number filter rejects.
  auto badNumberFilter = numberFilter(4, std::nullopt, "1");
  auto badNumber = valueFilter(nullptr, badNumberFilter.get(), "level");
  auto badRegexFilter = stringFilter(1, "(ab");
  auto badRegex = valueFilter(badRegexFilter.get(), nullptr, "tier");
  // A one-byte expression that is not valid UTF-8, refused as an invalid string filter.
  auto notUTF8Filter = stringFilter(4, "\xc3");
  auto notUTF8 = valueFilter(notUTF8Filter.get(), nullptr, "tier");
  // Unnamed value filters for property filters: the property name check reads the property
  // filter's own name, so these sub-filters need none.
  auto propertyText = valueFilter(gold_.get(), nullptr);
  auto propertyNumber = valueFilter(nullptr, badNumberFilter.get());
  auto propertyBoth = valueFilter(gold_.get(), five_.get());
  auto propertyRegex = valueFilter(badRegexFilter.get(), nullptr);
  // Twenty-six copies of one valid parameter filter; twenty-five pass, so this is exactly one over
  // the limit.
  std::vector<const ZIVPBFilter*> twentySix(26, text_.get());

  // A valid event filter for the audience-level cases, so that only the audience rule fails.
  auto e0 = plainEvent(0);
  struct Case {
    const char* what;
    std::unique_ptr<ZIVPBAudience> audience;
    int64_t code;
    const char* description;
  };
  auto ev = [](auto&&... args) { return eventFilter(std::forward<decltype(args)>(args)...); };
  // Wraps one filter in audience 1, so each event filter case needs only its filter.
  auto one = [&](std::unique_ptr<ZIVPBEventFilter> filter) { return audience(1, {filter.get()}); };
  auto oneProperty = [&](std::unique_ptr<ZIVPBPropertyFilter> filter) { return audience(1, {}, {filter.get()}); };
  std::vector<Case> cases;
  cases.push_back({"no audience ID", audience(std::nullopt, {e0.get()}), 9, "Missing audience ID"});
  cases.push_back({"a negative ID", audience(-1, {e0.get()}), 9, "Audience ID is negative"});
  // An audience with no filters at all is refused by the same count rule that refuses too many.
  cases.push_back({"no filters", audience(1, {}), 9, "Audience filter count out of range"});
  cases.push_back({"no event name", one(ev(0, std::nullopt)), 10, "Event filter missing event name"});
  cases.push_back({"an empty event name", one(ev(0, "")), 10, "Event filter missing event name"});
  cases.push_back({"an event name not UTF-8", one(ev(0, "\xff")), 10, "Event filter missing event name"});
  cases.push_back({"no event filter ID", one(ev(std::nullopt, "purchase")), 10, "Missing event filter ID"});
  // With default limits event filter IDs run from 0 to 9, so 10 and -1 are both out of range.
  cases.push_back({"event filter ID 10", one(ev(10, "purchase")), 10, "Event filter ID is out of range"});
  cases.push_back({"event filter ID -1", one(ev(-1, "purchase")), 10, "Event filter ID is out of range"});
  cases.push_back({"a float count filter", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{}, floatCount.get())),
                   10, "Event filter has float event count filter"});
  cases.push_back({"an invalid count filter", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{}, badCount.get())),
                   10, "Event filter has invalid event count filter"});
  cases.push_back({"26 parameter filters", one(ev(0, "purchase", twentySix)), 10,
                   "Event filter parameters filters count out of range"});
  cases.push_back({"no parameter name", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{unnamed.get()})), 10,
                   "Event filter missing parameter name"});
  cases.push_back({"an empty parameter name", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{emptyName.get()})),
                   10, "Event filter missing parameter name"});
  cases.push_back({"both sub-filters", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{both.get()})), 10,
                   "Event filter must have exactly one of number or string filter"});
  cases.push_back({"neither sub-filter", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{neither.get()})), 10,
                   "Event filter must have exactly one of number or string filter"});
  cases.push_back({"a bad number filter", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{badNumber.get()})), 10,
                   "Event filter has invalid number filter"});
  cases.push_back({"a bad regex", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{badRegex.get()})), 10,
                   "Event filter has invalid string filter"});
  cases.push_back({"an expression not UTF-8", one(ev(0, "purchase", std::vector<const ZIVPBFilter*>{notUTF8.get()})),
                   10, "Event filter has invalid string filter"});
  cases.push_back({"no property name", oneProperty(propertyFilter(0, std::nullopt, propertyText.get())), 11,
                   "Property filter missing property name"});
  cases.push_back({"no property filter ID", oneProperty(propertyFilter(std::nullopt, "tier", propertyText.get())), 11,
                   "Missing property filter ID"});
  cases.push_back({"property filter ID 10", oneProperty(propertyFilter(10, "tier", propertyText.get())), 11,
                   "Property filter ID is out of range"});
  cases.push_back({"no Filter", oneProperty(propertyFilter(0, "tier", nullptr)), 11, "Property filter has no filter"});
  cases.push_back({"both in a property", oneProperty(propertyFilter(0, "tier", propertyBoth.get())), 11,
                   "Property filter must have exactly one of number or string filter"});
  cases.push_back({"a bad number in a property", oneProperty(propertyFilter(0, "tier", propertyNumber.get())), 11,
                   "Property filter has invalid number filter"});
  cases.push_back({"a bad regex in a property", oneProperty(propertyFilter(0, "tier", propertyRegex.get())), 11,
                   "Property filter has invalid string filter"});
  {
    // An event filter and a property filter both use ID 3, and the conflict is reported against
    // the property filter (code 11). IDs are therefore unique across both kinds of filter.
    auto event = plainEvent(3);
    auto sameID = propertyFilter(3, "tier", propertyText.get());
    cases.push_back({"an event and a property filter with one ID", audience(1, {event.get()}, {sameID.get()}), 11,
                     "Duplicate property filter ID"});
    auto again = plainEvent(3);
    // A second event filter with ID 3 is instead reported as an event filter duplicate (code 10).
    cases.push_back({"two event filters with one ID", audience(1, {event.get(), again.get()}), 10,
                     "Duplicate event filter ID"});
  }
  for (const auto& c : cases) {
    // Names the failing case in any assertion message from this iteration.
    SCOPED_TRACE(c.what);
    auto error = refusal(*c.audience);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kZIVErrorDomain);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->localizedDescription, c.description);
  }
}

// Ten event filters with IDs 0 through 9 pass. One more, even a property filter, breaks the filter
// count limit, while 25 parameter filters on one event filter still pass.
TEST_F(AudienceDefinitionTest, TheDefaultLimitsAdmitIDsZeroToNineAndTenFilters) {
  std::vector<std::unique_ptr<ZIVPBEventFilter>> filters;
  std::vector<const ZIVPBEventFilter*> pointers;
  for (int32_t id = 0; id < 10; ++id) {
    filters.push_back(plainEvent(id));
    pointers.push_back(filters.back().get());
  }
  EXPECT_FALSE(refusal(*audience(1, pointers)));
  auto eleventh = propertyFilter(0, "tier", valueFilter(gold_.get(), nullptr).get());
  auto error = refusal(*audience(1, pointers, {eleventh.get()}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription, "Audience filter count out of range");

  std::vector<const ZIVPBFilter*> twentyFive(25, text_.get());
  auto full = eventFilter(0, "purchase", twentyFive);
  EXPECT_FALSE(refusal(*audience(1, {full.get()})));
}

// Only an ID already in the accepted set is refused as a duplicate: audience 4 fails against {4},
// and 5 passes.
TEST_F(AudienceDefinitionTest, AcceptedIDsBlockOnlyTheirOwnRepeats) {
  auto filter = plainEvent(0);
  auto error = refusal(*audience(4, {filter.get()}), {4});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription, "Duplicate audience ID");
  EXPECT_FALSE(refusal(*audience(5, {filter.get()}), {4}));
}

// A type outside the known match types still validates when it has an expression, and logs
// nothing.
TEST_F(AudienceDefinitionTest, ATypeSevenStringFilterWithAnExpressionPasses) {
  auto seven = stringFilter(7, "x");
  auto filter = valueFilter(seven.get(), nullptr, "tier");
  auto event = eventFilter(0, "purchase", {filter.get()});
  EXPECT_FALSE(refusal(*audience(1, {event.get()})));
  EXPECT_TRUE(codes().empty());
}

// Raising the per-audience filter count to 80 moves the ID bound with it: ID 70 passes, while 80
// is still refused.
TEST_F(AudienceDefinitionTest, RaisedLimitsAdmitHigherFilterIDs) {
  auto storage = std::make_shared<FakeConfigStorage>();
  ZIVRemoteConfig::setCurrent(configWithSettings(
      storage, {{"measurement.audience.filter_max_count_per_audience", "80"}}));
  auto filter = plainEvent(70);
  EXPECT_FALSE(refusal(*audience(1, {filter.get()})));
  auto tooHigh = plainEvent(80);
  EXPECT_TRUE(refusal(*audience(1, {tooHigh.get()})));
}

// With no error out the call still returns false for the audience with no filters, and writes
// nothing.
TEST_F(AudienceDefinitionTest, NoErrorOutIsFine) {
  auto empty = audience(1, {});
  EXPECT_FALSE(validateAudienceDefinition(*empty, {}, nullptr));
}

}  // namespace
}  // namespace analytics::testing
