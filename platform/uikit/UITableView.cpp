/*
 * Lays out a table's rows as a column of cells, creating cells only for rows inside the viewport
 * and recycling the others through per-identifier reuse pools. Row counts are read from the data
 * source on each reload and kept in rowCounts_. Insert, delete and reload calls are collected in a
 * Batch. When the outermost endUpdates arrives, the batch is checked against the data source's new
 * counts, then used to move visible cells, measured heights and the selection to their new paths.
 * geometry() computes every header, row and footer position from the counts, measured heights and
 * delegate heights, and layOutRows picks the rows in view from it.
 */
#include "platform/uikit/UITableView.h"

#include <algorithm>

#include "platform/uikit/ProgrammingError.h"
#include "platform/uikit/UIScreen.h"

namespace uikit {

UITableView::UITableView(Rect initialFrame, UITableViewStyle style) : UIView(initialFrame), style_(style) {}

void UITableView::setBackgroundView(std::shared_ptr<UIView> view) {
  // Setting the same view again is a no-op; a different one replaces the old, which leaves the
  // view tree first.
  if (backgroundView_ == view) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) {
    backgroundView_->frame = bounds();
    // Index 0 keeps the background behind every cell, which is added later with addSubview.
    insertSubview(backgroundView_, 0);
  }
}

void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  // The header's height is where the first section starts in geometry(), so every row may move.
  setNeedsLayout();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  setNeedsLayout();
}

void UITableView::setEditing(bool editing, bool animated) {
  (void)animated;
  editing_ = editing;
  // Only cells on screen now are updated here; layOutRows applies editing_ to every visible cell,
  // so cells that come into view later pick it up too.
  for (auto& [path, cell] : visible_) cell->setEditing(editing);
  setNeedsLayout();
}

// --- Cells and reuse ---------------------------------------------------------------------------

void UITableView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory) {
  factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
  // operator[] makes an empty pool for a new identifier. The most recently enqueued cell is handed
  // out first, with its selection cleared before prepareForReuse.
  auto& pool = reusePool_[reuseIdentifier];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    cell->setSelected(false);
    cell->prepareForReuse();
    return cell;
  }
  auto it = factories_.find(reuseIdentifier);
  // With no pooled cell and no usable factory the result is nullptr, which the IndexPath overload
  // turns into a ProgrammingError.
  if (it == factories_.end() || !it->second) return nullptr;
  auto cell = it->second(reuseIdentifier);
  // A fresh cell is prepared before it is returned; a pooled cell was prepared in layOutRows
  // before it was first displayed.
  if (cell) cell->ensurePrepared();
  return cell;
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                                const IndexPath& indexPath) {
  auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier);
  if (!cell) {
    throw ProgrammingError("unable to dequeue a cell with identifier " + reuseIdentifier + " for row " +
                           indexPath.description() + " - a cell class must be registered for the identifier");
  }
  return cell;
}

void UITableView::enqueue(std::shared_ptr<UITableViewCell> cell) {
  cell->removeFromSuperview();
  // A cell with an empty reuse identifier is removed from the table and not pooled, so it is
  // dropped once the caller lets it go.
  if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(std::move(cell));
}

void UITableView::dropVisibleCells() {
  visibleTitles_.clear();
  // The map is taken out and emptied first, so visible_ is empty once every cell has been handed
  // to the pool.
  auto cells = std::move(visible_);
  visible_.clear();
  for (auto& [path, cell] : cells) enqueue(cell);
}

// --- Data --------------------------------------------------------------------------------------

void UITableView::takeCounts() {
  ++countsTaken_;
  rowCounts_.clear();
  // With no data source, rowCounts_ stays empty and the table has zero sections.
  if (auto ds = source()) {
    const size_t sections = ds->numberOfSectionsInTableView(*this);
    rowCounts_.reserve(sections);
    for (size_t s = 0; s < sections; ++s) rowCounts_.push_back(ds->numberOfRowsInSection(*this, s));
  }
}

void UITableView::reloadData() {
  // Any pending batch is discarded, since a reload reads every count afresh and the recorded
  // changes no longer apply.
  batch_ = Batch{};
  takeCounts();
  loaded_ = true;
  dropVisibleCells();
  selected_.reset();
  setNeedsLayout();
}

void UITableView::beginUpdates() { ++updateDepth_; }

void UITableView::endUpdates() {
  // An unmatched endUpdates is ignored. Only the call that closes the outermost beginUpdates
  // applies the batch: begin, begin, end, end applies once, at the last end.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  applyBatch();
}

// One insert/delete/reload call: recorded in the open batch, or a batch of its own.
#define TF_TABLE_UPDATE(body)            \
  do {                                   \
    lastAnimation_ = animation;          \
    const bool own = updateDepth_ == 0;  \
    if (own) beginUpdates();             \
    body;                                \
    if (own) endUpdates();               \
  } while (0)

void UITableView::insertSections(const IndexSet& sections, UITableViewRowAnimation animation) {
  // A call outside beginUpdates opens and closes a batch of its own and is applied at once; inside
  // one it only records. Only the last call's animation is kept in lastAnimation_.
  TF_TABLE_UPDATE(batch_.insertedSections.insert(sections.begin(), sections.end()));
}
void UITableView::deleteSections(const IndexSet& sections, UITableViewRowAnimation animation) {
  TF_TABLE_UPDATE(batch_.deletedSections.insert(sections.begin(), sections.end()));
}
void UITableView::reloadSections(const IndexSet& sections, UITableViewRowAnimation animation) {
  TF_TABLE_UPDATE(batch_.reloadedSections.insert(sections.begin(), sections.end()));
}
void UITableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, UITableViewRowAnimation animation) {
  TF_TABLE_UPDATE(batch_.insertedRows.insert(paths.begin(), paths.end()));
}
void UITableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, UITableViewRowAnimation animation) {
  TF_TABLE_UPDATE(batch_.deletedRows.insert(paths.begin(), paths.end()));
}
void UITableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, UITableViewRowAnimation animation) {
  TF_TABLE_UPDATE(batch_.reloadedRows.insert(paths.begin(), paths.end()));
}
#undef TF_TABLE_UPDATE

void UITableView::failBatch(const std::string& message) {
  // Before throwing, the table reads the current counts again and drops all cells and the
  // selection, so a caller that catches the error finds rows that match the data source.
  takeCounts();
  dropVisibleCells();
  selected_.reset();
  setNeedsLayout();
  throw InternalInconsistency("Invalid update: " + message);
}

void UITableView::applyBatch() {
  // The batch is taken out before any check, so a failed batch is not applied again by the next
  // endUpdates.
  Batch b = std::move(batch_);
  batch_ = Batch{};
  auto ds = source();
  // Before the first load, or with no data source, there are no cells to move, so a full reload is
  // done instead.
  if (!loaded_ || !ds) {
    reloadData();
    return;
  }
  const std::vector<size_t> old = rowCounts_;
  // Three checks in turn, each throwing through failBatch: the batch against the old counts, its
  // section changes against the new section count, then the new row counts against the old through
  // the section map.
  if (auto fault = b.faultBefore(old)) failBatch(*fault);
  const size_t newSections = ds->numberOfSectionsInTableView(*this);
  if (auto fault = b.faultInSections(old.size(), newSections)) failBatch(*fault);
  const auto map = b.mapSections(old.size(), newSections);
  std::vector<size_t> counts(newSections);
  for (size_t n = 0; n < newSections; ++n) counts[n] = ds->numberOfRowsInSection(*this, n);
  if (auto fault = b.faultInRows(old, counts, map)) failBatch(*fault);

  // The batch adds up: take the new counts and move the surviving cells and selection.
  rowCounts_ = counts;
  // countsTaken_ goes up here as it does in takeCounts, once for each new set of counts.
  ++countsTaken_;
  std::map<IndexPath, std::shared_ptr<UITableViewCell>> moved;
  auto cells = std::move(visible_);
  visible_.clear();
  for (auto& [path, cell] : cells) {
    // A path with no place after the batch sends its cell to the pool; the others are keyed by
    // their new paths.
    if (auto to = b.pathAfter(path, map)) {
      moved[*to] = cell;
    } else {
      enqueue(cell);
    }
  }
  visible_ = std::move(moved);
  // A measured height belongs to its row, wherever the batch moves it.
  std::map<IndexPath, double> measures;
  for (const auto& [path, height] : measuredHeights_) {
    // Heights of rows with no place after the batch are dropped.
    if (auto to = b.pathAfter(path, map)) measures[*to] = height;
  }
  measuredHeights_ = std::move(measures);
  // The selection follows its row and is cleared when the row has no place after the batch.
  if (selected_) selected_ = b.pathAfter(*selected_, map);
  setNeedsLayout();
}

// --- Rows on screen -----------------------------------------------------------------------------

UITableView::Geometry UITableView::geometry() {
  Geometry g;
  auto d = delegate.lock();
  auto ds = source();
  // Content starts below the table header, at whatever height its frame has now.
  double y = tableHeaderView_ ? tableHeaderView_->frame.height() : 0;
  const size_t sections = rowCounts_.size();
  g.sections.resize(sections);
  g.rowY.resize(sections);
  g.rowHeight.resize(sections);
  for (size_t s = 0; s < sections; ++s) {
    SectionGeometry& sg = g.sections[s];
    if (ds) {
      if (auto named = ds->namedTitleForHeaderInSection(*this, s)) {
        sg.header = named->text();
        sg.headerNames = named->names();
      }
      sg.footer = ds->titleForFooterInSection(*this, s);
    }
    // A non-empty title gets 28 points; without one, Grouped tables keep an 18-point gap and Plain
    // ones none. A Grouped section with no header title starts 18 below the previous footer unless
    // the delegate returns a height.
    const double defaultHeader = sg.header && !sg.header->empty() ? 28 : (style_ == UITableViewStyle::Grouped ? 18 : 0);
    const double defaultFooter = sg.footer && !sg.footer->empty() ? 28 : (style_ == UITableViewStyle::Grouped ? 18 : 0);
    sg.headerY = y;
    sg.headerHeight = d ? d->heightForHeaderInSection(*this, s).value_or(defaultHeader) : defaultHeader;
    y += sg.headerHeight;
    const size_t rows = rowCounts_[s];
    g.rowY[s].resize(rows);
    g.rowHeight[s].resize(rows);
    for (size_t r = 0; r < rows; ++r) {
      const auto measured = measuredHeights_.find(IndexPath(s, r));
      // A measured height wins over the delegate's height, which wins over rowHeight.
      const double h = measured != measuredHeights_.end() ? measured->second
                       : d ? d->heightForRowAtIndexPath(*this, IndexPath(s, r)).value_or(rowHeight)
                           : rowHeight;
      g.rowY[s][r] = y;
      g.rowHeight[s][r] = h;
      y += h;
    }
    sg.footerY = y;
    sg.footerHeight = d ? d->heightForFooterInSection(*this, s).value_or(defaultFooter) : defaultFooter;
    y += sg.footerHeight;
  }
  if (tableFooterView_) y += tableFooterView_->frame.height();
  g.contentHeight = y;
  return g;
}

double UITableView::estimatedRowHeight(const IndexPath& indexPath) {
  auto d = delegate.lock();
  return d ? d->heightForRowAtIndexPath(*this, indexPath).value_or(rowHeight) : rowHeight;
}

void UITableView::setMeasuredRowHeight(const IndexPath& indexPath, double height) {
  // Zero, negative and NaN heights are ignored (NaN fails height > 0), as are paths outside the
  // current counts.
  if (!(height > 0) || indexPath.section >= rowCounts_.size() || indexPath.row >= rowCounts_[indexPath.section]) return;
  measuredHeights_[indexPath] = height;
  // For a visible self-sizing cell the height is also learned under its reuse identifier and
  // estimated height, so later rows of the same kind and estimate can start at it.
  if (auto it = visible_.find(indexPath); it != visible_.end() && it->second->selfSizing) {
    learnedHeights_[{it->second->reuseIdentifier(), estimatedRowHeight(indexPath)}] = height;
  }
  setNeedsLayout();
}

// A self-sizing cell just made for an unmeasured row: laid out at the height measured for a
// like row, when there is one. Answers whether that moved the row's height.
bool UITableView::presumeMeasuredHeight(const IndexPath& indexPath, const UITableViewCell& cell) {
  // If a note cell estimated at 44 was earlier measured at 80, a new unmeasured note row estimated
  // at 44 is set to 80, and the answer is true since 80 differs from 44.
  if (!cell.selfSizing || learnedHeights_.empty() || measuredHeights_.count(indexPath)) return false;
  const double estimate = estimatedRowHeight(indexPath);
  auto learned = learnedHeights_.find({cell.reuseIdentifier(), estimate});
  if (learned == learnedHeights_.end()) return false;
  measuredHeights_[indexPath] = learned->second;
  return learned->second != estimate;
}

std::optional<double> UITableView::measuredRowHeight(const IndexPath& indexPath) const {
  auto it = measuredHeights_.find(indexPath);
  if (it == measuredHeights_.end()) return std::nullopt;
  return it->second;
}

void UITableView::setRenderedViewportHeight(std::optional<double> height) {
  // A missing, zero, negative or NaN height clears the rendered height, so the frame-based height
  // is used again.
  renderedViewportHeight_ = height && *height > 0 ? height : std::nullopt;
  setNeedsLayout();
}

double UITableView::viewportHeight() const {
  if (renderedViewportHeight_) return *renderedViewportHeight_;
  return frameViewportHeight();
}

// A frame with no positive height falls back to the screen height, 667.
double UITableView::frameViewportHeight() const { return frame.height() > 0 ? frame.height() : UIScreen::kHeight; }

void UITableView::layoutSubviews() {
  // A layout before any reload reads the counts first.
  if (!loaded_) reloadData();
  auto ds = source();
  if (!ds) {
    dropVisibleCells();
    return;
  }
  if (backgroundView_) backgroundView_->frame = bounds();
  // Cells that came into view at a height learned from like rows move the rows below them:
  // the rows in view are picked again (a few times at most, as each pass only adds cells).
  for (int pass = 0; layOutRows() && pass < 3; ++pass) {
  }
}

bool UITableView::layOutRows() {
  auto ds = source();
  Geometry g = geometry();
  const double viewport = viewportHeight();
  // The offset may rise until the content's end meets the viewport's bottom. With content 1000
  // high and a viewport of 667 it stays within 0 to 333, and content shorter than the viewport
  // pins it at 0.
  contentOffsetY_ = std::clamp(contentOffsetY_, 0.0, std::max(0.0, g.contentHeight - viewport));
  const double top = contentOffsetY_;
  const double bottom = top + viewport;

  std::set<IndexPath> wanted;
  for (size_t s = 0; s < g.rowY.size(); ++s) {
    const auto& ys = g.rowY[s];
    // Rows are in increasing y: start at the first row ending below the top.
    auto first = std::upper_bound(ys.begin(), ys.end(), top, [](double t, double y) { return t < y; });
    // upper_bound finds the first row starting below top, and the row before it contains top. With
    // rows at 0, 44 and 88 and top 50, it points at 88 and r becomes 1.
    size_t r = first == ys.begin() ? 0 : static_cast<size_t>(first - ys.begin()) - 1;
    for (; r < ys.size() && ys[r] < bottom; ++r) {
      // A row ending exactly at top, or starting exactly at bottom, is left out.
      if (ys[r] + g.rowHeight[s][r] > top) wanted.insert(IndexPath(s, r));
    }
  }
  // Cells that scrolled out go back to the pool before new cells are asked for, so the data
  // source's dequeue can reuse them in this same pass.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (!wanted.count(it->first)) {
      enqueue(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  visibleTitles_.clear();
  for (size_t s = 0; s < g.sections.size(); ++s) {
    const SectionGeometry& sg = g.sections[s];
    // Titles of zero height are never listed.
    const auto inView = [&](double y, double h) { return h > 0 && y < bottom && y + h > top; };
    if (sg.header && !sg.header->empty() && inView(sg.headerY, sg.headerHeight)) {
      visibleTitles_.push_back({s, false, sg.headerY, sg.headerHeight, *sg.header, sg.headerNames});
    }
    if (sg.footer && !sg.footer->empty() && inView(sg.footerY, sg.footerHeight)) {
      visibleTitles_.push_back({s, true, sg.footerY, sg.footerHeight, *sg.footer});
    }
  }
  auto d = delegate.lock();
  bool moved = false;
  for (const auto& path : wanted) {
    if (visible_.count(path)) continue;
    auto cell = ds->cellForRowAtIndexPath(*this, path);
    // Cells added earlier in this pass stay in visible_ when this throws.
    if (!cell) {
      throw InternalInconsistency("UITableView dataSource returned a nil cell for row at index path " + path.description());
    }
    cell->ensurePrepared();
    addSubview(cell);
    visible_[path] = cell;
    // willDisplayCell runs once the cell is both a subview and in visible_, and only for cells
    // newly added in this pass.
    if (d) d->willDisplayCell(*this, *cell, path);
    // A presumed height changes the geometry this pass used, so true asks layoutSubviews for
    // another pass.
    if (presumeMeasuredHeight(path, *cell)) moved = true;
  }
  for (auto& [path, cell] : visible_) {
    // Every visible cell, old or new, takes its frame from this pass's geometry at the table's
    // full width.
    cell->frame = Rect::make(0, g.rowY[path.section][path.row], frame.width(), g.rowHeight[path.section][path.row]);
    cell->setSelected(selected_ == path);
    cell->setEditing(editing_);
  }
  return moved;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const IndexPath& indexPath) {
  // Pending layout runs first, so the answer matches the current offset and counts; a row that
  // exists but is off screen gives nullptr.
  layoutIfNeeded();
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<UITableView::SectionTitle> UITableView::visibleSectionTitles() {
  layoutIfNeeded();
  return visibleTitles_;
}

// Searches only the visible cells, as they stand, without laying out first.
std::optional<IndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) const {
  for (const auto& [path, c] : visible_) {
    if (c.get() == &cell) return path;
  }
  return std::nullopt;
}

std::vector<IndexPath> UITableView::indexPathsForVisibleRows() {
  layoutIfNeeded();
  std::vector<IndexPath> out;
  for (const auto& [path, cell] : visible_) out.push_back(path);
  return out;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<UITableViewCell>> out;
  for (const auto& [path, cell] : visible_) out.push_back(cell);
  return out;
}

// --- Selection and scrolling --------------------------------------------------------------------

void UITableView::selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                                       UITableViewScrollPosition position) {
  // A path outside the current counts is ignored and leaves the old selection in place; nullopt
  // clears the selection.
  if (indexPath && (indexPath->section >= rowCounts_.size() || indexPath->row >= rowCounts_[indexPath->section])) return;
  selected_ = indexPath;
  for (auto& [path, cell] : visible_) cell->setSelected(selected_ == path);
  if (indexPath && position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(*indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated) {
  (void)animated;
  if (selected_ != indexPath) return;
  selected_.reset();
  if (auto it = visible_.find(indexPath); it != visible_.end()) it->second->setSelected(false);
}

void UITableView::setContentOffsetY(double y) {
  // Only the lower bound applies here; the upper bound is applied in layOutRows, once the content
  // height is known.
  contentOffsetY_ = std::max(0.0, y);
  setNeedsLayout();
}

void UITableView::scrollToRowAtIndexPath(const IndexPath& indexPath, UITableViewScrollPosition position, bool animated) {
  (void)animated;
  if (!loaded_) reloadData();
  Geometry g = geometry();
  // A path outside the current counts does nothing.
  if (indexPath.section >= g.rowY.size() || indexPath.row >= g.rowY[indexPath.section].size()) return;
  const double y = g.rowY[indexPath.section][indexPath.row];
  const double h = g.rowHeight[indexPath.section][indexPath.row];
  const double viewport = viewportHeight();
  switch (position) {
    // For a row at 400 and 44 high in a 667 viewport, Middle asks for 400 + 22 - 333.5 = 88.5, and
    // Bottom asks for 444 - 667, which setContentOffsetY raises to 0.
    case UITableViewScrollPosition::Middle: setContentOffsetY(y + h / 2 - viewport / 2); break;
    case UITableViewScrollPosition::Bottom: setContentOffsetY(y + h - viewport); break;
    case UITableViewScrollPosition::Top:
    // None scrolls like Top, putting the row's top at the viewport's top.
    case UITableViewScrollPosition::None: setContentOffsetY(y); break;
  }
}

}  // namespace uikit
