#pragma once

// Internal to the store: which rows of a table link to a key through one link column.

#include <cstdint>
#include <vector>

namespace coredata {

// The rows of one table whose link column holds each key, made from the table's rows met
// in ascending key order (add(), then finish()). The store file has no index of its link
// columns (and gets none, so its layout stays as it is): one read of the table fills the
// maps of all its link columns, which then answer every relationship followed and every
// fetch of the objects linked to one object.
class LinkMap {
 public:
  // Room for `rows` rows, a guess made before reading.
  void reserve(size_t rows) {
    targets_.reserve(rows);
    rows_.reserve(rows);
  }
  // The row `row` links to `target`; rows come in ascending order. Targets below 1 name
  // no object (keys start at 1) and are left out.
  void add(int64_t target, int64_t row) {
    if (target < 1) return;
    targets_.push_back(target);
    rows_.push_back(row);
  }
  // Ready for lookups; nothing is added after.
  void finish();

  // Appends the rows linking to `target`, ascending.
  void rowsLinkingTo(int64_t target, std::vector<int64_t>* rows) const;

 private:
  // Dense targets (the usual case: keys of the target table, which are handed out in
  // order) are grouped by counting, in one pass: offsets_[t] .. offsets_[t + 1] are the
  // positions in rows_ of target t. Sparse ones are sorted as (target, row) pairs.
  bool dense_ = false;
  std::vector<int64_t> targets_;
  std::vector<int64_t> rows_;
  std::vector<uint32_t> offsets_;
};

}  // namespace coredata
