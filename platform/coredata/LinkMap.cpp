#include "platform/coredata/LinkMap.h"

#include <algorithm>
#include <numeric>

namespace coredata {

void LinkMap::finish() {
  const size_t count = rows_.size();
  const int64_t highest = targets_.empty() ? 0 : *std::max_element(targets_.begin(), targets_.end());
  // Counting costs one slot per possible target; worth it while the targets are not much
  // sparser than the rows (and the positions fit the offsets).
  dense_ = count < UINT32_MAX && highest <= static_cast<int64_t>(4 * count + 1024);
  if (dense_) {
    offsets_.assign(static_cast<size_t>(highest) + 2, 0);
    for (int64_t t : targets_) ++offsets_[static_cast<size_t>(t) + 1];
    std::partial_sum(offsets_.begin(), offsets_.end(), offsets_.begin());
    // Placed in the order met, so each target's rows stay ascending.
    std::vector<int64_t> grouped(count);
    std::vector<uint32_t> next(offsets_.begin(), offsets_.end() - 1);
    for (size_t i = 0; i < count; ++i) grouped[next[static_cast<size_t>(targets_[i])]++] = rows_[i];
    rows_.swap(grouped);
    targets_.clear();
    targets_.shrink_to_fit();
    return;
  }
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return targets_[a] < targets_[b]; });
  std::vector<int64_t> targets(count), rows(count);
  for (size_t i = 0; i < count; ++i) {
    targets[i] = targets_[order[i]];
    rows[i] = rows_[order[i]];
  }
  targets_.swap(targets);
  rows_.swap(rows);
}

void LinkMap::rowsLinkingTo(int64_t target, std::vector<int64_t>* rows) const {
  if (dense_) {
    if (target < 1 || static_cast<size_t>(target) + 1 >= offsets_.size()) return;
    const size_t t = static_cast<size_t>(target);
    rows->insert(rows->end(), rows_.begin() + offsets_[t], rows_.begin() + offsets_[t + 1]);
    return;
  }
  auto [first, last] = std::equal_range(targets_.begin(), targets_.end(), target);
  rows->insert(rows->end(), rows_.begin() + (first - targets_.begin()), rows_.begin() + (last - targets_.begin()));
}

}  // namespace coredata
