/*
 * Implements the trip editor as a grouped table of one-row sections: name, members, main currency,
 * exchange rates and, for an existing trip only, delete. viewDidLoad takes the view context from
 * AppServices, opens an editing session on it, inserts a trip when none was handed over, and
 * records the context's change count and the name so hasUnsavedChanges can compare later. Rows
 * come from registered cell factories; cellForRowAtIndexPath keeps the name field and weak
 * references to the badge and currency cells, which refresh rewrites from the trip. Save, Cancel
 * and Delete each end the session through the editing-session calls and then report to the weak
 * delegate.
 */
#include "screens/trips/TripDetailsViewController.h"

#include "model/Currency.h"
#include "model/Trip.h"
#include "platform/base/Date.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Motion.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/AppServices.h"
#include "screens/trips/EditingSession.h"
#include "screens/trips/CurrenciesViewController.h"
#include "screens/trips/SetCurrencyRateController.h"
#include "screens/trips/TripCurrenciesViewController.h"
#include "screens/trips/TripMembersDisplayService.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;
using uikit::IndexPath;

namespace {

// A new cell of the name row: one text field (tag 101) in its content view.
std::shared_ptr<uikit::UITableViewCell> makeNameCell(const std::string& identifier) {
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, identifier);
  auto field = uikit::make<uikit::UITextField>(uikit::Rect::make(16, 0, 343, 44));
  // The tag lets cellForRowAtIndexPath find the field again with viewWithTag after the cell is
  // dequeued.
  field->tag = TripDetailsViewController::kTripNameFieldTag;
  field->placeholder = localizedString("TRIP_NAME_PLACEHOLDER");
  field->returnKeyType = uikit::UIReturnKeyType::Done;
  field->clearButtonMode = uikit::UITextFieldViewMode::WhileEditing;
  cell->contentView()->addSubview(field);
  cell->selectionStyle = uikit::UITableViewCellSelectionStyle::None;
  return cell;
}

// One disclosure BadgedCell factory serves both the members row and the exchange-rates row;
// refresh writes the badge text.
std::shared_ptr<uikit::UITableViewCell> makeBadgedCell(const std::string& identifier) {
  auto cell = uikit::make<BadgedCell>(uikit::UITableViewCellStyle::Default, identifier);
  cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  return cell;
}

}  // namespace

TripDetailsViewController::TripDetailsViewController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

void TripDetailsViewController::setTrip(Trip* t) {
  // Holds shared ownership of the trip through its sharedFromThis; nullptr leaves no trip, which
  // viewDidLoad treats as a new trip.
  trip = t ? std::static_pointer_cast<Trip>(t->sharedFromThis()) : nullptr;
}

void TripDetailsViewController::setDelegate(std::weak_ptr<TripDetailsViewControllerDelegate> d) {
  delegate = std::move(d);
}

std::shared_ptr<coredata::ManagedObjectContext> TripDetailsViewController::context() const { return context_; }

std::shared_ptr<coredata::UndoManager> TripDetailsViewController::undoManager() const {
  // Also nullptr when no view context was found at load.
  return context_ ? context_->undoManager() : nullptr;
}

// --- Set-up --------------------------------------------------------------------------------------

void TripDetailsViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  auto services = AppServices::shared();
  // Without shared services context_ stays null: makeNewTrip then makes nothing and the
  // change-count snapshot is skipped.
  context_ = services ? services->viewContext() : nullptr;

  auto table = tableView();
  table->registerCellFactory(kTripNameCell, makeNameCell);
  table->registerCellFactory(kMembersCell, makeBadgedCell);
  table->registerCellFactory(kCurrenciesCell, makeBadgedCell);
  table->registerCellFactory(kDefaultCurrencyCell, [](const std::string& identifier) {
    auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Value1, identifier);
    cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
    return cell;
  });
  saveButton =
      std::make_shared<uikit::UIBarButtonItem>(localizedString("COMMON_SAVE"), uikit::UIBarButtonItemStyle::Done,
                                               uikit::weakAction(*this, &TripDetailsViewController::done));
  cancelButton =
      std::make_shared<uikit::UIBarButtonItem>(localizedString("COMMON_CANCEL"), uikit::UIBarButtonItemStyle::Plain,
                                               uikit::weakAction(*this, &TripDetailsViewController::cancel));
  navigationItem()->setRightBarButtonItem(saveButton);
  navigationItem()->setLeftBarButtonItem(cancelButton);

  // The session is opened before makeNewTrip, so the trip inserted on opening falls inside it and
  // Cancel takes it away again.
  openEditingSession(context_.get(), "PAGE_RESTARTED_TRIP_NOT_SAVED");
  // Must be read before makeNewTrip assigns trip; afterwards trip is no longer null even for a new
  // trip.
  isTripIsNew = trip == nullptr;
  makeNewTrip();
  applyTitle(trip ? trip->name().value_or("") : "");
  refresh();
  // The snapshot is taken after makeNewTrip, so the trip inserted on opening is not counted as a
  // change; nameAtOpen_ is "" for a new trip, matching the empty field.
  if (context_) changeCountAtOpen_ = context_->changeCount();
  nameAtOpen_ = trip ? trip->name().value_or("") : "";
}

bool TripDetailsViewController::hasUnsavedChanges() const {
  // Example: adding a member raises changeCount, so this is true with the name unchanged; before
  // the name row exists only the context is compared.
  if (context_ && context_->changeCount() != changeCountAtOpen_) return true;
  return tripNameTextField && tripNameTextField->text() != nameAtOpen_;
}

void TripDetailsViewController::viewDidAppear(bool animated) {
  uikit::UITableViewController::viewDidAppear(animated);
  // Screens opened from here change the trip while its rows are already on screen, so the badges
  // and the currency row are rewritten on return.
  refresh();
}

void TripDetailsViewController::applyTitle(const std::string& name) {
  // Example: "" gives the localized "TRIP_TITLE", while "Rome" gives "Rome".
  setTitle(name.empty() ? localizedString("TRIP_TITLE") : name);
}

void TripDetailsViewController::refresh() {
  // Each cell is held weakly and only written while it still exists; a trip with 3 rates shows
  // "3", and no trip shows "0".
  if (auto cell = currenciesCell.lock()) {
    cell->badgeLabel->text = std::to_string(trip ? trip->currencyRates().size() : 0);
  }
  if (auto cell = membersCell.lock()) cell->badgeLabel->text = std::to_string(trip ? trip->tripMembers().size() : 0);
  if (auto cell = defaultCurrencyCell.lock()) {
    const Currency* main = trip ? trip->mainCurrency() : nullptr;
    // The short name goes in the main label and the full name in the detail label, which the
    // Value1 style registered for this row provides.
    cell->textLabel()->text = main ? main->shortName().value_or("") : "";
    if (cell->detailTextLabel()) cell->detailTextLabel()->text = main ? main->name().value_or("") : "";
  }
}

// --- What it shows -------------------------------------------------------------------------------

size_t TripDetailsViewController::numberOfSectionsInTableView(uikit::UITableView&) { return isTripIsNew ? 4 : 5; }

size_t TripDetailsViewController::numberOfRowsInSection(uikit::UITableView&, size_t) { return 1; }

std::optional<std::string> TripDetailsViewController::titleForHeaderInSection(uikit::UITableView&, size_t section) {
  switch (section) {
    case kNameSection: return localizedString("TRIP_EVENTNAME");
    case kMembersSection: return localizedString("TRIP_MEMBERS");
    case kDefaultCurrencySection: return localizedString("TRIP_DEFAULTCURRENCY");
    case kCurrenciesSection: return localizedString("TRIP_CURRENCYRATES");
    // The delete section and any other index get an empty header.
    default: return std::string();
  }
}

std::optional<std::string> TripDetailsViewController::titleForFooterInSection(uikit::UITableView&, size_t) {
  return std::string();
}

std::shared_ptr<uikit::UITableViewCell> TripDetailsViewController::cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                                        const IndexPath& indexPath) {
  switch (indexPath.section) {
    case kNameSection: {
      auto cell = tableView.dequeueReusableCellWithIdentifier(kTripNameCell, indexPath);
      // The field is looked up again on every dequeue because the cell may be a different
      // instance; done, hasUnsavedChanges and the text-field callbacks compare against this
      // pointer.
      tripNameTextField = std::dynamic_pointer_cast<uikit::UITextField>(cell->contentView()->viewWithTag(kTripNameFieldTag));
      if (tripNameTextField) {
        tripNameTextField->delegate = uikit::weakAs<uikit::UITextFieldDelegate>(this);
        // Each build of the row rewrites the field from the trip's stored name.
        tripNameTextField->setText(trip ? trip->name().value_or("") : "");
        // A new trip starts with the keyboard on the name.
        if (isTripIsNew) tripNameTextField->becomeFirstResponder();
      }
      return cell;
    }
    case kMembersSection: {
      auto cell = std::static_pointer_cast<BadgedCell>(tableView.dequeueReusableCellWithIdentifier(kMembersCell, indexPath));
      cell->textLabel()->text = localizedString("TRIP_MEMBERS_ROW");
      cell->badgeLabel->layer.cornerRadius = kBadgeCornerRadius;
      // Kept weakly and refreshed at once, so the row shows the current count before it is
      // returned.
      membersCell = cell;
      refresh();
      return cell;
    }
    case kDefaultCurrencySection: {
      auto cell = tableView.dequeueReusableCellWithIdentifier(kDefaultCurrencyCell, indexPath);
      defaultCurrencyCell = cell;
      refresh();
      return cell;
    }
    case kCurrenciesSection: {
      auto cell =
          std::static_pointer_cast<BadgedCell>(tableView.dequeueReusableCellWithIdentifier(kCurrenciesCell, indexPath));
      cell->textLabel()->text = localizedString("TRIP_CURRENCYRATES_ROW");
      cell->badgeLabel->layer.cornerRadius = kBadgeCornerRadius;
      // This row navigates through its own segue rather than through didSelectRowAtIndexPath.
      cell->triggeredSegue = kSegueViewCurrencies;
      currenciesCell = cell;
      refresh();
      return cell;
    }
    case kDeleteSection:
      // Only an existing trip gets the delete button; otherwise, as for any unknown section, a
      // blank cell is returned.
      if (!isTripIsNew) return UIHelper::getDeleteButtonCell(&tableView, localizedString("TRIP_DELETE_TITLE"));
      [[fallthrough]];
    default:
      return uikit::make<uikit::UITableViewCell>();
  }
}

// --- What the user does --------------------------------------------------------------------------

void TripDetailsViewController::didSelectRowAtIndexPath(uikit::UITableView& tableView, const IndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  switch (indexPath.section) {
    case kNameSection:
      if (tripNameTextField) tripNameTextField->becomeFirstResponder();
      break;
    case kMembersSection:
      // The members screen gets the editor's own context.
      TripMembersDisplayService::showTripMembers(*this, trip.get(), nullptr, context_);
      break;
    case kDefaultCurrencySection:
      // The editor itself is the sender; prepareForSegue configures the picker.
      performSegue(kSegueSetDefaultCurrency, std::any(shared_from_this()));
      break;
    case kDeleteSection:
      if (!isTripIsNew) showDeletionSheet();
      break;
    default:
      // The exchange-rates row leaves through its own segue.
      break;
  }
}

void TripDetailsViewController::makeNewTrip() {
  // Acts only when the editor was opened without a trip, none has been made yet and a context
  // exists; after a success, later calls return here.
  if (!isTripIsNew || trip || !context_) return;
  auto main = Currency::defaultCurrency(context_.get());
  // Without a default currency no trip is made and trip stays null.
  if (!main) return;
  trip = Trip::initWithContext(context_.get());
  if (!trip) return;
  // One timestamp serves both dates, so creation and modification are equal.
  const foundation::Date now = foundation::Date::now();
  trip->setName(std::string());
  trip->setMainCurrency(main.get());
  trip->setCreationDate(now);
  trip->setModificationDate(now);
}

void TripDetailsViewController::done() {
  if (!UIHelper::validateNotEmpty(tripNameTextField.get(),
                                  uikit::weakAction(*this, &TripDetailsViewController::showErrorInfo),
                                  localizedString("TRIP_VALIDATION_ERROR_EMPTY_NAME"))) {
    return;
  }
  // Keeps the controller alive until the dismissal and the delegate call below have run.
  auto keep = shared_from_this();
  // A trip the store had no room for is asked for again: while there is none, the save
  // refuses, saying why.
  makeNewTrip();
  if (trip) {
    // The name is stored exactly as typed; the check above only refused an empty one.
    trip->setName(tripNameTextField ? tripNameTextField->text() : std::string());
    trip->setModificationDate(foundation::Date::now());
  }
  // On failure the editor stays open, so Save can be pressed again.
  if (foundation::Error error; !saveEditingSession(context_.get(), &error)) {
    UIHelper::showSaveFailure(*this, error);
    return;
  }
  // The dismissal starts before the delegate is told, so the delegate hears of the save while the
  // editor is closing.
  material::motionDismissViewController(*this);
  // Nothing is reported when no trip exists.
  if (auto d = delegate.lock(); d && trip) d->tripDetailsViewControllerDidSave(*this, trip.get());
}

void TripDetailsViewController::cancel() {
  auto keep = shared_from_this();
  // The session is undone before the delegate hears of it, so the delegate sees the trip as it was
  // before the editor opened.
  cancelEditingSession(context_.get());
  if (auto d = delegate.lock()) d->tripDetailsViewControllerDidCancel(*this);
  material::motionDismissViewController(*this);
}

void TripDetailsViewController::showErrorInfo() {
  UIHelper::showInfo(localizedString("TRIP_VALIDATION_ERROR_EMPTY_NAME"),
                     localizedString("COMMON_VALIDATION_ERROR_TITLE"), *this);
}

void TripDetailsViewController::showDeletionSheet() {
  const std::string name = trip ? trip->name().value_or("") : "";
  UIHelper::confirmDeletion(*this, "EXPENSES_CANCEL_DELETION", "TRIP_DELETE_TITLE", name,
                            uikit::weakAction(*this, &TripDetailsViewController::deleteTrip));
}

void TripDetailsViewController::deleteTrip() {
  // Needs both a trip and a context; the sheet is only offered for an existing trip.
  if (!trip || !context_) return;
  auto keep = shared_from_this();
  if (foundation::Error failure; !deleteInEditingSession(context_.get(), trip.get(), &failure)) {
    // Only the deletion was taken back: the editor stays as it was, its other changes kept.
    UIHelper::showChangeNotMade(*this, foundation::NamedText::words(localizedString("TRIP_NOT_DELETED")), failure);
    return;
  }
  // The delegate is copied weakly and the editor is kept by the completion, so the callback gets a
  // live editor after the non-animated dismissal.
  std::weak_ptr<TripDetailsViewControllerDelegate> d = delegate;
  dismissViewControllerAnimated(false, [d, keep] {
    if (auto strong = d.lock()) strong->tripDetailsViewControllerDidDelete(*keep);
  });
}

bool TripDetailsViewController::shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange,
                                                              const std::string&) {
  // Each edit clears the field's left view; returning true accepts every change.
  textField.setLeftView(nullptr);
  return true;
}

void TripDetailsViewController::textFieldDidEndEditing(uikit::UITextField& textField) {
  // The title follows the name once editing ends; an emptied field brings back the generic title.
  if (&textField == tripNameTextField.get()) applyTitle(textField.text());
}

bool TripDetailsViewController::textFieldShouldReturn(uikit::UITextField& textField) {
  // Return only dismisses the keyboard; saving still needs Save.
  if (&textField == tripNameTextField.get()) textField.resignFirstResponder();
  return true;
}

void TripDetailsViewController::prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) {
  const std::string& id = segue.identifier();
  const auto& destination = segue.destinationViewController();
  if (id == kSegueViewCurrencies) {
    // The destination may wrap the rates screen in a container; its first child is used then,
    // otherwise the destination itself.
    auto first = destination->childViewControllers().empty() ? destination : destination->childViewControllers().front();
    if (auto screen = std::dynamic_pointer_cast<TripCurrenciesViewController>(first)) {
      screen->trip = trip;
      screen->managedObjectContext = context_;
    }
  } else if (id == kSegueSetDefaultCurrency) {
    if (auto picker = std::dynamic_pointer_cast<CurrenciesViewController>(destination)) {
      picker->managedObjectContext = context_;
      picker->isAllowMultipleSelection = false;
      // Single selection, preselected with the current main currency when there is one.
      picker->selectedCurrencies.clear();
      if (trip && trip->mainCurrency()) {
        picker->selectedCurrencies.push_back(std::static_pointer_cast<Currency>(trip->mainCurrency()->sharedFromThis()));
      }
      picker->delegate = uikit::weakAs<CurrencySelectControllerDelegate>(this);
    }
  } else if (id == kSegueSetRate) {
    // The sender must hold a shared_ptr<CurrencyRate>; the pointer form of any_cast gives nullptr
    // for anything else, and a null rate or a destination without children leaves the rate editor
    // unset.
    const auto* rate = std::any_cast<std::shared_ptr<CurrencyRate>>(&sender);
    if (!rate || !*rate || destination->childViewControllers().empty()) return;
    if (auto editor = std::dynamic_pointer_cast<SetCurrencyRateController>(destination->childViewControllers().front())) {
      editor->delegate = uikit::weakAs<SetCurrencyRateControllerDelegate>(this);
      editor->currencyRate = *rate;
    }
  }
}

}  // namespace tallify
