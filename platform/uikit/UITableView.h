#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/TableUpdateBatch.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UIView.h"

namespace uikit {

enum class UITableViewStyle { Plain = 0, Grouped = 1 };
// Carried for the renderer only.
enum class UITableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };
enum class UITableViewCellSeparatorStyle { None = 0, SingleLine = 1 };
enum class UITableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };

// A scrolling list of rows in sections (the platform's UITableView).
//
// Counts. The table keeps the section and row counts it last took from its data source:
// reloadData takes them at once (and throws away the cells on screen); a batch of
// updates (beginUpdates ... endUpdates, or one insert/delete/reload call on its own)
// checks them as the platform does: after the batch the data source must report, for
// every section, the rows before plus those inserted minus those deleted, and the section
// count likewise; every deleted or reloaded place must exist before, every inserted one
// after. A batch that does not add up throws InternalInconsistency (after taking fresh
// counts, so the table stays usable). A batch on a table that has not taken counts yet
// is applied as a reload.
//
// Cells. Only rows in view have cells: layoutSubviews asks the data source for the cells
// of rows that came into view (by contentOffsetY and the frame's height, with the
// delegate's row heights) and hands those that left back for reuse. A batch keeps the
// cells of rows that only moved. Section headers and footers are windowed the same way:
// layoutSubviews keeps the titled ones in view (visibleSectionTitles), so what a renderer
// draws of a table does not grow with its length.
class UITableView : public UIView {
 public:
  using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;

  explicit UITableView(Rect frame, UITableViewStyle style = UITableViewStyle::Plain);
  const char* className() const override { return "UITableView"; }

  UITableViewStyle style() const { return style_; }
  std::weak_ptr<UITableViewDataSource> dataSource;
  std::weak_ptr<UITableViewDelegate> delegate;

  double rowHeight = 44;
  UITableViewCellSeparatorStyle separatorStyle = UITableViewCellSeparatorStyle::SingleLine;
  bool allowsSelection = true;
  bool allowsSelectionDuringEditing = false;

  // Shown behind the rows (and filling the table); becomes a subview.
  const std::shared_ptr<UIView>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);
  const std::shared_ptr<UIView>& tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<UIView> view);
  const std::shared_ptr<UIView>& tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<UIView> view);

  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated);

  // --- Cells and reuse -----------------------------------------------------------------------
  // Makes cells of class `Cell` (constructed from a style and the identifier) for
  // `reuseIdentifier`.
  template <class Cell>
  void registerClass(const std::string& reuseIdentifier) {
    registerCellFactory(reuseIdentifier, [](const std::string& id) {
      return std::static_pointer_cast<UITableViewCell>(make<Cell>(UITableViewCellStyle::Default, id));
    });
  }
  void registerCellFactory(const std::string& reuseIdentifier, CellFactory factory);
  // A cell waiting for reuse under the identifier (after its prepareForReuse), else a new
  // one from the registered factory, else nullptr.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // The same, but never nullptr: throws ProgrammingError when nothing is registered.
  std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                     const IndexPath& indexPath);

  // --- Data ------------------------------------------------------------------------------------
  void reloadData();
  bool hasLoadedData() const { return loaded_; }
  // The counts the table holds now (see above).
  size_t numberOfSections() const { return rowCounts_.size(); }
  size_t numberOfRowsInSection(size_t section) const { return section < rowCounts_.size() ? rowCounts_[section] : 0; }
  // Goes up each time the table takes its counts from its data source (a reload, a batch of
  // updates, one that does not add up): a data source whose data moved on without the table
  // knows from it whether the table has caught up since.
  uint64_t countsTaken() const { return countsTaken_; }

  void beginUpdates();
  void endUpdates();
  void insertSections(const IndexSet& sections, UITableViewRowAnimation animation);
  void deleteSections(const IndexSet& sections, UITableViewRowAnimation animation);
  void reloadSections(const IndexSet& sections, UITableViewRowAnimation animation);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation);
  // The animation of the last update call (for the renderer).
  UITableViewRowAnimation lastRowAnimation() const { return lastAnimation_; }

  // --- Rows on screen ------------------------------------------------------------------------
  // The cell of a row in view (laying the table out first), or nullptr.
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
  std::optional<IndexPath> indexPathForCell(const UITableViewCell& cell) const;
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::vector<std::shared_ptr<UITableViewCell>> visibleCells();

  // --- Selection ---------------------------------------------------------------------------
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
  void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated, UITableViewScrollPosition position);
  void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

  // --- Scrolling and geometry (points) -----------------------------------------------------
  double contentOffsetY() const { return contentOffsetY_; }
  // Scrolls; clamped to the content.
  void setContentOffsetY(double y);
  void scrollToRowAtIndexPath(const IndexPath& indexPath, UITableViewScrollPosition position, bool animated);

  struct SectionGeometry {
    double headerY = 0, headerHeight = 0;
    double footerY = 0, footerHeight = 0;
    std::optional<std::string> header, footer;
    std::vector<foundation::NamedText::Range> headerNames{};  // the names in `header`
  };
  struct Geometry {
    double contentHeight = 0;
    std::vector<SectionGeometry> sections;
    std::vector<std::vector<double>> rowY;       // per section, per row
    std::vector<std::vector<double>> rowHeight;  // per section, per row
  };
  // Where every row and section header lies, from the delegate's heights, or the measured
  // height of a place where the renderer measured one (below).
  Geometry geometry();

  // A section's header or footer title in view, where the table lays it out.
  struct SectionTitle {
    size_t section = 0;
    bool footer = false;
    double y = 0, height = 0;
    std::string text;
    std::vector<foundation::NamedText::Range> names{};  // the names in `text`
    bool operator==(const SectionTitle&) const = default;
  };
  // The headers and footers with a title (not empty) and a height above 0 that lie at least
  // partly in view, top first (laying the table out first).
  std::vector<SectionTitle> visibleSectionTitles();

  // The height the renderer measured for the row at `indexPath`, whose cell sizes itself
  // to its content (UITableViewCell::selfSizing). It replaces the delegate's estimate for
  // that place until measured again, so the rows in view are the rows the user sees.
  // Ignored for a place the table does not hold or a height not above 0. A batch of
  // updates carries each measure along with its row (a row inserted above moves it down);
  // the measure of a row deleted or reloaded is dropped.
  //
  // A measure also teaches the table what the renderer makes of such a row: a self-sizing
  // cell that comes into view unmeasured, with the same reuse identifier and the same
  // delegate's estimate as a row measured before, is laid out at that row's measured height
  // (a list of like cards is measured once, not once per card), until the renderer
  // measures it otherwise.
  void setMeasuredRowHeight(const IndexPath& indexPath, double height);
  std::optional<double> measuredRowHeight(const IndexPath& indexPath) const;
  // The height the renderer shows the table at, when its page lays the table out at
  // another height than the frame's: the rows in view are picked (and the offset clamped)
  // for that height. Nothing (or a height not above 0) for the frame's height.
  void setRenderedViewportHeight(std::optional<double> height);
  std::optional<double> renderedViewportHeight() const { return renderedViewportHeight_; }
  // The height the rows in view are picked for: the rendered height, else the frame's.
  double viewportHeight() const;
  // The frame's height (the screen's for a table not laid out yet): what the rows in view
  // are picked for without a rendered height.
  double frameViewportHeight() const;

  void layoutSubviews() override;

 private:
  using Batch = TableUpdateBatch;
  void takeCounts();
  void dropVisibleCells();
  void enqueue(std::shared_ptr<UITableViewCell> cell);
  void applyBatch();
  // One pass of layoutSubviews over the rows: picks and places the rows in view; true when
  // a new cell's presumed height moved the rows, and the pass must be made again.
  bool layOutRows();
  [[noreturn]] void failBatch(const std::string& message);
  std::shared_ptr<UITableViewDataSource> source() const { return dataSource.lock(); }

  UITableViewStyle style_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reusePool_;
  std::map<IndexPath, std::shared_ptr<UITableViewCell>> visible_;
  std::vector<SectionTitle> visibleTitles_;
  std::vector<size_t> rowCounts_;
  uint64_t countsTaken_ = 0;
  bool loaded_ = false;
  int updateDepth_ = 0;
  Batch batch_;
  UITableViewRowAnimation lastAnimation_ = UITableViewRowAnimation::None;
  std::optional<IndexPath> selected_;
  double contentOffsetY_ = 0;
  std::map<IndexPath, double> measuredHeights_;
  // What the renderer measured for a self-sizing cell, by its reuse identifier and the
  // delegate's estimate of its row.
  std::map<std::pair<std::string, double>, double> learnedHeights_;
  double estimatedRowHeight(const IndexPath& indexPath);
  bool presumeMeasuredHeight(const IndexPath& indexPath, const UITableViewCell& cell);
  std::optional<double> renderedViewportHeight_;
  bool editing_ = false;
  std::shared_ptr<UIView> backgroundView_, tableHeaderView_, tableFooterView_;
};

}  // namespace uikit
