/*
 * Drives the trip list table from a fetched results controller over the context's trips. Each trip
 * is drawn as a card, and the card's laid-out height is stored for later row-height queries. Card
 * figures come from a cache filled a screenful at a time. cellForRowAtIndexPath asks storedFigures
 * first, and on a miss for a trip whose expenses are still faults it calls readTotalsFrom, which
 * covers the rows ahead in one pass. The delegate outcome methods clear the tracking suspension,
 * refetch or reload when the editor or other screens report back.
 */
#include "screens/trips/TripListViewController.h"

#include <cmath>

#include "model/ExpenseTotalsCache.h"
#include "model/Trip.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"
#include "platform/material/Layout.h"
#include "screens/trips/ExpenseListService.h"
#include "screens/trips/TripTableViewCell.h"

namespace tallify {

using uikit::UITableViewCellSeparatorStyle;

// --- Set-up --------------------------------------------------------------------------------------

void TripListViewController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  // Registered under the same identifier that cellForRowAtIndexPath dequeues with; its static cast
  // to TripTableViewCell relies on this.
  tableView()->registerClass<TripTableViewCell>(kCellReuseIdentifier);
  service = std::make_shared<TripListEmptyCardService>();
  emptyCard = service->build();
  // The right bar button is cleared here and again on every appearance.
  navigationItem()->setRightBarButtonItem(nullptr);

  auto request = Trip::fetchRequest();
  // A false ascending flag sorts newest first, so the trip with the latest modificationDate is row
  // 0.
  request.setSortDescriptors({coredata::SortDescriptor("modificationDate", false)});
  // Without a context the method stops here, leaving the table with no fetched results controller.
  if (!managedObjectContext) return;
  setFetchedResultsController(coredata::FetchedResultsController::create(request, managedObjectContext));
}

void TripListViewController::viewWillAppear(bool animated) {
  CoreDataTableViewController::viewWillAppear(animated);
  navigationItem()->setRightBarButtonItem(nullptr);
}

void TripListViewController::viewDidAppear(bool animated) {
  CoreDataTableViewController::viewDidAppear(animated);
  // Reloading redraws the visible cards, which also refreshes their entries in heights.
  tableView()->reloadData();
}

void TripListViewController::viewWillTransitionToSize(uikit::Size size,
                                                       uikit::UIViewControllerTransitionCoordinator& coordinator) {
  // The reload is handed to the coordinator to run with the transition's animation rather than at
  // once; it is registered before the base call.
  coordinator.animateAlongsideTransition(uikit::weakAction(*this, &TripListViewController::reloadTable));
  CoreDataTableViewController::viewWillTransitionToSize(size, coordinator);
}

// --- What it shows -------------------------------------------------------------------------------

size_t TripListViewController::numberOfRowsInSection(uikit::UITableView& tableView, size_t section) {
  // The row count also decides what the table shows behind its rows.
  const size_t rows = CoreDataTableViewController::numberOfRowsInSection(tableView, section);
  if (rows > 0) {
    tableView.setBackgroundView(nullptr);
    tableView.separatorStyle = UITableViewCellSeparatorStyle::SingleLine;
  } else {
    // A new background view the size of the table is made each time the count is zero; the card is
    // pinned 20 points from each side and centred.
    auto background = uikit::make<uikit::UIView>(tableView.bounds());
    // emptyCard is built in viewDidLoad; if it is missing, the background stays blank.
    if (emptyCard) {
      material::layout(background, emptyCard).leftRight(kEmptyCardSideMargin, kEmptyCardSideMargin).center(0, 0);
    }
    tableView.setBackgroundView(background);
    tableView.separatorStyle = UITableViewCellSeparatorStyle::None;
  }
  return rows;
}

std::shared_ptr<uikit::UITableViewCell> TripListViewController::cellForRowAtIndexPath(
    uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<TripTableViewCell>(
      tableView.dequeueReusableCellWithIdentifier(kCellReuseIdentifier, indexPath));
  // With no fetched results controller, object is null, and the cell gets no trip and no figures.
  auto object = fetchedResultsController()
                    ? fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row})
                    : nullptr;
  auto trip = std::dynamic_pointer_cast<Trip>(object);
  // Cached figures only count while the context state they were read in is still current.
  const TripCardFigures* figures = trip ? storedFigures(*trip) : nullptr;
  // A card adds up its trip's payers as it is laid out; working them out for the whole
  // screenful at once costs one pass over the expense and payer tables instead of one per card.
  if (trip && !figures && trip->hasFaultForRelationshipNamed("expenses")) {
    // Only a trip whose expenses are still faults triggers the batch; a trip with its expenses in
    // memory is left to the card.
    readTotalsFrom(tableView, indexPath);
    // The lookup is retried after the batch; it stays null when the batch fell back to reading
    // payers.
    figures = storedFigures(*trip);
  }
  cell->data = trip;
  if (figures) cell->takeFigures(*figures);
  // The cell is laid out now so that bounds() gives its real height for storing.
  cell->layoutSubviews();
  cell->controller = std::static_pointer_cast<TripListViewController>(shared_from_this());
  // The height is keyed by place, so a later row drawn at this index path overwrites it.
  heights[indexPath] = cell->bounds().height();
  return cell;
}

std::optional<double> TripListViewController::heightForRowAtIndexPath(uikit::UITableView&,
                                                                      const uikit::IndexPath& indexPath) {
  auto it = heights.find(indexPath);
  // A place never drawn gives kDefaultRowHeight, for example 136.
  return it != heights.end() ? it->second : kDefaultRowHeight;
}

void TripListViewController::readTotalsFrom(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  // This is the number of rows that fit in the viewport at the shortest card height, rounded up.
  // For example, a 700-point viewport over 100-point cards gives 7, so the loop visits eight
  // places from indexPath.row to indexPath.row + 7.
  const auto screenful = static_cast<size_t>(std::ceil(tableView.viewportHeight() / TripTableViewCell::shortestHeight()));
  // The fetched results controller holds the trips; a place past its rows answers nothing.
  std::vector<const Trip*> trips;
  for (size_t row = indexPath.row; row <= indexPath.row + screenful; ++row) {
    auto object = fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, row});
    // The first place with no object ends the batch; objects that are not Trips are skipped.
    if (!object) break;
    if (auto* trip = dynamic_cast<const Trip*>(object.get())) trips.push_back(trip);
  }
  // The figures from the store's rows make no object: a cold start reads the screenful's
  // expense and payer values once instead of building them all into the graph.
  if (managedObjectContext && !managedObjectContext->hasChanges()) {
    // Figures read under an older context state are dropped before new ones are added.
    if (!storedState_.isCurrent(managedObjectContext.get())) storedFigures_.clear();
    // An empty result falls through to reading expense payers instead.
    auto figures = storedTripCardFigures(trips);
    if (!figures.empty()) {
      // std::map::merge leaves any trip already in storedFigures_ with its existing figures.
      storedFigures_.merge(figures);
      // Stamping the current state lets storedFigures accept these entries until the context
      // changes.
      storedState_ = coredata::ContextState(*managedObjectContext);
      return;
    }
  }
  // With unsaved changes, or nothing read from the store, the batch's trips go to
  // readExpensePayers instead.
  readExpensePayers(trips);
}

const TripCardFigures* TripListViewController::storedFigures(const Trip& trip) const {
  // A trip from another context, or from this one after a change, gets nothing; the stale entry
  // stays until the next readTotalsFrom clears it.
  if (!storedState_.isCurrent(trip.managedObjectContext())) return nullptr;
  auto found = storedFigures_.find(trip.objectID());
  return found != storedFigures_.end() ? &found->second : nullptr;
}

// --- What a tap does -----------------------------------------------------------------------------

void TripListViewController::didSelectRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath& indexPath) {
  if (!fetchedResultsController()) return;
  auto trip = std::dynamic_pointer_cast<Trip>(
      fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row}));
  // A non-Trip object is ignored, and the row is not deselected here.
  if (trip) ExpenseListService::openTrip(*this, trip.get());
}

// --- Outcomes ------------------------------------------------------------------------------------

void TripListViewController::clearSuspensionOnNextTurn() {
  // The strong pointer keeps the controller alive until the queued block runs.
  auto self = std::static_pointer_cast<TripListViewController>(shared_from_this());
  // The flag is written directly, not through the setter, on a later pass of the main queue.
  dispatch::Queue::main()->async([self] { self->suspendAutomaticTrackingOfChangesInManagedObjectContext_ = false; });
}

void TripListViewController::tripDetailsViewControllerDidCancel(uikit::UIViewController&) {
  clearSuspensionOnNextTurn();
}

void TripListViewController::doneViewControllerDidClose(uikit::UIViewController&) { clearSuspensionOnNextTurn(); }

void TripListViewController::tripDetailsViewControllerDidSave(uikit::UIViewController&, Trip* trip) {
  // A save clears the suspension at once, through the setter, before the refetch.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  foundation::Error error;
  // A failed fetch is only logged; the saved trip is opened anyway.
  if (!performFetch(&error)) {
    console::writeLine(console::Channel::StandardError, "[TripListViewController] " + error.description());
  }
  ExpenseListService::openTrip(*this, trip);
}

void TripListViewController::tripDetailsViewControllerDidDelete(uikit::UIViewController&) {
  tableView()->reloadData();
}

void TripListViewController::tripHasBeenDeleted() { tableView()->reloadData(); }

}  // namespace tallify
