/*
 * Drives the expense editor: viewDidLoad builds the bar buttons, registers a cell type per row
 * identifier, opens the editing session on the shared view context, loads or makes the expense and
 * records what it holds so hasUnsavedChanges can compare later. Edits live in plain fields (name,
 * date, comment, place) and in the context's objects; Save copies the fields onto the expense only
 * after canSaveExpense passes, then saves the session. Cancel and Delete end the session the other
 * way. The delegate hears of an outcome only when it has happened, and segues are routed by
 * identifier to per-segue preparers.
 */
#include "screens/expenses/ExpenseDetailsController.h"

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/Factories.h"
#include "model/Participant.h"
#include "model/Payer.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/console/Console.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/StringTable.h"
#include "platform/location/LocationManager.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/expenses/ExpenseValidationService.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/EditingSession.h"
#include "screens/trips/TripMembersDisplayService.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;

ExpenseDetailsController::ExpenseDetailsController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

void ExpenseDetailsController::setTrip(Trip* t) {
  // Takes shared ownership of the object behind the raw pointer through its sharedFromThis, cast
  // back to Trip; a null pointer clears the field.
  trip = t ? std::static_pointer_cast<Trip>(t->sharedFromThis()) : nullptr;
}

void ExpenseDetailsController::setExpense(Expense* e) {
  expense = e ? std::static_pointer_cast<Expense>(e->sharedFromThis()) : nullptr;
}

void ExpenseDetailsController::setDelegate(std::weak_ptr<ExpenseDetailsViewControllerDelegate> d) {
  delegate = std::move(d);
}

void ExpenseDetailsController::setSuggestedPayerMemo(std::shared_ptr<SuggestedPayerMemo> memo) {
  // A null memo is ignored, so the memo made with the controller stays in use.
  if (memo) suggestedPayerMemo_ = std::move(memo);
}

std::vector<Payer*> ExpenseDetailsController::payersInOrder() const {
  if (!expense) return {};
  // The set is copied into a vector in its own iteration order; with no expense the list is empty.
  auto set = expense->payers();
  return {set.begin(), set.end()};
}

std::vector<Participant*> ExpenseDetailsController::participantsInOrder() const {
  if (!expense) return {};
  auto set = expense->participants();
  return {set.begin(), set.end()};
}

// --- Set-up --------------------------------------------------------------------------------------

void ExpenseDetailsController::viewDidLoad() {
  dateFormatter.emplace();
  dateFormatter->setDateStyle(foundation::DateFormatter::Style::Short);
  dateFormatter->setTimeStyle(foundation::DateFormatter::Style::None);
  uikit::UITableViewController::viewDidLoad();
  auto services = AppServices::shared();
  // With no services the context stays null, and the steps below that need it (making a new
  // expense, recording the change count) are skipped.
  context_ = services ? services->viewContext() : nullptr;

  saveButton =
      std::make_shared<uikit::UIBarButtonItem>(localizedString("COMMON_SAVE"), uikit::UIBarButtonItemStyle::Done,
                                               uikit::weakAction(*this, &ExpenseDetailsController::saveExpense));
  cancelButton = std::make_shared<uikit::UIBarButtonItem>(
      localizedString("COMMON_CANCEL"), uikit::UIBarButtonItemStyle::Plain,
      uikit::weakAction(*this, &ExpenseDetailsController::cancelExpenseEditing));
  navigationItem()->setRightBarButtonItem(saveButton);
  navigationItem()->setLeftBarButtonItem(cancelButton);
  if (trip) setTitle(trip->name().value_or(""));

  auto table = tableView();
  table->registerClass<ExpenseNameCell>(kNameCell);
  table->registerClass<ExpenseDateCell>(kDateCell);
  table->registerClass<PayersCell>(kPayersCell);
  table->registerClass<DetailAndSubtitleCell>(kParticipantCell);
  table->registerClass<ExpenseCommentCell>(kCommentCell);
  table->registerClass<PhotoCell>(kPhotoCell);
  // The add-payer, add-participants and place rows need no outlets, so each identifier gets a
  // plain default-style cell built with that identifier.
  for (const char* id : {kAddPayerCell, kAddParticipantsCell, kLocationCell}) {
    table->registerCellFactory(id, [](const std::string& identifier) {
      return uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, identifier);
    });
  }

  // The session opens before loadExpense, so a new expense made there falls inside the group that
  // Cancel undoes.
  openEditingSession(context_.get(), "PAGE_RESTARTED_EXPENSE_NOT_SAVED");
  loadExpense();
  isFirstLoad = true;
  table->allowsSelectionDuringEditing = true;
  // Editing is on from the start, without animation, so the add and delete controls show at once;
  // selection during editing keeps the rows tappable.
  setEditing(true, false);
  // Only a new expense asks for a place, since Save stores the place only for a new one.
  if (isExpenseIsNew) requestLocation();
  table->setTableFooterView(uikit::make<uikit::UIView>());
  table->setTableHeaderView(uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, table->frame.width(), 0.01)));
  // The snapshot is taken after loadExpense, so making the blank new expense does not count as a
  // change.
  if (context_) changeCountAtOpen_ = context_->changeCount();
  nameAtOpen_ = expenseName;
  dateAtOpen_ = expenseDate;
  commentAtOpen_ = expenseComment;
}

bool ExpenseDetailsController::hasUnsavedChanges() const {
  // Any change in the context counts first, e.g. a payer added moves the change count away from
  // the one recorded on open.
  if (context_ && context_->changeCount() != changeCountAtOpen_) return true;
  // Save takes the name from its field.
  const std::string& name = expenseNameTextField ? expenseNameTextField->text() : expenseName;
  return name != nameAtOpen_ || expenseDate != dateAtOpen_ || expenseComment != commentAtOpen_;
}

void ExpenseDetailsController::loadExpense() {
  // The flag is set only when this call makes the expense. With neither an expense nor a context,
  // the fields keep their defaults.
  isExpenseIsNew = false;
  if (!expense && context_) {
    expense = makeNewExpense("", trip.get(), context_.get());
    isExpenseIsNew = true;
  }
  if (!expense) return;
  expenseDate = expense->expenseDate();
  // A missing comment or name becomes an empty string, which is also what hasUnsavedChanges
  // compares against.
  expenseComment = expense->comment().value_or("");
  expenseName = expense->name().value_or("");
}

void ExpenseDetailsController::requestLocation() {
  auto found = uikit::weakAction(*this, &ExpenseDetailsController::locationFound);
  location::LocationManager::shared().requestLocation([found](const location::LocationResult& result) {
    // A failure is only written to standard output; currentLocation stays empty and a new expense
    // saves with no place.
    if (const auto* reason = std::get_if<location::ErrorReason>(&result)) {
      console::writeLine(console::Channel::StandardOutput, "Failed to get location: " + location::description(*reason));
      return;
    }
    found(std::get<location::CLLocation>(result));
  });
}

void ExpenseDetailsController::locationFound(const location::CLLocation& found) {
  // Copies the fix into the model's Location; a later answer overwrites an earlier one.
  currentLocation = Location{found.latitude,           found.longitude,        found.altitude,
                             found.horizontalAccuracy, found.verticalAccuracy, found.timestamp};
}

// --- What the user does --------------------------------------------------------------------------

bool ExpenseDetailsController::canSaveExpense() {
  // A trip with no members shows the member screen instead and refuses the save; with no trip this
  // check is skipped.
  if (trip && trip->tripMembers().empty()) {
    TripMembersDisplayService::showTripMembers(*this, trip.get(), expense.get(), context_);
    return false;
  }
  // The checks short-circuit in this order: the first one that fails stops the rest.
  return ExpenseValidationService::validateExpenseName(expenseNameTextField.get(), *this) &&
         ExpenseValidationService::validateExpenseAmount(expense.get(), *this, *this) &&
         ExpenseValidationService::validateExpenseParticipants(expense.get(), *this) &&
         ExpenseValidationService::validateDirectSharesMatchPaid(*expense, *this) &&
         ExpenseValidationService::validateDirectSharesWithinPaid(*expense, *this);
}

void ExpenseDetailsController::saveExpense() {
  // Holds the controller until this method returns, since dismissal and the delegate may drop its
  // other owners.
  auto keep = shared_from_this();
  // Makes the expense now if loading had none, e.g. when the context came later.
  if (!expense && context_) expense = makeNewExpense("", trip.get(), context_.get());
  if (!expense) {
    // The store had no room for the expense or its rows: the save refuses, saying why.
    if (foundation::Error error; context_ && !saveEditingSession(context_.get(), &error)) {
      UIHelper::showSaveFailure(*this, error);
    }
    return;
  }
  // The checks run before anything is written, so a refused save leaves the expense as it was.
  if (!canSaveExpense()) return;
  // The name is read from the field rather than expenseName, which updates only when editing ends
  // and may lag if Save is tapped while typing.
  if (expenseNameTextField) expense->setName(expenseNameTextField->text());
  // Creation date and place are written only for a new expense, so saving an existing one keeps
  // its original ones.
  if (isExpenseIsNew) expense->setCreationDate(foundation::Date::now());
  expense->setExpenseDate(expenseDate);
  expense->setComment(expenseComment);
  expense->setTrip(trip.get());
  if (isExpenseIsNew) expense->setLocation(currentLocation);
  // A failed save returns before the delegate and the dismissal, so the editor stays open for a
  // retry.
  if (foundation::Error error; !saveEditingSession(context_.get(), &error)) {
    UIHelper::showSaveFailure(*this, error);
    return;
  }
  if (auto d = delegate.lock()) d->expenseDetailsControllerDidSave();
  dismissViewControllerAnimated(true, [] {});
}

void ExpenseDetailsController::cancelExpenseEditing() {
  auto keep = shared_from_this();
  cancelEditingSession(context_.get());
  if (auto d = delegate.lock()) d->expenseDetailsControllerDidCancel();
  dismissViewControllerAnimated(true, [] {});
}

void ExpenseDetailsController::confirmDeleteExpense() {
  // The sheet names the expense as loaded, not as edited but unsaved.
  UIHelper::confirmDeletion(*this, "EXPENSES_CANCEL_DELETION", "EXPENSES_DELETE_TITLE", nameAtOpen_,
                            uikit::weakAction(*this, &ExpenseDetailsController::deleteExpense));
}

void ExpenseDetailsController::deleteExpense() {
  if (!expense || !context_) return;
  auto keep = shared_from_this();
  if (foundation::Error failure; !deleteInEditingSession(context_.get(), expense.get(), &failure)) {
    // Only the deletion was taken back: the editor stays as it was, its other changes kept.
    UIHelper::showChangeNotMade(*this, foundation::NamedText::words(localizedString("EXPENSES_NOT_DELETED")), failure);
    return;
  }
  // The delegate hears Cancel, not Save, after a deletion; dismissal starts first.
  dismissViewControllerAnimated(true, [] {});
  if (auto d = delegate.lock()) d->expenseDetailsControllerDidCancel();
}

void ExpenseDetailsController::dateChanged(uikit::UIControl& control) {
  // Only a date picker is handled; any other control is ignored.
  auto* picker = dynamic_cast<uikit::UIDatePicker*>(&control);
  if (!picker) return;
  if (dateLabel) dateLabel->text = dateFormatter ? dateFormatter->stringFromDate(picker->date()) : "";
  expenseDate = picker->date();
}

void ExpenseDetailsController::updateTotal() {
  if (!totalFooterLabel) return;
  // The total is put into the localized EXPENSE_TOTAL format; with no expense the argument is
  // empty.
  totalFooterLabel->text =
      foundation::stringWithFormat(localizedString("EXPENSE_TOTAL"), {expense ? expense->totalText() : std::string()});
}

// The sender is ignored; the whole table reloads.
void ExpenseDetailsController::reloadData(const std::any&) { tableView()->reloadData(); }

void ExpenseDetailsController::didSelectTripMembers(const std::vector<TripMember*>& tripMembers) {
  addParticipantForMember(tripMembers);
}

void ExpenseDetailsController::addParticipantForMember(const std::vector<TripMember*>& tripMembers) {
  for (TripMember* tripMember : tripMembers) {
    if (!expense || !context_ || !tripMember) continue;
    bool present = false;
    // A member who is already a participant is skipped, so choosing someone twice adds no second
    // participant.
    for (Participant* p : expense->participants()) present = present || p->tripMember() == tripMember;
    if (present) continue;
    if (auto participant = makeParticipant(tripMember, expense.get(), context_.get())) {
      expense->addParticipantsObject(participant.get());
    }
  }
  // One reload after the loop, even when nothing was added.
  tableView()->reloadData();
}

bool ExpenseDetailsController::shouldChangeCharactersInRange(uikit::UITextField&, uikit::TextRange, const std::string&) {
  // Any keystroke clears the field's left view; the edit itself is always allowed.
  if (expenseNameTextField) expenseNameTextField->setLeftView(nullptr);
  return true;
}

bool ExpenseDetailsController::textFieldShouldReturn(uikit::UITextField& textField) {
  // Resigning ends editing, which is where textFieldDidEndEditing stores the name in expenseName.
  textField.resignFirstResponder();
  return true;
}

void ExpenseDetailsController::textFieldDidEndEditing(uikit::UITextField& textField) { expenseName = textField.text(); }

void ExpenseDetailsController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any&) {
  const std::string& id = segue.identifier();
  const auto& destination = segue.destinationViewController();
  if (!destination) return;
  auto selected = tableView()->indexPathForSelectedRow();
  if (id == kSegueSetPayerDetails) {
    // The selected row picks the payer; with no selection row 0 is used. The weight screen gets
    // the selection as it is, and any other identifier goes to prepareExtraSegue.
    prepareSetPayerDetails(*destination, selected ? selected->row : 0);
  } else if (id == kSegueSetWeight) {
    prepareSetWeight(*destination, selected);
  } else {
    prepareExtraSegue(id, *destination);
  }
}

}  // namespace tallify
