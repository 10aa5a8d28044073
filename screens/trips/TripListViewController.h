#pragma once

#include <map>
#include <memory>
#include <optional>

#include "model/TripCardFigures.h"
#include "platform/coredata/ContextState.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/uikit/IndexPath.h"
#include "platform/uikit/UIView.h"
#include "screens/trips/CoreDataTableViewController.h"
#include "screens/trips/DoneViewControllerDelegate.h"
#include "screens/trips/ExpensesViewControllerDelegate.h"
#include "screens/trips/TripDetailsViewControllerDelegate.h"
#include "screens/trips/TripListEmptyCardService.h"

namespace tallify {

class Trip;

// The first screen: every trip as a card, the most recently changed on top. Tapping a
// card opens the trip's own screen; with no trip an explanatory card fills the table.
// The scene "TripListController" of "MainStoryboard"; shown inside TripListFabMenuController
// inside TripListRootController. It hears the outcome of the trip editor and of the screens
// it opens through the three delegate protocols.
//
// `managedObjectContext` must be set before the view loads; without it the list has no
// fetched-results controller and shows the empty card.
class TripListViewController : public CoreDataTableViewController,
                               public TripDetailsViewControllerDelegate,
                               public DoneViewControllerDelegate,
                               public ExpensesViewControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(TripListViewController, CoreDataTableViewController)

 public:
  static constexpr const char* kCellReuseIdentifier = "TripTableViewCell";
  // The height of a row that has not been drawn yet.
  static constexpr double kDefaultRowHeight = 136;
  // The empty card's distance from the table's sides.
  static constexpr double kEmptyCardSideMargin = 20;

  std::shared_ptr<coredata::ManagedObjectContext> managedObjectContext;
  std::shared_ptr<uikit::UIView> emptyCard;
  std::shared_ptr<TripListEmptyCardService> service;
  // The last measured height of each row, by place. Only grows; a place keeps the height
  // of whatever row was drawn there last.
  std::map<uikit::IndexPath, double> heights;

  // --- Set-up ----------------------------------------------------------------------------------
  // Registers the card cell, builds the empty card, removes the right bar button and
  // assigns a controller over every Trip, newest modificationDate first.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Reloads the table: the list catches up with changes made while it was covered.
  void viewDidAppear(bool animated) override;
  // Reloads the table alongside the size change.
  void viewWillTransitionToSize(uikit::Size size, uikit::UIViewControllerTransitionCoordinator& coordinator) override;

  // --- What it shows ---------------------------------------------------------------------------
  // The number of trips; with none the empty card becomes the table's background and the
  // separators go, with some the background goes and single-line separators come back.
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  // The measured height of the row's place, else kDefaultRowHeight.
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView& tableView,
                                                const uikit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return false; }
  bool canMoveRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath&) override { return false; }

  // --- What a tap does -------------------------------------------------------------------------
  // Opens the trip's own screen (the row stays selected).
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;

  // --- Outcomes of the screens it opened ----------------------------------------------------
  // Cancel and a done-screen's close clear the stored suspension flag on the next turn of
  // the main queue, without a reload.
  void tripDetailsViewControllerDidCancel(uikit::UIViewController& editor) override;
  void doneViewControllerDidClose(uikit::UIViewController& controller) override;
  // Resumes tracking (deferred), refetches (a failure is written to standard error) and
  // opens the saved trip.
  void tripDetailsViewControllerDidSave(uikit::UIViewController& editor, Trip* trip) override;
  // Reload the table.
  void tripDetailsViewControllerDidDelete(uikit::UIViewController& editor) override;
  void tripHasBeenDeleted() override;

 private:
  void clearSuspensionOnNextTurn();
  // The figures of `trip`'s card as read from the store with its screenful (see
  // storedTripCardFigures), while the context has not changed since; else nullptr, and the
  // card adds up the objects.
  const TripCardFigures* storedFigures(const Trip& trip) const;
  // Works out what the cards from `indexPath` down to the bottom of a screenful add up, in
  // one go before the first of them is drawn: their figures from the store's rows while the
  // context has no unsaved change, else the payers of every expense of their trips read in.
  void readTotalsFrom(uikit::UITableView& tableView, const uikit::IndexPath& indexPath);

  // The cards' figures read from the store, and the context's state they were read in.
  std::map<coredata::ObjectID, TripCardFigures> storedFigures_;
  coredata::ContextState storedState_;
};

}  // namespace tallify
