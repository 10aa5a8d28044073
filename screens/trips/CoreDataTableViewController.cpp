/*
 * Implements the fetched-results table base. The table's data-source questions are answered from
 * the controller's sections once it has fetched, and from the inherited answers before that. Each
 * batch of change reports runs in order: controllerWillChangeContent, then the section and object
 * reports, then controllerDidChangeContent. beganUpdates_ pairs the begin with the end, and
 * reloadAtBatchEnd_ swaps the batch's row edits for one reload. ignoresReports records the table's
 * countsTaken whenever it drops a report, so tableBehind can tell at the next batch whether the
 * table has reloaded since.
 */
#include "screens/trips/CoreDataTableViewController.h"

#include <utility>

#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"

namespace tallify {

using coredata::FetchedResultsChangeType;
using uikit::IndexPath;
using uikit::UITableViewRowAnimation;

namespace {

// The sections of `controller`, or nullptr when there is none or it has not fetched.
const std::vector<coredata::FetchedResultsSectionInfo>* sectionsOf(
    const std::shared_ptr<coredata::FetchedResultsController>& controller) {
  if (!controller || !controller->sections()) return nullptr;
  return &*controller->sections();
}

}  // namespace

// --- The controller ------------------------------------------------------------------------------

void CoreDataTableViewController::setFetchedResultsController(
    std::shared_ptr<coredata::FetchedResultsController> controller) {
  // The new controller is stored before any check, so a repeated set still leaves it in place, and
  // `old` holds a reference to the previous controller until this method returns.
  auto old = std::exchange(fetchedResultsController_, std::move(controller));
  if (!fetchedResultsController_) {
    tableView()->reloadData();
    return;
  }
  // This comparison comes after the nullptr case, so setting nullptr twice still reloads, while
  // setting the same controller twice neither refetches nor registers the delegate again.
  if (old == fetchedResultsController_) return;
  fetchedResultsController_->setDelegate(uikit::weakAs<coredata::FetchedResultsControllerDelegate>(this));
  foundation::Error error;
  if (!performFetch(&error)) {
    console::writeLine(console::Channel::StandardError, "[CoreDataTableViewController] " + error.description());
  }
}

bool CoreDataTableViewController::performFetch(foundation::Error* error) {
  if (!fetchedResultsController_) return true;
  foundation::Error fetchError;
  // The outcome is kept aside because the reload must run either way; the reload makes the table
  // ask the data-source methods below, which then read the newly fetched sections.
  const bool fetched = fetchedResultsController_->performFetch(&fetchError);
  tableView()->reloadData();
  // `*error` is written only on failure, so a caller's Error is left untouched after a success;
  // passing nullptr discards the detail.
  if (!fetched && error) *error = fetchError;
  return fetched;
}

// --- Suspension ----------------------------------------------------------------------------------

void CoreDataTableViewController::setSuspendAutomaticTrackingOfChangesInManagedObjectContext(bool suspend) {
  if (suspend) {
    suspendAutomaticTrackingOfChangesInManagedObjectContext_ = true;
    return;
  }
  // The block holds a shared pointer, so the screen stays alive until the block runs even if it is
  // released meanwhile; shared_from_this requires that the screen be owned by a std::shared_ptr.
  auto self = std::static_pointer_cast<CoreDataTableViewController>(shared_from_this());
  dispatch::Queue::main()->async([self] { self->suspendAutomaticTrackingOfChangesInManagedObjectContext_ = false; });
}

// --- Data source ---------------------------------------------------------------------------------

size_t CoreDataTableViewController::numberOfSectionsInTableView(uikit::UITableView& tableView) {
  const size_t inherited = uikit::UITableViewController::numberOfSectionsInTableView(tableView);
  const auto* sections = sectionsOf(fetchedResultsController_);
  return sections ? sections->size() : inherited;
}

size_t CoreDataTableViewController::numberOfRowsInSection(uikit::UITableView& tableView, size_t section) {
  const size_t inherited = uikit::UITableViewController::numberOfRowsInSection(tableView, section);
  const auto* sections = sectionsOf(fetchedResultsController_);
  // A section past the controller's gets the inherited answer; for example, with two controller
  // sections, section 2 (a screen's own extra section) is answered by the base class.
  if (!sections || section >= sections->size()) return inherited;
  return (*sections)[section].numberOfObjects();
}

std::optional<std::string> CoreDataTableViewController::titleForHeaderInSection(uikit::UITableView& tableView,
                                                                                size_t section) {
  auto inherited = uikit::UITableViewController::titleForHeaderInSection(tableView, section);
  const auto* sections = sectionsOf(fetchedResultsController_);
  if (!sections || section >= sections->size()) return inherited;
  return (*sections)[section].name;
}

std::vector<std::string> CoreDataTableViewController::sectionIndexTitlesForTableView(uikit::UITableView&) {
  return {};
}

size_t CoreDataTableViewController::sectionForSectionIndexTitle(uikit::UITableView&, const std::string& title,
                                                                size_t index) {
  if (!fetchedResultsController_) return 0;
  return fetchedResultsController_->sectionForSectionIndexTitle(title, index);
}

std::optional<std::string> CoreDataTableViewController::identityForRowAtIndexPath(uikit::UITableView&,
                                                                                  const uikit::IndexPath& indexPath) {
  if (!fetchedResultsController_) return std::nullopt;
  // The table's path is converted field by field; the object's ID rather than its place becomes
  // the identity, so a row keeps the same identity when its object moves.
  auto object = fetchedResultsController_->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row});
  if (!object) return std::nullopt;
  return object->objectID().description();
}

// --- Reports -------------------------------------------------------------------------------------

bool CoreDataTableViewController::ignoresReports() {
  // Each report dropped under suspension stores the table's current countsTaken; a later reload
  // makes the counts be taken again, which is how tableBehind sees that the table has caught up.
  if (suspendAutomaticTrackingOfChangesInManagedObjectContext_) {
    ignoredAtCounts_ = tableView()->countsTaken();
    return true;
  }
  // Outside suspension, once a batch is marked for reloading, its later section and row reports
  // are dropped, so only controllerDidChangeContent acts on that batch.
  return reloadAtBatchEnd_;
}

bool CoreDataTableViewController::tableBehind() {
  // Example: a report dropped while countsTaken is 5 stores 5; while the table has not reloaded,
  // countsTaken is still 5 and the table is behind; after a reload the values differ.
  return ignoredAtCounts_ && *ignoredAtCounts_ == tableView()->countsTaken();
}

void CoreDataTableViewController::controllerWillChangeContent(coredata::FetchedResultsController&) {
  // A batch that starts under suspension returns here with neither flag set, so
  // controllerDidChangeContent does nothing for it.
  if (ignoresReports()) return;
  if (tableBehind()) {
    // Setting this flag makes ignoresReports drop every later report of this batch, and
    // controllerDidChangeContent reloads the table instead of calling endUpdates.
    reloadAtBatchEnd_ = true;
    return;
  }
  tableView()->beginUpdates();
  beganUpdates_ = true;
}

void CoreDataTableViewController::didChangeSection(coredata::FetchedResultsController&,
                                                   const coredata::FetchedResultsSectionInfo&, size_t sectionIndex,
                                                   FetchedResultsChangeType type) {
  if (ignoresReports()) return;
  switch (type) {
    case FetchedResultsChangeType::Insert:
      tableView()->insertSections({sectionIndex}, UITableViewRowAnimation::Fade);
      break;
    case FetchedResultsChangeType::Delete:
      tableView()->deleteSections({sectionIndex}, UITableViewRowAnimation::Fade);
      break;
    case FetchedResultsChangeType::Move:
    case FetchedResultsChangeType::Update:
      break;
  }
}

void CoreDataTableViewController::didChangeObject(coredata::FetchedResultsController&,
                                                  const std::shared_ptr<coredata::ManagedObject>&,
                                                  std::optional<coredata::IndexPath> indexPath,
                                                  FetchedResultsChangeType type,
                                                  std::optional<coredata::IndexPath> newIndexPath) {
  if (ignoresReports()) return;
  auto table = tableView();
  const std::optional<IndexPath> from = indexPath ? std::optional<IndexPath>(*indexPath) : std::nullopt;
  const std::optional<IndexPath> to = newIndexPath ? std::optional<IndexPath>(*newIndexPath) : std::nullopt;
  // replace dereferences both places, so each caller must first check that from and to are
  // present.
  auto replace = [&] {
    table->deleteRowsAtIndexPaths({*from}, UITableViewRowAnimation::Automatic);
    table->insertRowsAtIndexPaths({*to}, UITableViewRowAnimation::Automatic);
  };
  switch (type) {
    case FetchedResultsChangeType::Insert:
      if (to && !from) table->insertRowsAtIndexPaths({*to}, UITableViewRowAnimation::Automatic);
      break;
    case FetchedResultsChangeType::Delete:
      if (from) table->deleteRowsAtIndexPaths({*from}, UITableViewRowAnimation::Automatic);
      break;
    case FetchedResultsChangeType::Move:
      if (from && to && *from != *to) replace();
      break;
    case FetchedResultsChangeType::Update:
      // A report without an old place names no row to refresh: ignored.
      if (!from) break;
      // Example: an update from (0,2) to (0,0) becomes a delete at (0,2) and an insert at (0,0);
      // from (0,2) to (0,2), or with no new place, the row at (0,2) is reloaded in place.
      if (to && *to != *from) {
        replace();
      } else {
        table->reloadRowsAtIndexPaths({*from}, UITableViewRowAnimation::None);
      }
      break;
  }
}

void CoreDataTableViewController::controllerDidChangeContent(coredata::FetchedResultsController&) {
  // The flag is cleared as it is read, so the next batch starts unmarked; a reload replaces
  // endUpdates here because beginUpdates was never called for this batch.
  if (std::exchange(reloadAtBatchEnd_, false)) {
    tableView()->reloadData();
    return;
  }
  // beganUpdates_ ties this endUpdates to the beginUpdates of the same batch; a batch that began
  // nothing ends nothing.
  if (!beganUpdates_) return;
  beganUpdates_ = false;
  tableView()->endUpdates();
}

}  // namespace tallify
