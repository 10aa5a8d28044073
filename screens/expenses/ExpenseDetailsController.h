#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/Location.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/UndoManager.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDatePicker.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/ValidationDelegate.h"
#include "screens/expenses/CommentsViewControllerDelegate.h"
#include "screens/expenses/ExpenseDetailsCells.h"
#include "screens/expenses/ExpenseDetailsService.h"
#include "screens/expenses/ExpenseDetailsViewControllerDelegate.h"
#include "screens/expenses/PhotoViewControllerDelegate.h"
#include "screens/expenses/SelectTripMembersViewControllerDelegate.h"
#include "screens/expenses/SuggestedPayerMemo.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace location {
struct CLLocation;
}

namespace tallify {

class Expense;
class Participant;
class Payer;
class Trip;
class TripMember;

// The expense editor: one expense of a trip, new or existing — its name, day, payers,
// participants, comment and photo, and for a new expense the place it was entered; an
// existing one can be deleted. The root of "Expense"/"ExpenseDetailsNavigationController".
//
// It edits the view context's objects in place. Everything done while it is open, here and
// in the screens it opens, is one undo group of the view context, opened on load:
//  - Save runs the checks (canSaveExpense), writes the name as it stands in the field, the
//    day, the comment, the trip and (new expense) the creation moment and the place found,
//    then saves with the group still open. Only a save that succeeded closes the group,
//    tells the delegate and closes the editor; a failed one shows the save-failure alert
//    and the editor stays, so Save can be retried and Cancel still reverts the session.
//  - Cancel closes the group and undoes it (a new expense goes with it), tells the
//    delegate and closes.
//  - Delete (after its sheet) deletes the expense in a nested group and saves; on success
//    the session's group closes, the editor closes and the delegate hears Cancel. A failed
//    save undoes the deletion at once, and the alert says the expense was not deleted and
//    why (UIHelper::showChangeNotMade); the editor stays with its other changes.
class ExpenseDetailsController : public uikit::UITableViewController,
                                 public ExpenseDetailsEditing,
                                 public uikit::ValidationDelegate,
                                 public ReloadDataEventsDelegate,
                                 public SelectTripMembersViewControllerDelegate,
                                 public uikit::UITextFieldDelegate,
                                 public CommentsViewControllerDelegate,
                                 public PhotoViewControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(ExpenseDetailsController, uikit::UITableViewController)

 public:
  static constexpr const char* kSegueEditComment = "editComment";
  static constexpr const char* kSegueSetPayerDetails = "setPayerDetails";
  static constexpr const char* kSegueSetPhoto = "setPhoto";
  static constexpr const char* kSegueViewLocation = "viewLocation";
  static constexpr const char* kSegueSetWeight = "setWeight";
  static constexpr const char* kNameCell = "ExpenseNameCell";
  static constexpr const char* kDateCell = "ExpenseDateCell";
  static constexpr const char* kPayersCell = "PayersCell";
  static constexpr const char* kAddPayerCell = "AddPayerCell";
  static constexpr const char* kParticipantCell = "ParticipantCell";
  static constexpr const char* kAddParticipantsCell = "AddParticipantsCell";
  static constexpr const char* kCommentCell = "ExpenseCommentCell";
  static constexpr const char* kPhotoCell = "PhotoCell";
  static constexpr const char* kLocationCell = "LocationCell";
  static constexpr const char* kNoPhotoImage = "icon_film.png";
  static constexpr double kRowHeight = 44;
  static constexpr double kExpandedDateRowHeight = 250;
  static constexpr double kPayersFooterHeight = 40;
  enum Section : size_t { kDetailsSection, kPayersSection, kParticipantsSection, kExtraSection, kDeleteSection };

  ExpenseDetailsController();

  std::weak_ptr<ExpenseDetailsViewControllerDelegate> delegate;
  std::shared_ptr<Trip> trip;
  std::shared_ptr<Expense> expense;
  std::optional<foundation::DateFormatter> dateFormatter;
  std::string expenseName;
  std::optional<foundation::Date> expenseDate;
  std::string expenseComment;
  // The position found for a new expense while the editor is open.
  std::optional<Location> currentLocation;
  bool isExpenseIsNew = false;
  bool isFirstLoad = false;
  std::shared_ptr<uikit::UITextField> expenseNameTextField;
  std::shared_ptr<uikit::UILabel> totalFooterLabel;
  std::shared_ptr<uikit::UILabel> dateLabel;
  std::shared_ptr<uikit::UIDatePicker> datePicker;
  bool dateCellExpanded = false;
  std::shared_ptr<uikit::UIBarButtonItem> saveButton;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;

  // --- What the opener hands over ------------------------------------------------------------
  void setTrip(Trip* trip) override;
  void setExpense(Expense* expense) override;
  void setDelegate(std::weak_ptr<ExpenseDetailsViewControllerDelegate> delegate) override;
  void setSuggestedPayerMemo(std::shared_ptr<SuggestedPayerMemo> memo) override;

  // --- Set-up --------------------------------------------------------------------------------
  // Opens the undo group, loads the expense (making a new one with a participant per trip
  // member when none was handed over), puts the table in editing mode and, for a new
  // expense, asks for the device's position.
  void viewDidLoad() override;
  void loadExpense();
  // Whether the person changed anything since the editor opened: the name, date or comment,
  // or anything in the context (payers, participants, shares, photo, place). The blank
  // expense a new editor makes on opening is not a change. While true, the browser's Back
  // and Esc leave the editor open: its Cancel and Save decide.
  bool hasUnsavedChanges() const;
  bool isModalInPresentation() const override { return hasUnsavedChanges(); }
  std::shared_ptr<coredata::ManagedObjectContext> context() const { return context_; }

  // The payers and participants in the order their rows show them.
  std::vector<Payer*> payersInOrder() const;
  std::vector<Participant*> participantsInOrder() const;

  // --- The table (ExpenseDetailsTable.cpp) ---------------------------------------------------
  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<foundation::NamedText> namedTitleForHeaderInSection(uikit::UITableView& tableView,
                                                                    size_t section) override;
  std::optional<std::string> titleForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<double> heightForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView& tableView,
                                                const uikit::IndexPath& indexPath) override;
  bool canEditRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  uikit::UITableViewCellEditingStyle editingStyleForRowAtIndexPath(uikit::UITableView& tableView,
                                                                   const uikit::IndexPath& indexPath) override;
  // "payer" or "participant" (localized), by the row's section; what an add row adds
  // ("payer", "participants").
  std::optional<std::string> deletionNounForRowAtIndexPath(uikit::UITableView& tableView,
                                                           const uikit::IndexPath& indexPath) override;
  // A payer's or participant's ID, and one per add row.
  std::optional<std::string> identityForRowAtIndexPath(uikit::UITableView& tableView,
                                                       const uikit::IndexPath& indexPath) override;
  void commitEditingStyle(uikit::UITableView& tableView, uikit::UITableViewCellEditingStyle editingStyle,
                          const uikit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  // The payers' header: names the party furthest behind while anyone is (found once per
  // change of the context, see SuggestedPayerMemo).
  foundation::NamedText payersHeaderTitle() const;

  // --- What the user does --------------------------------------------------------------------
  void saveExpense();
  void cancelExpenseEditing();
  void confirmDeleteExpense();
  void deleteExpense();
  void dateChanged(uikit::UIControl& picker);
  void updateTotal();
  // The checks Save runs first (ExpenseValidationService), in their order.
  [[nodiscard]] bool canSaveExpense();
  bool validate() override { return canSaveExpense(); }
  void reloadData(const std::any& sender = {}) override;
  // The trip members chosen in the participant list become participants (once each).
  void didSelectTripMembers(const std::vector<TripMember*>& tripMembers) override;
  void addParticipantForMember(const std::vector<TripMember*>& tripMembers);

  bool shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange range,
                                     const std::string& replacement) override;
  bool textFieldShouldReturn(uikit::UITextField& textField) override;
  void textFieldDidEndEditing(uikit::UITextField& textField) override;
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;

  // --- Comment, photo and place (ExpenseDetailsExtras.cpp) ------------------------------------
  void commentsViewControllerDidCancel(CommentsViewController& controller) override;
  void commentsViewControllerDidFinish(CommentsViewController& controller, const std::string& comment) override;
  void photoViewControllerDidSave(PhotoViewController& controller, std::shared_ptr<uikit::UIImage> photo) override;
  void photoViewControllerDidCancel(PhotoViewController&) override {}
  // The photo screen's outcome in the context (stored by Save, taken back by Cancel): an
  // image becomes the expense's ExpenseImage, its bytes unchanged beside the list
  // thumbnail; none deletes the ExpenseImage the expense had.
  void storeExpensePhoto(const std::shared_ptr<uikit::UIImage>& photo);
  // The expense's photo as an image, when it has one whose bytes still decode.
  std::shared_ptr<uikit::UIImage> storedPhoto() const;

 private:
  // The table's rows, one function per kind (ExpenseDetailsTable.cpp).
  std::shared_ptr<uikit::UITableViewCell> nameCell(uikit::UITableView& tableView, const uikit::IndexPath& indexPath);
  std::shared_ptr<uikit::UITableViewCell> dateCell(uikit::UITableView& tableView, const uikit::IndexPath& indexPath);
  std::shared_ptr<uikit::UITableViewCell> payerCell(uikit::UITableView& tableView, const uikit::IndexPath& indexPath,
                                                    const Payer& payer);
  std::shared_ptr<uikit::UITableViewCell> participantCell(uikit::UITableView& tableView,
                                                          const uikit::IndexPath& indexPath,
                                                          const Participant& participant);
  std::shared_ptr<uikit::UITableViewCell> commentCell(uikit::UITableView& tableView, const uikit::IndexPath& indexPath);
  std::shared_ptr<uikit::UITableViewCell> photoCell(uikit::UITableView& tableView, const uikit::IndexPath& indexPath);
  std::shared_ptr<uikit::UITableViewCell> placeCell(uikit::UITableView& tableView, const uikit::IndexPath& indexPath);

  // Asks for the place the expense is entered at; the answer goes to locationFound.
  void requestLocation();
  void locationFound(const location::CLLocation& found);
  void deletePayerAt(size_t row);
  void deleteParticipantAt(size_t row);
  void addPayers();
  void addParticipants();
  // What the editor held once it had opened (see hasUnsavedChanges).
  uint64_t changeCountAtOpen_ = 0;
  std::string nameAtOpen_;
  std::optional<foundation::Date> dateAtOpen_;
  std::string commentAtOpen_;
  // The hand-over of each segue (ExpenseDetailsSegues.cpp).
  void prepareSetPayerDetails(uikit::UIViewController& destination, size_t row);
  void prepareSetWeight(uikit::UIViewController& destination, const std::optional<uikit::IndexPath>& selected);
  void prepareExtraSegue(const std::string& identifier, uikit::UIViewController& destination);
  void prepareCommentPhotoOrPlace(const std::string& identifier, uikit::UIViewController& destination);

  std::shared_ptr<coredata::ManagedObjectContext> context_;
  std::shared_ptr<SuggestedPayerMemo> suggestedPayerMemo_ = std::make_shared<SuggestedPayerMemo>();
};

}  // namespace tallify
