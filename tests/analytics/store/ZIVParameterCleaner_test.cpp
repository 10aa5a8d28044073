/*
 * Checks cleanEventParameters, which turns application-supplied or typed parameters into a cleaned
 * ZIVParameters set. It trims names and values to their limits, drops reserved, malformed and
 * unsupported entries, and keeps only as many public parameters as the current settings allow. It
 * cleans "items" element by element and records the first problem met as "_err", "_ev" and "_el".
 * It returns null for empty input, and returns the input pointer itself when a typed set needs no
 * change. Smaller helpers cover the currency rule, trimming by sorted name, screen parameters,
 * purchase and subscription tests and item counting.
 */
#include "analytics/store/ZIVParameterCleaner.h"

#include <gtest/gtest.h>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/store/ZIVEvent.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::D;
using testing::I;
using testing::repeated;
using testing::S;
using testing::StoreTest;
using testing::VD;
using testing::VI;
using testing::VS;

using ZIVParameterCleanerTest = StoreTest;

PlistValue dictionary(PlistValue::Dictionary entries) { return PlistValue(std::move(entries)); }

PlistValue itemsOf(size_t count) {
  PlistValue::Array items;
  for (size_t i = 0; i < count; ++i) items.push_back(dictionary({{"item_id", PlistValue("sku")}}));
  return PlistValue(std::move(items));
}

ZIVObjectParameters publicParameters(int count) {
  ZIVObjectParameters parameters;
  // Names run pa0 to pa9, pb0 and so on, so sorted order matches i and the first 25 end at pc4.
  for (int i = 0; i < count; ++i) parameters[std::string("p") + char('a' + i / 10) + char('0' + i % 10)] = I(i);
  return parameters;
}

struct CleanerCase {
  std::string label;
  ZIVObjectParameters input;
  std::string eventName;
  // Expected parameters, as text; "(none)" for an absent one.
  std::map<std::string, std::string> expect;
  // When set, the exact number of entries in the result, error keys included.
  std::optional<size_t> size;
  // Rows default to a public event; internal rows set this to false.
  bool isPublic = true;
};

TEST_F(ZIVParameterCleanerTest, EdgeCases) {
  // 41 code points is one more than a name may have.
  const std::string tooLongName = repeated("n", 41);
  // Internal "_o" and "_c" do not count against the limit of 25, so the result holds 25 + 2 +
  // "_err" = 28 entries.
  ZIVObjectParameters thirty = publicParameters(30);
  thirty["_o"] = S("app");
  thirty["_c"] = I(1);

  // Both values exceed 100 code points; only "a_long", met first, is recorded.
  ZIVObjectParameters twoBad{{"a_long", S(repeated("x", 101))}, {"b_long", S(repeated("y", 150))}};
  // Element 3 is a plain string, which the cleaner reports as "items[3]".
  PlistValue::Array mixed{dictionary({{"item_id", PlistValue("a")}}), dictionary({{"item_id", PlistValue("b")}}),
                          dictionary({{"item_id", PlistValue("c")}}), PlistValue("not a dictionary"),
                          dictionary({{"price", PlistValue(2.5)}, {"color", PlistValue("red")}})};

  // A refused value is removed with code 4 and its length in "_el". A dictionary value and a
  // 10000-byte ill-formed value vanish without any error. With several invalid entries, "1bad" is
  // the one recorded. An internal event's "_ev" is trimmed to 256 code points plus "...", and
  // "_el" is added unless the text already had exactly that trimmed form. On a public event "_ev"
  // is itself an invalid name.
  const std::vector<CleanerCase> cases = {
      {"30 public parameters, limit 25", thirty, "e",
       {{"pa0", "0"}, {"pc4", "24"}, {"pc5", "(none)"}, {"pc9", "(none)"}, {"_o", "app"}, {"_c", "1"},
        {"_err", "5"}, {"_ev", "(none)"}, {"_el", "(none)"}},
       28, false},
      {"a 101-code-point value", {{"v", S(repeated("x", 101))}, {"k", I(1)}}, "e",
       {{"v", "(none)"}, {"k", "1"}, {"_err", "4"}, {"_ev", "v"}, {"_el", "101"}}, 4},
      {"two bad parameters: the first one met records", twoBad, "e",
       {{"_err", "4"}, {"_ev", "a_long"}, {"_el", "101"}}, 3},
      {"reserved prefix", {{"ga_thing", I(1)}, {"ok", I(2)}}, "e",
       {{"ga_thing", "(none)"}, {"ok", "2"}, {"_err", "14"}, {"_ev", "ga_thing"}, {"_el", "(none)"}}, 3},
      {"41-code-point name", {{tooLongName, I(1)}, {"ok", I(2)}}, "e",
       {{"_err", "3"}, {"_ev", repeated("n", 40) + "..."}, {"_el", "41"}}, 4},
      {"dictionary value", {{"d", dictionary({{"a", PlistValue(1)}})}, {"ok", I(2)}}, "e",
       {{"d", "(none)"}, {"_err", "(none)"}}, 1},
      {"250 items", {{"items", itemsOf(250)}}, "purchase", {{"_err", "17"}, {"_ev", "items"}}, 3},
      {"a string item", {{"items", PlistValue(mixed)}}, "purchase", {{"_err", "4"}, {"_ev", "items[3]"}}, 3},
      {"items off the ecommerce list", {{"items", itemsOf(2)}, {"ok", I(2)}}, "shop",
       {{"items", "(none)"}, {"_err", "21"}, {"_ev", "shop"}}, 3},
      {"another array name", {{"things", itemsOf(2)}, {"ok", I(2)}}, "purchase",
       {{"things", "(none)"}, {"_err", "20"}, {"_ev", "things"}}, 3},
      {"everything invalid", {{"1bad", I(1)}, {"ga_x", I(2)}, {"d", dictionary({})}}, "e",
       {{"_err", "3"}, {"_ev", "1bad"}}, 2},
      {"_ev of 300", {{"_ev", S(repeated("e", 300))}}, "e",
       {{"_ev", repeated("e", 256) + "..."}, {"_el", "300"}}, 2, false},
      {"_ev of 259 ending in ...", {{"_ev", S(repeated("e", 256) + "...")}}, "e",
       {{"_ev", repeated("e", 256) + "..."}, {"_el", "(none)"}}, 1, false},
      {"_ev of 259 not ending in ...", {{"_ev", S(repeated("e", 259))}}, "e",
       {{"_ev", repeated("e", 256) + "..."}, {"_el", "259"}}, 2, false},
      {"_ev on a public event is an invalid name", {{"_ev", S("x")}}, "e", {{"_err", "3"}, {"_ev", "_ev"}}, 2},
      {"ill-formed value of 10000 bytes", {{"v", S(std::string(10000, '\xFF'))}, {"k", I(1)}}, "e",
       {{"v", "(none)"}, {"k", "1"}, {"_err", "(none)"}}, 1},
      {"ill-formed name", {{"bad\xFF", I(1)}}, "e", {{"_err", "3"}, {"_ev", "bad\xEF\xBF\xBD"}}, 2},
      {"booleans and reals convert", {{"flag", PlistValue(true)}, {"real", D(2.5)}}, "e",
       {{"flag", "1"}, {"real", "2.5"}}, 2},
  };
  for (const CleanerCase& row : cases) {
    SCOPED_TRACE(row.label);
    auto result = cleanEventParameters(row.input, row.eventName, row.isPublic, false);
    ASSERT_TRUE(result);
    for (const auto& [name, expected] : row.expect) EXPECT_EQ(text(*result, name), expected) << name;
    if (row.size) {
      EXPECT_EQ(result->size(), *row.size);
    }
  }
  // An empty input yields null rather than an empty set.
  EXPECT_EQ(cleanEventParameters(ZIVObjectParameters{}, "e", true, false), nullptr);
}

TEST_F(ZIVParameterCleanerTest, ItemsAreCleanedElementByElement) {
  PlistValue::Array items{dictionary({{"item_id", PlistValue("a")}, {"color", PlistValue("red")}}),
                          dictionary({}),
                          dictionary({{"price", PlistValue(2.5)}, {"nested", itemsOf(1)}}),
                          dictionary({{"item_name", PlistValue(repeated("x", 120))}})};
  // The event is "purchase", so "items" passes the array rules.
  auto result = cleanEventParameters(ZIVObjectParameters{{"items", PlistValue(items)}}, "purchase", true, false);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->contains("_err"));  // errors inside an element stay in it
  const auto* cleaned = result->at("items")->arrayValue();
  ASSERT_EQ(cleaned->size(), 3u);  // the empty element is skipped
  EXPECT_EQ(text((*cleaned)[0], "item_id"), "a");
  EXPECT_EQ(text((*cleaned)[0], "color"), "(none)");
  // Element 0 loses the custom "color" and records 23 inside itself.
  EXPECT_EQ(text((*cleaned)[0], "_err"), "23");
  EXPECT_EQ(text((*cleaned)[1], "nested"), "(none)");
  // A nested array in an element is dropped with error 22.
  EXPECT_EQ(text((*cleaned)[1], "_err"), "22");
  EXPECT_EQ(text((*cleaned)[1], "price"), "2.5");
  // A 120-character item_name is over the value limit and records 4 in its element.
  EXPECT_EQ(text((*cleaned)[2], "_err"), "4");
  EXPECT_TRUE(logged(kZIVItemCannotContainCustom));
  // The custom-parameter log is at level 0.
  EXPECT_EQ(entry(kZIVItemCannotContainCustom)->level, 0);
}

TEST_F(ZIVParameterCleanerTest, TheLimitComesFromTheSettingsAtEachCleaning) {
  // A limit of 2 installed here is read by the very next cleaning.
  ZIVStoreSettings::setCurrent(std::make_shared<testing::FixedSettings>(2));
  auto result = cleanEventParameters(publicParameters(3), "e", true, false);
  EXPECT_EQ(result->size(), 3u);  // two kept and "_err"
  EXPECT_EQ(text(*result, "_err"), "5");
  ASSERT_TRUE(entry(kZIVEventCannotContainMore));
  EXPECT_EQ(entry(kZIVEventCannotContainMore)->level, 1);
  // The message text carries the current limit.
  EXPECT_EQ(*entry(kZIVEventCannotContainMore)->message, "Event cannot contain more than 2 parameters");
  // With no settings the default limit applies, which admits all three.
  ZIVStoreSettings::setCurrent(nullptr);
  EXPECT_EQ(cleanEventParameters(publicParameters(3), "e", true, false)->size(), 3u);
}

TEST_F(ZIVParameterCleanerTest, UnchangedTypedInputComesBackAsTheSamePointer) {
  auto clean = std::make_shared<const ZIVParameters>(
      ZIVParameters{{"a", VI(1)}, {"b", VS("x")}, {"_o", VS("app")}, {"items", ZIVValue::initWithArray({{}})}});
  EXPECT_EQ(cleanEventParameters(clean, "e", false, false), clean);  // arrays as values skip the array rules
  // 300 characters break the value limit, so a new set comes back with error 4.
  auto dirty = std::make_shared<const ZIVParameters>(ZIVParameters{{"a", VI(1)}, {"b", VS(repeated("x", 300))}});
  auto cleaned = cleanEventParameters(dirty, "e", false, false);
  EXPECT_NE(cleaned, dirty);
  EXPECT_EQ(text(*cleaned, "_err"), "4");
  EXPECT_EQ(text(*dirty, "b"), repeated("x", 300));  // the input is never changed
  // A null pointer gives null.
  EXPECT_EQ(cleanEventParameters(ZIVParametersPtr(), "e", true, false), nullptr);

  // Read back from storage: an over-long "_ev" is trimmed there too.
  auto longError = std::make_shared<const ZIVParameters>(ZIVParameters{{"_ev", VS(repeated("e", 300))}});
  // Typed input on an internal event gets the same "_ev" trimming and "_el" as application input.
  auto trimmed = cleanEventParameters(longError, "e", false, false);
  EXPECT_EQ(text(*trimmed, "_ev"), repeated("e", 256) + "...");
  EXPECT_EQ(text(*trimmed, "_el"), "300");
}

TEST_F(ZIVParameterCleanerTest, TypedValuesAmongApplicationObjectsAreKeptAsGiven) {
  auto kept = VS("x");
  // The typed value goes into the result as the same object, while "b" is dropped for its length
  // and recorded with code 4 and length 300.
  auto result = cleanEventParameters(ZIVObjectParameters{{"a", kept}, {"b", S(repeated("y", 300))}, {"c", I(2)}},
                                     "e", false, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->at("a"), kept);
  EXPECT_EQ(text(*result, "b"), "(none)");
  EXPECT_EQ(text(*result, "c"), "2");
  EXPECT_EQ(text(*result, "_err"), "4");
  EXPECT_EQ(text(*result, "_el"), "300");
}

TEST_F(ZIVParameterCleanerTest, ValueNeedsCurrency) {
  ZIVParameters withoutCurrency{{"value", VD(9.5)}};
  // The check edits the map in place: without "currency", "value" is removed and "_ev" names the
  // missing "currency" with error 19.
  EXPECT_FALSE(checkValueHasCurrency(withoutCurrency));
  EXPECT_EQ(text(withoutCurrency, "value"), "(none)");
  EXPECT_EQ(text(withoutCurrency, "_err"), "19");
  EXPECT_EQ(text(withoutCurrency, "_ev"), "currency");
  EXPECT_TRUE(logged(kZIVValueParameterDiscardedYou));

  ZIVParameters stringValue{{"value", VS("9.5")}, {"currency", VS("EUR")}};
  // A string "value" is refused with 18 and "_ev" names "value", even though a currency is
  // present.
  EXPECT_FALSE(checkValueHasCurrency(stringValue));
  EXPECT_EQ(text(stringValue, "_err"), "18");
  EXPECT_EQ(text(stringValue, "_ev"), "value");

  // A lowercase currency passes and nothing is added.
  ZIVParameters valid{{"value", VI(3)}, {"currency", VS("eur")}};
  EXPECT_TRUE(checkValueHasCurrency(valid));
  EXPECT_EQ(valid.size(), 2u);
  ZIVParameters none;
  // A map without "value" passes.
  EXPECT_TRUE(checkValueHasCurrency(none));
}

TEST_F(ZIVParameterCleanerTest, TrimmingKeepsInternalAndFirstSortedNames) {
  ZIVParameters parameters{{"_a", VI(1)}, {"b", VI(1)}, {"c", VI(1)}, {"price", VI(1)}, {"z", VI(1)}};
  // With the flag set, the item parameter "price" stops counting, so 4 becomes 3.
  EXPECT_EQ(countPublicParameters(parameters, false), 4);
  EXPECT_EQ(countPublicParameters(parameters, true), 3);
  // Internal names stay; of the public ones only the first 2 in sorted order, "b" and "c", are
  // kept.
  auto trimmed = trimPublicParameters(parameters, 2);
  EXPECT_EQ(trimmed, (ZIVParameters{{"_a", parameters["_a"]}, {"b", parameters["b"]}, {"c", parameters["c"]}}));
  // Limit 0 removes every counted public name, and the flag keeps "price" out of the count.
  trimParametersToLimit(parameters, 0, true);
  EXPECT_EQ(parameters.size(), 2u);  // "_a" and the item parameter "price"
}

TEST_F(ZIVParameterCleanerTest, SmallHelpers) {
  ZIVObjectParameters screen{{"_sn", S("Home")}, {"other", I(1)}};
  // Any screen key is enough for the test, and extraction returns only the screen keys, here just
  // "_sn".
  EXPECT_TRUE(hasScreenParameters(screen));
  EXPECT_FALSE(hasScreenParameters(ZIVObjectParameters{{"other", I(1)}}));
  EXPECT_EQ(screenParametersFromDictionary(screen).size(), 1u);
  EXPECT_TRUE(screenParametersFromDictionary(ZIVObjectParameters{}).empty());

  for (const char* name : {"ecommerce_purchase", "_f", "_iap", "purchase", "refund"}) {
    EXPECT_TRUE(isPurchaseEventName(name)) << name;
  }
  // isPurchaseEvent refuses "Purchase" with a capital letter.
  EXPECT_FALSE(isPurchaseEvent("Purchase"));

  auto event = [](const char* name, ZIVObjectParameters parameters) {
    return ZIVEvent::initWithOrigin("app", false, name, 10, 0, parameters);
  };
  EXPECT_TRUE(isDeduplicatedSubscriptionEvent(event("_assc", {}).get()));
  EXPECT_TRUE(isDedupedSubscriptionEvent(event("_assr", {}).get()));
  // "_iap" counts as a subscription only with an integer "subscription"; a real 1.0, no flag, or a
  // null event gives false.
  EXPECT_TRUE(isDedupedSubscriptionEvent(event("_iap", {{"subscription", I(1)}}).get()));
  EXPECT_FALSE(isDedupedSubscriptionEvent(event("_iap", {{"subscription", D(1.0)}}).get()));
  EXPECT_FALSE(isDedupedSubscriptionEvent(event("_iap", {}).get()));
  EXPECT_FALSE(isDedupedSubscriptionEvent(nullptr));

  // A null event counts 0 items; a purchase with 7 items counts 7.
  EXPECT_EQ(countArrayParameterItems(nullptr), 0);
  EXPECT_EQ(countArrayParameterItems(event("purchase", {{"items", itemsOf(7)}}).get()), 7);
  // A map without arrays has 0 elements.
  EXPECT_EQ(arrayParameterElementCount(ZIVParameters{{"a", VI(1)}}), 0);
}

}  // namespace
}  // namespace analytics
