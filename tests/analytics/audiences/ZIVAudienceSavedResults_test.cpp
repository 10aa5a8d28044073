// The audience component remembers the bits of the results it saved; a stored row is only
// taken for those bits while it holds exactly the bytes saved.

#include <gtest/gtest.h>

#include "analytics/audiences/ZIVAudience.h"
#include "analytics/proto/FilterResultBits.h"
#include "tests/analytics/audiences/AudienceTestSupport.h"
#include "tests/analytics/store/DatabaseTestSupport.h"

namespace analytics::testing {
namespace {

class AudienceSavedResultsTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    foundation::Error error;
    savedResultsDb_ = ZIVDatabase::initWithDatabaseName(ZIVDatabase::kDatabaseName, persisted_, &error);
    ASSERT_TRUE(savedResultsDb_) << error.localizedDescription;
    savedResultsManager_ = ZIVAudience::initWithDatabase(savedResultsDb_);
  }
  void TearDown() override {
    savedResultsManager_.reset();
    savedResultsDb_.reset();
    DatabaseTest::TearDown();
  }

  bool logPurchase(int32_t lifetime) {
    auto counts = *ZIVEventAggregates::initWithName("purchase", lifetime, lifetime, lifetime, 1000);
    return savedResultsManager_->evaluateFiltersForEventName("purchase", {}, counts, 1000, nullptr);
  }
  std::optional<bool> storedAnswer(int32_t audienceID) {
    auto stored = savedResultsDb_->filterResultForAudienceID(audienceID, nullptr);
    if (!stored) return std::nullopt;
    auto data = ZIVPBResultData::fromBuffer(stored->currentResults());
    return data ? FilterResultBits::fromResultData(*data).result(0) : std::nullopt;
  }
  void storeNo(int32_t audienceID) {
    auto data = ZIVPBResultData::create();
    FilterResultBits({1}, {0}).writeTo(*data);
    const auto no = ZIVFilterResult::initWithAudienceID(audienceID, bytesOf(*data), {});
    ASSERT_TRUE(savedResultsDb_->updateFilterResults({no}, nullptr));
  }

  std::shared_ptr<ZIVDatabase> savedResultsDb_;
  std::unique_ptr<ZIVAudience> savedResultsManager_;
};

// A plain filter whose stored answer is NO is evaluated again; one whose stored answer is
// YES is not. Were the component to trust what it saved over the row, a row set back to
// NO (by another writer, or by rolling back the transaction of its save) would keep YES
// unsaved for good.
TEST_F(AudienceSavedResultsTest, ARowThatNoLongerHoldsTheSavedBytesIsReadAfresh) {
  auto moreThanTwo = numberFilter(2, "2");
  auto filter = eventFilter(0, "purchase", {}, moreThanTwo.get());
  std::vector<std::unique_ptr<ZIVPBAudience>> audiences;
  audiences.push_back(audience(1, {filter.get()}));
  ASSERT_TRUE(savedResultsManager_->updateAudiences(audiences));

  ASSERT_TRUE(logPurchase(3));
  ASSERT_EQ(storedAnswer(1), true);
  storeNo(1);
  ASSERT_TRUE(logPurchase(3));
  EXPECT_EQ(storedAnswer(1), true) << "row changed by another writer";

  storeNo(1);
  EXPECT_FALSE(savedResultsDb_->performTransaction([&] {
    EXPECT_TRUE(logPurchase(3));
    return false;
  }));
  ASSERT_EQ(storedAnswer(1), false);
  ASSERT_TRUE(logPurchase(3));
  EXPECT_EQ(storedAnswer(1), true) << "save rolled back";
}

}  // namespace
}  // namespace analytics::testing
