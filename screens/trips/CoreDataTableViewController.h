#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/FetchedResultsController.h"
#include "platform/base/Error.h"
#include "platform/uikit/UITableViewController.h"

namespace tallify {

// The base of every list screen whose rows come from a fetch: it owns one fetched-results
// controller, is that controller's delegate, answers the table's questions about sections
// and rows from it, and turns each batch of the controller's change reports into one
// begin/end-updates bracket of row and section changes. A subclass assigns a controller
// and supplies its cells.
//
// While suspendAutomaticTrackingOfChangesInManagedObjectContext is true the reports are
// ignored and the subclass refreshes its table itself. Setting it to false takes effect
// only on the next turn of the main queue, so the reports of changes the screen made in
// the current event (which the run loop delivers before the main queue's blocks) are still
// ignored.
//
// A report ignored leaves the table behind the controller: its rows are what the
// controller held before, until the table takes its counts again (a reload). A batch
// reported while the table is behind names places the table does not hold, so instead of
// its row changes the table is reloaded at the batch's end: the rows are the controller's
// objects whatever came and went while tracking was off.
//
// Handled through std::shared_ptr (made with std::make_shared). Main thread only.
class CoreDataTableViewController : public uikit::UITableViewController,
                                    public coredata::FetchedResultsControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(CoreDataTableViewController, uikit::UITableViewController)

 public:
  explicit CoreDataTableViewController(uikit::UITableViewStyle style = uikit::UITableViewStyle::Plain)
      : uikit::UITableViewController(style) {}

  // --- The controller ------------------------------------------------------------------------
  const std::shared_ptr<coredata::FetchedResultsController>& fetchedResultsController() const {
    return fetchedResultsController_;
  }
  // Stores `controller`, then:
  //  - nullptr: reloads the table (which then shows the inherited answers: no rows);
  //  - the controller already set: nothing more (no fetch, no reload);
  //  - otherwise: becomes its delegate and runs performFetch; a failed fetch is written to
  //    standard error and otherwise ignored (the table is reloaded all the same).
  // The previous controller keeps this screen as its delegate.
  virtual void setFetchedResultsController(std::shared_ptr<coredata::FetchedResultsController> controller);

  // Without a controller: nothing, true. Otherwise fetches, reloads the table whatever the
  // outcome, and answers whether the fetch succeeded (filling `*error` when it did not).
  [[nodiscard]] bool performFetch(foundation::Error* error = nullptr);

  // --- Suspension of change tracking ------------------------------------------------------------
  bool suspendAutomaticTrackingOfChangesInManagedObjectContext() const {
    return suspendAutomaticTrackingOfChangesInManagedObjectContext_;
  }
  // true: stored at once. false: stored by a block on the main queue (the next turn), which
  // holds this screen until it runs; queued even when the flag is already false.
  virtual void setSuspendAutomaticTrackingOfChangesInManagedObjectContext(bool suspend);

  // --- Table data source, from the controller's sections -------------------------------------
  // With no controller, or one not fetched yet, the inherited answers (one section of no
  // rows, no header).
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  // No section index unless a subclass supplies one.
  std::vector<std::string> sectionIndexTitlesForTableView(uikit::UITableView& tableView) override;
  // The controller's answer; 0 without a controller.
  size_t sectionForSectionIndexTitle(uikit::UITableView& tableView, const std::string& title, size_t index) override;
  // The ID of the controller's object at the row; nothing for a row past the controller's
  // (a screen's own add row or section).
  std::optional<std::string> identityForRowAtIndexPath(uikit::UITableView& tableView,
                                                       const uikit::IndexPath& indexPath) override;

  // --- The controller's reports ------------------------------------------------------------------
  // Each is ignored while tracking is suspended, except that a batch begun is always ended.
  // A batch that starts while the table is behind (see above) is not applied row by row:
  // the table is reloaded at its end. Otherwise:
  //  - batch start: beginUpdates;
  //  - section insert / delete: the same on the table (fade); move, update: nothing;
  //  - row insert: at the new place, only when there is a new place and no old one;
  //  - row delete: at the old place, when there is one;
  //  - row move: delete at the old place, then insert at the new one; nothing when either
  //    place is missing or they are equal;
  //  - row update: with a new place other than the old one, as a move; otherwise the row at
  //    the old place is reloaded without animation (nothing without an old place);
  //  - batch end: endUpdates when this class began the batch.
  void controllerWillChangeContent(coredata::FetchedResultsController& controller) override;
  void didChangeSection(coredata::FetchedResultsController& controller,
                        const coredata::FetchedResultsSectionInfo& section, size_t sectionIndex,
                        coredata::FetchedResultsChangeType type) override;
  void didChangeObject(coredata::FetchedResultsController& controller,
                       const std::shared_ptr<coredata::ManagedObject>& object,
                       std::optional<coredata::IndexPath> indexPath, coredata::FetchedResultsChangeType type,
                       std::optional<coredata::IndexPath> newIndexPath) override;
  void controllerDidChangeContent(coredata::FetchedResultsController& controller) override;

 protected:
  // Reloads the table: what a screen does alongside a change of the window's size.
  void reloadTable() { tableView()->reloadData(); }

  // The stored flag behind the property. Screens that must clear it without the property's
  // deferral write it directly.
  bool suspendAutomaticTrackingOfChangesInManagedObjectContext_ = false;

 private:
  // Whether a report is to be ignored: while tracking is suspended (which leaves the table
  // behind), and inside a batch that reloads the table at its end.
  bool ignoresReports();
  // Whether a report was ignored since the table last took its counts.
  bool tableBehind();

  std::shared_ptr<coredata::FetchedResultsController> fetchedResultsController_;
  bool beganUpdates_ = false;
  // The table's countsTaken() when a report was last ignored.
  std::optional<uint64_t> ignoredAtCounts_;
  // The batch under way is shown by reloading the table at its end.
  bool reloadAtBatchEnd_ = false;
};

}  // namespace tallify
