/*
 * Drives a trip's expense list. viewDidLoad fetches the trip's expenses newest first, in sections
 * keyed by the trimmed date, and each row shows the name, date, total in the main currency, icon,
 * participant count and payers. When nothing is fetched, the empty card becomes the table's
 * background and the edit button goes away. Deleting a row or opening the editor suspends
 * automatic change tracking; the delete itself, or the editor's save or cancel callback, turns it
 * back on and reloads the table. After each of these the suggested-payer memo is warmed.
 */
#include "screens/expenses/ExpensesViewController.h"

#include "model/AmountFormatter.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Payer.h"
#include "model/Participant.h"
#include "model/Trip.h"
#include "platform/console/Console.h"
#include "platform/crashreports/RAVCrashReports.h"
#include "platform/foundation/NamedText.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Layout.h"
#include "platform/uikit/ProgrammingError.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/ExpenseCell.h"
#include "screens/expenses/ExpenseDetailsService.h"
#include "screens/expenses/ExpenseDisplayService.h"
#include "screens/expenses/ExpenseNameText.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/DirectSave.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

// --- Set-up --------------------------------------------------------------------------------------

void ExpensesViewController::viewDidLoad() {
  CoreDataTableViewController::viewDidLoad();
  tableView()->registerClass<ExpenseCell>(kCellReuseIdentifier);
  // The card service is kept as a member, and its card is placed later, each time the table turns
  // out to be empty.
  service = std::make_shared<ExpenseEmptyCardService>();
  emptyCard = service->makeCard();
  if (auto services = AppServices::shared()) managedObjectContext = services->viewContext();
  // Runs before the fetch below, so it uses isEmpty as it stands; viewDidAppear runs it again once
  // the sections have been counted.
  updateEditButton();
  dateFormatter.emplace();
  dateFormatter->setDateStyle(foundation::DateFormatter::Style::Short);
  dateFormatter->setTimeStyle(foundation::DateFormatter::Style::None);

  auto t = trip.lock();
  // The fetch predicate needs the trip, so a list opened without one is treated as a programming
  // error.
  if (!t) throw uikit::ProgrammingError("the expense list was opened without a trip");
  auto request = Expense::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor("expenseDate", false)});
  request.setPredicate(coredata::key("trip") == coredata::Value::object(t.get()));
  setFetchedResultsController(
      coredata::FetchedResultsController::create(request, managedObjectContext, "expensDateTimeTrimmed"));
  tableView()->setTableFooterView(uikit::make<uikit::UIView>());
}

void ExpensesViewController::viewWillAppear(bool animated) {
  CoreDataTableViewController::viewWillAppear(animated);
  if (auto t = trip.lock()) navigationItem()->title = t->name().value_or("");
}

void ExpensesViewController::viewDidAppear(bool animated) {
  CoreDataTableViewController::viewDidAppear(animated);
  updateEditButton();
  warmSuggestedPayer();
}

void ExpensesViewController::viewWillTransitionToSize(uikit::Size size,
                                                       uikit::UIViewControllerTransitionCoordinator& coordinator) {
  // The table is reloaded alongside the size change, so its rows are laid out again for the new
  // size.
  coordinator.animateAlongsideTransition(uikit::weakAction(*this, &ExpensesViewController::reloadTable));
  CoreDataTableViewController::viewWillTransitionToSize(size, coordinator);
}

void ExpensesViewController::updateEditButton() {
  // The button is hidden while the list is empty, so editing cannot start on an empty table.
  navigationItem()->setRightBarButtonItem(isEmpty ? nullptr : editButtonItem());
}

// --- What it shows -------------------------------------------------------------------------------

size_t ExpensesViewController::numberOfSectionsInTableView(uikit::UITableView& tableView) {
  const size_t n = CoreDataTableViewController::numberOfSectionsInTableView(tableView);
  // isEmpty is recomputed on every section count, which is where the controller learns whether
  // anything was fetched.
  isEmpty = false;
  if (n > 0) {
    tableView.setBackgroundView(nullptr);
  } else {
    isEmpty = true;
    navigationItem()->setRightBarButtonItem(nullptr);
    // Each time, a new background view the size of the table is made, and the card is centred in
    // it with kEmptyCardSideMargin on both sides.
    auto background = uikit::make<uikit::UIView>(tableView.bounds());
    if (emptyCard) {
      material::layout(background, emptyCard).leftRight(kEmptyCardSideMargin, kEmptyCardSideMargin).center(0, 0);
    }
    tableView.setBackgroundView(background);
  }
  return n;
}

bool ExpensesViewController::validateIndexPath(const uikit::IndexPath& indexPath) {
  const auto& frc = fetchedResultsController();
  // Every level is checked before it is used: the controller, its sections, the section index, and
  // the row index within that section.
  if (frc && frc->sections() && indexPath.section < frc->sections()->size() &&
      indexPath.row < (*frc->sections())[indexPath.section].numberOfObjects()) {
    return true;
  }
  // A path out of range is recorded, not thrown: the error goes in kIndexPathErrorDomain with code
  // 1 and the path in userInfo, e.g. "section:2, row:5".
  foundation::Error error{kIndexPathErrorDomain, 1, "", {}};
  error.userInfo["indexPath"] =
      "section:" + std::to_string(indexPath.section) + ", row:" + std::to_string(indexPath.row);
  crashreports::RAVCrashReports::crashReports().recordError(error);
  return false;
}

std::shared_ptr<uikit::UITableViewCell> ExpensesViewController::cellForRowAtIndexPath(
    uikit::UITableView& tableView, const uikit::IndexPath& indexPath) {
  // An invalid path gets a blank plain cell instead of a read outside the fetched results.
  if (!validateIndexPath(indexPath)) return uikit::make<uikit::UITableViewCell>();
  auto cell = std::dynamic_pointer_cast<ExpenseCell>(
      tableView.dequeueReusableCellWithIdentifier(kCellReuseIdentifier, indexPath));
  // A new cell is made only when dequeueing does not give an ExpenseCell.
  if (!cell) cell = uikit::make<ExpenseCell>(uikit::UITableViewCellStyle::Default, kCellReuseIdentifier);
  // A tap opens the expense through "editExpense" where the storyboard defines it.
  auto board = storyboard();
  if (board && board->segue(sceneIdentifier(), kSegueEditExpense)) cell->triggeredSegue = kSegueEditExpense;
  auto expense = std::dynamic_pointer_cast<Expense>(
      fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row}));
  // A row whose object is not an Expense returns the cell without filling it.
  if (!expense) return cell;

  auto t = trip.lock();
  // Amounts are formatted in the trip's main currency; a trip that is gone formats with nullptr.
  Currency* main = t ? t->mainCurrency() : nullptr;
  cell->expenseNameLabel->setNamedText(expenseNameText(expense.get()));
  if (cell->expenseDateLabel) {
    auto date = expense->expenseDate();
    // The date is set only when the cell has a date label; a missing date or formatter leaves the
    // label empty.
    cell->expenseDateLabel->text = date && dateFormatter ? dateFormatter->stringFromDate(*date) : "";
  }
  cell->totalAmountLabel->text = AmountFormatter::formatAmount(expense->totalPaidInMainCurrency(), main).value_or("");
  auto* type = expense->expenseType();
  std::string image = type ? type->imagePath().value_or("") : "";
  // Only expenses of the default type get an icon chosen from their name; other types keep their
  // own imagePath, or the empty name when they have none.
  if (type && type->code() == ExpenseType::kDefaultCode) image = ExpenseDisplayService::getImageFor(*expense);
  // The icon says what kind of expense it is, whatever its photo: the thumbnail is the
  // editor's to show.
  cell->expenseImageView->image = uikit::UIImage::imageNamed(image);
  cell->participantsLabel->text =
      foundation::localizedCountString("TRIP_PARTICIPANTS_INFO", static_cast<int64_t>(expense->participants().size()));
  cell->payersLabel->setNamedText(foundation::joinedNames(expense->payerNameList(), ", "));
  std::string other;
  auto payers = expense->payers();
  // The original-currency total is shown only when all payers share one currency that is not the
  // main one; otherwise the label is cleared, since cells are reused.
  if (expense->payersShareOneCurrency() && !payers.empty() && payers[0]->currency() != main) {
    other = expense->totalText();
  }
  cell->amountInOtherCurrencyLabel->text = other;
  // This runs after every amount text is set, so the column fits this row's texts.
  cell->fitAmountColumn();
  return cell;
}

void ExpensesViewController::willDisplayCell(uikit::UITableView&, uikit::UITableViewCell& cell,
                                             const uikit::IndexPath&) {
  auto* expenseCell = dynamic_cast<ExpenseCell*>(&cell);
  if (!expenseCell) return;
  for (auto* label : {expenseCell->expenseNameLabel.get(), expenseCell->totalAmountLabel.get(),
                      expenseCell->participantsLabel.get(), expenseCell->payersLabel.get()}) {
    // The label backgrounds are cleared just before display, so the cell's own background shows
    // through.
    label->backgroundColor = uikit::UIColor::clearColor();
  }
}

// --- What a tap does -----------------------------------------------------------------------------

void ExpensesViewController::commitEditingStyle(uikit::UITableView& tableView,
                                                uikit::UITableViewCellEditingStyle editingStyle,
                                                const uikit::IndexPath& indexPath) {
  if (editingStyle != uikit::UITableViewCellEditingStyle::Delete) return;
  // Tracking is suspended through the field here and resumed through the setter below, and the
  // table is then reloaded in full.
  suspendAutomaticTrackingOfChangesInManagedObjectContext_ = true;
  const auto& frc = fetchedResultsController();
  auto context = frc ? frc->managedObjectContext() : nullptr;
  if (context && validateIndexPath(indexPath)) {
    if (auto object = frc->objectAtIndexPath(coredata::IndexPath{indexPath.section, indexPath.row})) {
      // A deletion the store refuses is taken back at once: the row stays, as stored.
      foundation::Error error;
      // makeDirectChange reports a failure by returning false and filling `error`, which the
      // notice then shows.
      if (!makeDirectChange(*context, [&] { context->deleteObject(object.get()); }, &error)) {
        const auto notDeleted = foundation::NamedText::words(foundation::localizedString("EXPENSES_NOT_DELETED"));
        UIHelper::showChangeNotMade(*this, notDeleted, error);
      }
    }
  }
  // This runs whether or not the delete happened, so an invalid path or a refused delete still
  // resumes tracking.
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  updateEditButton();
  tableView.reloadData();
  warmSuggestedPayer();
}

void ExpensesViewController::addExpenseToTrip() {
  // The list passes itself as the sender; prepareForSegue then sets up the editor.
  performSegue(kSegueAddExpense, std::any(shared_from_this()));
}

void ExpensesViewController::done() { dismissViewControllerAnimated(true, [] {}); }

void ExpensesViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  const std::string& id = segue.identifier();
  const auto& destination = segue.destinationViewController();
  if (id == kSegueAddExpense || id == kSegueEditExpense) {
    // The editor must be the first child of the destination; any other destination is left as it
    // is.
    if (!destination || destination->childViewControllers().empty()) return;
    auto* editor = dynamic_cast<ExpenseDetailsEditing*>(destination->childViewControllers().front().get());
    if (!editor) return;
    auto t = trip.lock();
    editor->setTrip(t.get());
    editor->setDelegate(uikit::weakAs<ExpenseDetailsViewControllerDelegate>(this));
    // Every editor gets the same memo that warmSuggestedPayer keeps warm.
    editor->setSuggestedPayerMemo(suggestedPayerMemo);
    // Tracking stays suspended while the editor is open, until expenseDetailsControllerDidSave or
    // expenseDetailsControllerDidCancel turns it back on.
    suspendAutomaticTrackingOfChangesInManagedObjectContext_ = true;
    if (id == kSegueEditExpense) {
      if (auto selected = tableView()->indexPathForSelectedRow()) {
        std::shared_ptr<coredata::ManagedObject> object;
        if (fetchedResultsController() && validateIndexPath(*selected)) {
          object = fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{selected->section, selected->row});
        }
        // A selected row that fails validation gives the editor a null expense.
        editor->setExpense(dynamic_cast<Expense*>(object.get()));
      }
    }
  } else if (id == kSegueCalculations) {
    // The report gets the held trip itself, not a raw pointer.
    if (auto* report = dynamic_cast<TripScreen*>(destination.get())) report->setTrip(trip);
  }
}

// --- The editor's outcomes -----------------------------------------------------------------------

void ExpensesViewController::expenseDetailsControllerDidSave() {
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  // Unlike a cancel, a save does not fetch again; it only reloads the table.
  tableView()->reloadData();
  warmSuggestedPayer();
}

void ExpensesViewController::expenseDetailsControllerDidCancel() {
  setSuspendAutomaticTrackingOfChangesInManagedObjectContext(false);
  foundation::Error error;
  // After a cancel the results are fetched again so the rows match the context; a failure is only
  // written to standard error, and the table still reloads.
  if (!performFetch(&error)) {
    console::writeLine(console::Channel::StandardError, "[ExpensesViewController] " + error.description());
  }
  tableView()->reloadData();
  warmSuggestedPayer();
}

// The balance pass behind the editor's payers header runs when the list appears and once
// the trip has changed, as part of the change, so the tap that opens an editor does not
// wait for it (the memo, shared by every list, makes the pass only when the context
// changed since the last one, so opening the same trip again costs nothing).
void ExpensesViewController::warmSuggestedPayer() {
  // The returned name is thrown away; only the work the memo caches matters.
  if (auto t = trip.lock()) (void)suggestedPayerMemo->suggestedPayerName(t.get());
}

}  // namespace tallify
