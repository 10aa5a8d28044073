#include "platform/coredata/LinkMap.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace coredata {
namespace {

// The rows linking to each target come back ascending, whether the targets are grouped by
// counting (keys handed out in order) or sorted (a few far-apart keys), and rows linking to
// no key (0, or a key below it) are in no group.
TEST(LinkMapTest, AnswersTheRowsOfEachTargetInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> links;  // (target, row), rows ascending
  };
  const std::vector<Case> cases = {
      {"dense targets", {{2, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5}, {2, 9}}},
      {"sparse targets", {{2, 1}, {900000000, 2}, {2, 3}, {3, 4}, {900000000, 5}, {2, 9}}},
      {"no target", {{0, 1}, {-4, 2}, {2, 3}}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LinkMap map;
    for (const auto& [target, row] : c.links) map.add(target, row);
    map.finish();
    for (int64_t target : {int64_t{-4}, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4},
                           int64_t{900000000}, int64_t{900000001}}) {
      std::vector<int64_t> expected;
      if (target >= 1) {
        for (const auto& [t, row] : c.links) {
          if (t == target) expected.push_back(row);
        }
      }
      std::vector<int64_t> rows{-1};  // appended to, not replaced
      map.rowsLinkingTo(target, &rows);
      expected.insert(expected.begin(), -1);
      EXPECT_EQ(rows, expected) << "target " << target;
    }
  }
}

// Rows changed after the map was made (this connection's writes: a row moved to another
// target, unlinked, deleted, or added) are answered as a map made afresh would answer them,
// also after so many changes that the map groups its rows again. A map of keys far apart
// takes no change and says so.
TEST(LinkMapTest, ChangedRowsAnswerAsAFreshMap) {
  struct Case {
    const char* what;
    int rows;
    int changes;
  };
  const std::vector<Case> cases = {{"a few changes", 200, 30}, {"enough to group again", 300, 2500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(7);
    auto pick = [&](int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); };
    std::map<int64_t, int64_t> truth;  // row -> target, 0 for none
    LinkMap map;
    map.reserve(static_cast<size_t>(c.rows) + 1);
    for (int64_t row = 1; row <= c.rows; ++row) {
      truth[row] = pick(5) == 0 ? 0 : 1 + pick(40);
      map.add(truth[row], row);
    }
    map.finish();
    for (int i = 0; i < c.changes; ++i) {
      // Mostly existing rows; now and then a new row beyond the last.
      const int64_t row = pick(10) == 0 ? truth.rbegin()->first + 1 : 1 + pick(c.rows);
      const int64_t target = pick(6) == 0 ? 0 : 1 + pick(45);
      ASSERT_TRUE(map.set(row, target));
      truth[row] = target;
      if (i % 97 != 0 && i + 1 != c.changes) continue;
      for (int64_t t = 0; t <= 46; ++t) {
        std::vector<int64_t> expected, rows;
        for (const auto& [r, target] : truth) {
          if (target == t && t > 0) expected.push_back(r);
        }
        map.rowsLinkingTo(t, &rows);
        ASSERT_EQ(rows, expected) << "target " << t << " after " << i + 1 << " changes";
      }
    }
  }
  LinkMap sparse;
  sparse.add(900000000, 1);
  sparse.finish();
  EXPECT_FALSE(sparse.set(1, 2));
  LinkMap dense;
  dense.add(1, 1);
  dense.finish();
  EXPECT_FALSE(dense.set(1, 900000000)) << "a target far beyond the others";
  EXPECT_FALSE(dense.set(900000000, 1)) << "a row far beyond the others";
  LinkMap unfinished;
  unfinished.add(1, 1);
  EXPECT_FALSE(unfinished.set(1, 2));
}

// The room reserved ahead is a guess from a table's keys, which may lie anywhere up to the
// largest key there is: any guess is taken, and the map answers as without one.
TEST(LinkMapTest, AnyGuessOfTheRowsIsTaken) {
  for (size_t guess : {size_t{0}, size_t{1} << 40, static_cast<size_t>(std::numeric_limits<int64_t>::max())}) {
    SCOPED_TRACE(guess);
    LinkMap map;
    EXPECT_NO_THROW(map.reserve(guess));
    map.add(1, 1);
    map.add(2, 2);
    map.add(1, 3);
    map.finish();
    std::vector<int64_t> rows;
    map.rowsLinkingTo(1, &rows);
    EXPECT_EQ(rows, (std::vector<int64_t>{1, 3}));
  }
}

}  // namespace
}  // namespace coredata
