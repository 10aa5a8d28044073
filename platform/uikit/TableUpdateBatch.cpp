/*
 * Checks one batch of table updates against the row counts before and after it, and maps surviving
 * sections and rows to their places after the batch. Each check returns the first fault it meets
 * as a message, or nothing. mapSections expects a batch that has passed faultInSections, and
 * faultInRows and pathAfter both take the map it builds. Deletes and reloads are read with the old
 * section and row numbers and inserts with the new ones, and every count and shift below keeps
 * that split.
 */
#include "platform/uikit/TableUpdateBatch.h"

#include <algorithm>

namespace uikit {
namespace {

std::string str(size_t n) { return std::to_string(n); }

// Called with old section indexes for deletes and with new ones for inserts.
size_t countIn(const std::set<IndexPath>& paths, size_t section) {
  return static_cast<size_t>(
      std::count_if(paths.begin(), paths.end(), [&](const IndexPath& p) { return p.section == section; }));
}

}  // namespace

// Section checks run before row checks, and deletes before reloads, so a batch with several faults
// reports the first one in that order.
std::optional<std::string> TableUpdateBatch::faultBefore(const std::vector<size_t>& old) const {
  const size_t oldSections = old.size();
  for (size_t s : deletedSections) {
    if (s >= oldSections) return "attempt to delete section " + str(s) + ", but there are only " + str(oldSections) + " sections before the update";
  }
  for (size_t s : reloadedSections) {
    if (s >= oldSections) return "attempt to reload section " + str(s) + ", but there are only " + str(oldSections) + " sections before the update";
  }
  for (const auto& p : deletedRows) {
    // The section test runs first so old[p.section] is read only in range; the message repeats
    // that guard and reports 0 rows for a section that did not exist.
    if (p.section >= oldSections || p.row >= old[p.section]) {
      return "attempt to delete row " + str(p.row) + " from section " + str(p.section) + " which only contains " +
             str(p.section < oldSections ? old[p.section] : 0) + " rows before the update";
    }
    // A path that is both deleted and reloaded is caught only after its range has passed.
    if (reloadedRows.count(p)) return "attempt to delete and reload the same index path " + p.description();
  }
  for (const auto& p : reloadedRows) {
    if (p.section >= oldSections || p.row >= old[p.section]) {
      return "attempt to reload row " + str(p.row) + " from section " + str(p.section) + " which only contains " +
             str(p.section < oldSections ? old[p.section] : 0) + " rows before the update";
    }
  }
  return std::nullopt;
}

std::optional<std::string> TableUpdateBatch::faultInSections(size_t oldSections, size_t newSections) const {
  // For example, 4 sections before, 1 inserted and 2 deleted means exactly 3 sections must exist
  // after the batch.
  const size_t expectedSections = oldSections + insertedSections.size() - deletedSections.size();
  if (newSections != expectedSections) {
    return "invalid number of sections. The number of sections contained in the table view after the update (" +
           str(newSections) + ") must be equal to the number of sections contained in the table view before the update (" +
           str(oldSections) + "), plus or minus the number of sections inserted or deleted (" +
           str(insertedSections.size()) + " inserted, " + str(deletedSections.size()) + " deleted).";
  }
  // Inserted sections use new indexes, so they are checked against the count after the batch.
  for (size_t s : insertedSections) {
    if (s >= newSections) return "attempt to insert section " + str(s) + " but there are only " + str(newSections) + " sections after the update";
  }
  return std::nullopt;
}

std::optional<std::string> TableUpdateBatch::faultInRows(const std::vector<size_t>& old,
                                                         const std::vector<size_t>& counts,
                                                         const SectionMap& map) const {
  const size_t newSections = counts.size();
  for (size_t n = 0; n < newSections; ++n) {
    // Inserted sections have no old count to compare with, and reloaded sections may change their
    // rows freely, so both are skipped.
    if (!map.newToOld[n] || reloadedSections.count(*map.newToOld[n])) continue;
    const size_t o = *map.newToOld[n];
    // Inserts are counted under the new index and deletes under the old one, matching how each is
    // recorded.
    const size_t inserted = countIn(insertedRows, n);
    const size_t deleted = countIn(deletedRows, o);
    // Written as sums so no unsigned subtraction can wrap: 5 rows before, 2 deleted and 1 inserted
    // need 4 after, since 4 + 2 == 5 + 1.
    if (counts[n] + deleted != old[o] + inserted) {
      return "invalid number of rows in section " + str(n) +
             ". The number of rows contained in an existing section after the update (" + str(counts[n]) +
             ") must be equal to the number of rows contained in that section before the update (" + str(old[o]) +
             "), plus or minus the number of rows inserted or deleted from that section (" + str(inserted) +
             " inserted, " + str(deleted) + " deleted) and plus or minus the number of rows moved into or out of "
             "that section (0 moved in, 0 moved out).";
    }
  }
  for (const auto& p : insertedRows) {
    if (p.section >= newSections || p.row >= counts[p.section]) {
      return "attempt to insert row " + str(p.row) + " into section " + str(p.section) + ", but there are only " +
             str(p.section < newSections ? counts[p.section] : 0) + " rows in section " + str(p.section) +
             " after the update";
    }
  }
  return std::nullopt;
}

TableUpdateBatch::SectionMap TableUpdateBatch::mapSections(size_t oldSections, size_t newSections) const {
  // Both vectors start with every entry empty, so inserted new sections and deleted old ones stay
  // unmapped.
  SectionMap map{std::vector<std::optional<size_t>>(newSections), std::vector<std::optional<size_t>>(oldSections)};
  size_t nextOld = 0;
  for (size_t n = 0; n < newSections; ++n) {
    // Each new section that is not inserted takes the next old section that is not deleted, in
    // order. With 3 old sections, old 1 deleted and new 0 inserted, newToOld is {none, 0, 2} and
    // oldToNew is {1, none, 2}.
    if (insertedSections.count(n)) continue;
    while (nextOld < oldSections && deletedSections.count(nextOld)) ++nextOld;
    // Relies on the batch having passed faultInSections to keep nextOld below oldSections.
    map.newToOld[n] = nextOld;
    map.oldToNew[nextOld] = n;
    ++nextOld;
  }
  return map;
}

std::optional<IndexPath> TableUpdateBatch::pathAfter(const IndexPath& p, const SectionMap& map) const {
  const size_t oldSections = map.oldToNew.size();
  // Rows of deleted or reloaded sections, and rows that are themselves deleted or reloaded, have
  // no place after the batch.
  if (p.section >= oldSections || !map.oldToNew[p.section] || reloadedSections.count(p.section)) return std::nullopt;
  if (deletedRows.count(p) || reloadedRows.count(p)) return std::nullopt;
  const size_t n = *map.oldToNew[p.section];
  size_t row = p.row;
  // The row first moves toward the top past deletes above it in its old section, then down past
  // inserts in its new section.
  for (const auto& d : deletedRows) {
    if (d.section == p.section && d.row < p.row) --row;
  }
  // The set orders paths by section and then row, so inserts come in ascending order and each one
  // at or above the running position pushes the row down. For example, row 3 with rows 0 and 1
  // deleted becomes 2, and inserts at 0 and 2 make it 3 and then 4.
  for (const auto& i : insertedRows) {
    if (i.section != n) continue;
    if (i.row <= row) ++row;
  }
  return IndexPath(n, row);
}

}  // namespace uikit
