#include "platform/coredata/LinkMap.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace coredata {

namespace {

constexpr int64_t kWidest = std::numeric_limits<uint32_t>::max();
// The most rows a guess reserves room for (64 MiB of slots).
constexpr size_t kMostReserved = size_t{1} << 24;

// Counting costs one slot per possible key; worth it while the keys are not much sparser
// than the rows.
bool denseFor(size_t highest, size_t rows) { return highest <= 4 * rows + 1024; }

}  // namespace

void LinkMap::reserve(size_t rows) {
  // A guess from the table's keys, which may lie anywhere up to the largest there is: room
  // beyond this much is grown as rows come, never asked for ahead.
  if (dense_) targetOf_.reserve(std::min(rows, kMostReserved) + 1);
}

void LinkMap::add(int64_t target, int64_t row) {
  ++count_;
  if (dense_ && (row < 0 || row > kWidest || target > kWidest)) toPairs();
  if (!dense_) {
    if (target < 1) return;
    targets_.push_back(target);
    rows_.push_back(row);
    return;
  }
  const size_t r = static_cast<size_t>(row);
  // Grown in steps, not row by row: zeroing a few bytes per row costs more than the rows.
  if (r >= targetOf_.size()) targetOf_.resize(std::max(r + 1, std::min(targetOf_.capacity(), 2 * r + 2)), 0);
  if (target < 1) return;
  targetOf_[r] = static_cast<uint32_t>(target);
  highestTarget_ = std::max(highestTarget_, static_cast<uint32_t>(target));
}

void LinkMap::toPairs() {
  dense_ = false;
  for (size_t r = 0; r < targetOf_.size(); ++r) {
    if (targetOf_[r] == 0) continue;
    targets_.push_back(targetOf_[r]);
    rows_.push_back(static_cast<int64_t>(r));
  }
  targetOf_.clear();
  targetOf_.shrink_to_fit();
}

void LinkMap::finish() {
  finished_ = true;
  // The tail grown ahead holds no row.
  while (dense_ && !targetOf_.empty() && targetOf_.back() == 0) targetOf_.pop_back();
  if (dense_ && !(denseFor(targetOf_.size(), count_) && denseFor(highestTarget_, count_))) toPairs();
  if (dense_) {
    group();
    return;
  }
  const size_t count = rows_.size();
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

void LinkMap::group() {
  // offsets_[t] counts the rows of targets up to t, then, filled from the highest row
  // down, ends as the first position of t's rows: each target's rows stay ascending.
  offsets_.assign(static_cast<size_t>(highestTarget_) + 2, 0);
  size_t linked = 0;
  for (uint32_t t : targetOf_) {
    if (t != 0) {
      ++offsets_[t];
      ++linked;
    }
  }
  std::partial_sum(offsets_.begin(), offsets_.end(), offsets_.begin());
  grouped_.resize(linked);
  for (size_t r = targetOf_.size(); r-- > 0;) {
    if (const uint32_t t = targetOf_[r]; t != 0) grouped_[--offsets_[t]] = static_cast<uint32_t>(r);
  }
  moved_.clear();
  movedCount_ = 0;
  changed_ = false;
}

void LinkMap::rowsLinkingTo(int64_t target, std::vector<int64_t>* rows) const {
  if (!dense_) {
    auto [first, last] = std::equal_range(targets_.begin(), targets_.end(), target);
    rows->insert(rows->end(), rows_.begin() + (first - targets_.begin()), rows_.begin() + (last - targets_.begin()));
    return;
  }
  if (target < 1 || target > kWidest) return;
  const auto t = static_cast<uint32_t>(target);
  const size_t from = rows->size();
  if (t + size_t{1} < offsets_.size()) {
    for (uint32_t i = offsets_[t]; i < offsets_[t + 1]; ++i) {
      // A row moved to another target since the grouping is no longer one of t's.
      if (!changed_ || targetOf_[grouped_[i]] == t) rows->push_back(grouped_[i]);
    }
  }
  if (movedCount_ == 0) return;
  auto moved = moved_.find(t);
  if (moved == moved_.end()) return;
  for (uint32_t r : moved->second) {
    if (targetOf_[r] == t) rows->push_back(r);
  }
  std::sort(rows->begin() + static_cast<std::ptrdiff_t>(from), rows->end());
  rows->erase(std::unique(rows->begin() + static_cast<std::ptrdiff_t>(from), rows->end()), rows->end());
}

bool LinkMap::set(int64_t row, int64_t target) {
  if (!finished_ || !dense_ || row < 1 || row > kWidest || target > kWidest) return false;
  const uint32_t t = target < 1 ? 0 : static_cast<uint32_t>(target);
  const auto r = static_cast<size_t>(row);
  // Keys far beyond those known would make the counting slots many.
  if (!denseFor(r, targetOf_.size()) || !denseFor(t, targetOf_.size())) return false;
  if (r >= targetOf_.size()) targetOf_.resize(r + 1, 0);
  if (targetOf_[r] == t) return true;
  targetOf_[r] = t;
  changed_ = true;
  if (t == 0) return true;
  highestTarget_ = std::max(highestTarget_, t);
  moved_[t].push_back(static_cast<uint32_t>(r));
  // Many changes since the grouping: group again, so lookups stay one range.
  if (++movedCount_ > 1024 + targetOf_.size() / 8) group();
  return true;
}

}  // namespace coredata
