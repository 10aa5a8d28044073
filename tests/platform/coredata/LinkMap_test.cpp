#include "platform/coredata/LinkMap.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace coredata
