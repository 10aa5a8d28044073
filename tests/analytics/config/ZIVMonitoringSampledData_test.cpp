/*
 * Tests a record that keeps one randomly chosen message per sampling period, with a count of how
 * many messages arrived, and reports it as "count:key:context" text once the period has passed.
 * The record is read through sampledData() as a four-element array: context, count, key and
 * creation date. Tests that draw install a random source for their scope, either scripted (which
 * also logs the bounds it was asked for) or seeded. Dispatching empties the record, and entries
 * loaded from storage are accepted only in that exact four-element shape.
 */
#include "analytics/config/ZIVMonitoringSampledData.h"

#include <gtest/gtest.h>

#include "tests/analytics/config/ConfigTestSupport.h"

namespace analytics {
namespace {

using foundation::Date;
using foundation::PlistValue;
using testing::ConfigTest;
using testing::ScriptedRandomSource;

using ZIVMonitoringSampledDataTest = ConfigTest;

// One day in seconds, the sample period used throughout.
constexpr double kDay = 86400;

TEST_F(ZIVMonitoringSampledDataTest, KeepsOneMessagePerPeriodWithItsCount) {
  // The scripted draws 0 and 1 serve the second and third inserts; the first insert makes no draw,
  // as the logged bounds later show.
  auto random = std::make_shared<ScriptedRandomSource>(std::deque<uint32_t>{0, 1});
  security::ScopedRandomSource scoped(random);
  Date start = clock_->now();
  ZIVMonitoringSampledData record;
  EXPECT_FALSE(record.sampledData());

  record.insertOrUpdateSampledDataWithKey("1E_70300:A", "");
  // A first message is stored with count 1 and the current time as its creation date, without a
  // draw.
  EXPECT_EQ(record.sampledData(), (PlistValue::Array{"", 1, "1E_70300:A", start}));
  // Freshly created, so nothing is due yet.
  EXPECT_EQ(record.monitoringDataForDispatchWithSamplePeriod(kDay, 0), std::nullopt);

  clock_->advance(60);
  record.insertOrUpdateSampledDataWithKey("1W_70300:B", "-");  // draw 0 of [0, 2): B replaces A
  record.insertOrUpdateSampledDataWithKey("1E_70300:C", "5");  // draw 1 of [0, 3): B stays
  // Each draw's bound is the new count, 2 for the second message and 3 for the third; a draw of 0
  // replaced the kept message and a draw of 1 did not.
  EXPECT_EQ(random->bounds(), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(record.sampledData(), (PlistValue::Array{"-", 3, "1W_70300:B", start}))
      << "the creation time stays that of the first message";

  // Exactly one period after creation.
  clock_->setNow(start.addingTimeInterval(kDay));
  EXPECT_EQ(record.monitoringDataForDispatchWithSamplePeriod(kDay, 0), std::nullopt)
      << "not strictly older than the period";
  clock_->advance(1);
  // One second later the text is the count, key and context joined by colons.
  EXPECT_EQ(record.monitoringDataForDispatchWithSamplePeriod(kDay, 0), "3:1W_70300:B:-");
  EXPECT_FALSE(record.sampledData());
}

TEST_F(ZIVMonitoringSampledDataTest, EveryMessageIsKeptWithTheSameChance) {
  security::ScopedRandomSource scoped(std::make_shared<security::SeededRandomSource>(2024));
  // Tally of which of the three keys survived, indexed by the key's number.
  int kept[3] = {};
  const int trials = 3000;
  for (int i = 0; i < trials; ++i) {
    ZIVMonitoringSampledData record;
    for (const char* key : {"0", "1", "2"}) record.insertOrUpdateSampledDataWithKey(key, "");
    // Element 2 of the stored array is the kept key, here the digit that names its slot in the
    // tally.
    ++kept[std::stoi(*(*record.sampledData())[2].asString())];
  }
  // With 3000 trials each key should survive about 1000 times; the tolerance is 150.
  for (int count : kept) EXPECT_NEAR(count, trials / 3, trials / 20);
}

TEST_F(ZIVMonitoringSampledDataTest, AnEmptyPeriodIsReportedAsZero) {
  ZIVMonitoringSampledData record;
  double now = clock_->now().timeIntervalSince1970();
  // With a last sampling time of 0 an empty record reports nothing.
  EXPECT_EQ(record.monitoringDataForDispatchWithSamplePeriod(kDay, 0), std::nullopt);
  EXPECT_EQ(record.monitoringDataForDispatchWithSamplePeriod(kDay, now - kDay), std::nullopt);
  // One second more than a period since the last sampling yields a count of 0 and an empty key.
  EXPECT_EQ(record.monitoringDataForDispatchWithSamplePeriod(kDay, now - kDay - 1), "0:");
  EXPECT_EQ(record.monitoringDataForDispatchWithSamplePeriod(kDay, now + kDay + 1), "0:")
      << "a last sampling time in the future counts too";
  // With an empty context, the context and its leading colon are left off.
  EXPECT_EQ(ZIVMonitoringSampledData::monitoringURLParamWithKey("1E_70300:m", 3, ""),
            "3:1E_70300:m");
}

TEST_F(ZIVMonitoringSampledDataTest, OnlyWellFormedStoredEntriesAreLoaded) {
  Date when = clock_->now();
  // Rejected shapes: too short, a plain number instead of a date, a count given as text, a fifth
  // element, and a dictionary.
  const PlistValue entries[] = {
      PlistValue::Array{"ctx", 2, "key"},
      PlistValue::Array{"ctx", 2, "key", 1767225600.0},
      PlistValue::Array{"ctx", "2", "key", when},
      PlistValue::Array{"ctx", 2, "key", when, "extra"},
      PlistValue::Dictionary{},
  };
  for (const auto& entry : entries) {
    EXPECT_FALSE(ZIVMonitoringSampledData::isValidUserDefaultsArrayEntry(entry)) << entry;
    EXPECT_FALSE(ZIVMonitoringSampledData(entry).sampledData()) << entry;
  }
  PlistValue valid = PlistValue::Array{"ctx", 2, "key", when};
  // The accepted shape is kept as stored, element for element.
  EXPECT_EQ(ZIVMonitoringSampledData(valid).sampledData(), *valid.asArray());
}

TEST_F(ZIVMonitoringSampledDataTest, ThePopulationStopsAtItsMaximumInsteadOfWrapping) {
  auto random = std::make_shared<ScriptedRandomSource>(std::deque<uint32_t>{1});
  security::ScopedRandomSource scoped(random);
  ZIVMonitoringSampledData record(PlistValue(
      PlistValue::Array{"", ZIVMonitoringSampledData::kMaximumPopulation, "k", clock_->now()}));
  record.insertOrUpdateSampledDataWithKey("other", "");
  EXPECT_EQ((*record.sampledData())[1], PlistValue(ZIVMonitoringSampledData::kMaximumPopulation));
  // The draw's bound stays at 2147483647 instead of rising past the maximum.
  EXPECT_EQ(random->bounds(), std::vector<uint32_t>{2147483647u});
  // The draw of 1 is not 0, so the original key stays.
  EXPECT_EQ((*record.sampledData())[2], PlistValue("k"));
}

}  // namespace
}  // namespace analytics
