#pragma once

// Internal to the store: which rows of a table link to a key through one link column.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace coredata {

// The rows of one table whose link column holds each key, made from the table's rows met
// in ascending key order (add(), then finish()), and kept up to date with this
// connection's own writes (set()). The store file has no index of its link columns (and
// gets none, so its layout stays as it is): one read of the table fills the maps of all
// its link columns, which then answer every relationship followed and every fetch of the
// objects linked to one object.
class LinkMap {
 public:
  // Room for rows with keys below `rows`, a guess made before reading (any value: a guess
  // beyond what a map of a few million rows needs reserves that much and no more).
  void reserve(size_t rows);
  // The row `row` links to `target`; rows come in ascending order. Targets below 1 name
  // no object (keys start at 1) and are left out.
  void add(int64_t target, int64_t row);
  // Ready for lookups and set(); nothing is added after.
  void finish();

  // Appends the rows linking to `target`, ascending.
  void rowsLinkingTo(int64_t target, std::vector<int64_t>* rows) const;

  // The row `row` now links to `target` (below 1: to nothing; a row deleted links to
  // nothing), as this connection wrote it. False when this map cannot take the change
  // (keys far apart or beyond 32 bits): the caller then drops the map.
  [[nodiscard]] bool set(int64_t row, int64_t target);

 private:
  // Keys handed out in order (the usual case) are kept densely: the target of each row by
  // its key, and the rows grouped by target by counting, in one pass (offsets_[t] ..
  // offsets_[t + 1] are the positions in grouped_ of target t's rows). Rows changed since
  // the grouping are in moved_ by their new target; once a row changed, a grouped row
  // whose target is no longer the group's is skipped by checking targetOf_. Keys far apart are kept as sorted (target, row)
  // pairs instead, which take no change.
  void group();
  void toPairs();

  bool dense_ = true;
  bool finished_ = false;
  uint32_t highestTarget_ = 0;
  size_t count_ = 0;
  std::vector<uint32_t> targetOf_;  // by row key; 0 for none
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> grouped_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> moved_;
  size_t movedCount_ = 0;
  bool changed_ = false;  // some row's target changed since the grouping
  // The sparse form.
  std::vector<int64_t> targets_;
  std::vector<int64_t> rows_;
};

}  // namespace coredata
