#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"

namespace uikit {

// The inserts, deletes and reloads of one batch of table updates (beginUpdates ...
// endUpdates), and what they mean for the table's sections and rows. Paths and sections
// being deleted or reloaded are counted as they were before the batch, those being
// inserted as they are after it (the platform's rule). UITableView applies it.
struct TableUpdateBatch {
  IndexSet insertedSections, deletedSections, reloadedSections;
  std::set<IndexPath> insertedRows, deletedRows, reloadedRows;

  // Where the sections that survive the batch go: for each section after it, the section it
  // was before (nothing for an inserted one), and for each section before it, the section
  // it becomes (nothing for a deleted one).
  struct SectionMap {
    std::vector<std::optional<size_t>> newToOld;
    std::vector<std::optional<size_t>> oldToNew;
  };

  // The checks, each answering the first fault it finds in the platform's words, or
  // nothing. `old` and `counts` are the rows per section before and after the batch.
  //  - against the table before: deletes and reloads name sections and rows it had, and no
  //    row is both deleted and reloaded;
  std::optional<std::string> faultBefore(const std::vector<size_t>& old) const;
  //  - the number of sections after: before, plus inserted, minus deleted; inserted
  //    sections exist after;
  std::optional<std::string> faultInSections(size_t oldSections, size_t newSections) const;
  //  - every surviving section not reloaded has its rows before, plus inserted, minus
  //    deleted; inserted rows exist after.
  std::optional<std::string> faultInRows(const std::vector<size_t>& old, const std::vector<size_t>& counts,
                                         const SectionMap& map) const;

  // The map of a batch that passed faultInSections.
  SectionMap mapSections(size_t oldSections, size_t newSections) const;
  // Where the row at `path` before the batch is after it: moved by the deletes before it
  // and the inserts up to it; nothing when it, or its section, was deleted or reloaded.
  std::optional<IndexPath> pathAfter(const IndexPath& path, const SectionMap& map) const;
};

}  // namespace uikit
