/*
 * Builds the modal contact picker: a navigation controller whose root ListController shows a file
 * control, the listed contacts and their ticks. A chosen file's bytes go from the file control's
 * handler through onFile to chooseFile, which reads them with VCardReader and replaces contacts
 * and ticked together; row taps flip ticks. Done and Cancel reach close through a weak pointer to
 * the list. close gathers the ticked contacts, dismisses the picker, and tells the delegate in the
 * dismissal's completion.
 */
#include "platform/contacts/CNContactPickerViewController.h"

#include "platform/contacts/VCardReader.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIFileInput.h"

namespace contacts {

using foundation::localizedString;

// The list inside the picker's navigation controller.
class CNContactPickerViewController::ListController : public uikit::UITableViewController {
 public:
  // contacts and ticked are kept the same length, since rows, close and the accessors index both
  // by the same position.
  std::vector<CNContact> contacts;
  std::vector<bool> ticked;
  std::shared_ptr<uikit::UIFileInput> fileInput;
  std::shared_ptr<uikit::UIBarButtonItem> doneButton;
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton;
  // close and onFile are set by the picker's constructor; the list only calls them.
  std::function<void(bool done)> close;
  std::function<void(std::string_view bytes)> onFile;

  void viewDidLoad() override {
    uikit::UITableViewController::viewDidLoad();
    setTitle(localizedString("CONTACTS_PICKER_TITLE"));
    // The file control above the list: the chosen file's bytes, or the refusal of a file
    // over the reader's limit (never read), go to the picker.
    fileInput = uikit::make<uikit::UIFileInput>();
    fileInput->frame = uikit::Rect::make(0, 0, 375, 56);
    fileInput->title = localizedString("CONTACTS_CHOOSE_FILE");
    fileInput->accept = kAcceptedTypes;
    // The control refuses larger files unread, the same limit VCardReader::read enforces itself.
    fileInput->setMaximumBytes(VCardReader::kMaxFileSize);
    fileInput->fileHandler = [this](uikit::UIFileInput&, const std::string&, const std::vector<uint8_t>& bytes) {
      // The byte vector is viewed as text for the duration of the call only; the contacts kept are
      // strings the reader builds.
      if (onFile) onFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    fileInput->tooLargeHandler = [this](uikit::UIFileInput&, const std::string&) {
      showAlert(localizedString("CONTACTS_FILE_TOO_LARGE"));
    };
    tableView()->setTableHeaderView(fileInput);
  }

  size_t numberOfRowsInSection(uikit::UITableView&, size_t) override { return contacts.size(); }

  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView&,
                                                                const uikit::IndexPath& indexPath) override {
    // A new cell is made for every row rather than reused.
    auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Subtitle, kCellIdentifier);
    const CNContact& contact = contacts[indexPath.row];
    cell->textLabel()->text = importName(contact);
    cell->detailTextLabel()->text = contact.emailAddresses.empty() ? "" : contact.emailAddresses.front().value;
    cell->accessoryType = ticked[indexPath.row] ? uikit::UITableViewCellAccessoryType::Checkmark
                                                : uikit::UITableViewCellAccessoryType::None;
    return cell;
  }

  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override {
    if (indexPath.row >= ticked.size()) return;
    ticked[indexPath.row] = !ticked[indexPath.row];
    tableView.deselectRowAtIndexPath(indexPath, false);
    // The whole table is reloaded so that the row's checkmark is redrawn from ticked.
    tableView.reloadData();
  }

  void showAlert(const std::string& message) {
    auto alert = uikit::UIAlertController::alertControllerWithTitle(
        localizedString("CONTACTS_FILE_UNREADABLE_TITLE"), message, uikit::UIAlertControllerStyle::Alert);
    alert->addAction(
        uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default, nullptr));
    presentViewController(alert, true);
  }
};

std::string CNContactPickerViewController::importName(const CNContact& contact) {
  std::string name;
  // The three parts are taken in this order. For example, given name "Ada", no family name and
  // organization "Acme" give "Ada Acme".
  for (const std::string* part : {&contact.givenName, &contact.familyName, &contact.organizationName}) {
    if (part->empty()) continue;
    if (!name.empty()) name += ' ';
    name += *part;
  }
  // The first e-mail stands in only when all three parts are empty. With no e-mail either, the
  // name is empty and chooseFile leaves the contact out.
  if (name.empty() && !contact.emailAddresses.empty()) name = contact.emailAddresses.front().value;
  return name;
}

CNContactPickerViewController::CNContactPickerViewController()
    : CNContactPickerViewController(std::make_shared<ListController>()) {}

CNContactPickerViewController::CNContactPickerViewController(std::shared_ptr<ListController> list)
    : uikit::UINavigationController(list), list_(std::move(list)) {
  // The ticked contacts are copied before dismissing, so the delegate gets the choice as it stood
  // at the tap.
  list_->close = [this](bool done) {
    // The completion holds self, a shared pointer to the picker, so the picker stays alive until
    // the delegate has been told.
    auto self = std::static_pointer_cast<CNContactPickerViewController>(shared_from_this());
    std::vector<CNContact> chosen;
    for (size_t i = 0; i < list_->contacts.size(); ++i)
      if (list_->ticked[i]) chosen.push_back(list_->contacts[i]);
    dismissViewControllerAnimated(true, [self, done, chosen] {
      auto d = self->delegate.lock();
      // A delegate that is already gone is told nothing.
      if (!d) return;
      if (done) {
        d->contactPickerDidSelectContacts(*self, chosen);
      } else {
        d->contactPickerDidCancel(*self);
      }
    });
  };
  list_->onFile = [this](std::string_view bytes) { chooseFile(bytes); };
  // The buttons are owned by the list, so their actions hold it only weakly. A strong pointer
  // would make the list keep itself alive through its own buttons.
  std::weak_ptr<ListController> weak = list_;
  auto closing = [weak](bool done) {
    return [weak, done](uikit::UIControl&) {
      if (auto list = weak.lock()) list->close(done);
    };
  };
  list_->doneButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Done, closing(true));
  list_->cancelButton = std::make_shared<uikit::UIBarButtonItem>(uikit::UIBarButtonSystemItem::Cancel, closing(false));
  list_->navigationItem()->setRightBarButtonItem(list_->doneButton);
  list_->navigationItem()->setLeftBarButtonItem(list_->cancelButton);
}

void CNContactPickerViewController::chooseFile(std::string_view bytes) {
  foundation::Error error;
  auto read = VCardReader::read(bytes, &error);
  // A failed read leaves the list and ticks as they were. A too-large file gets the same alert as
  // one the control refused; any other failure shows the reader's message with its line.
  if (!read) {
    list_->showAlert(error.code == VCardReader::kTooLarge ? localizedString("CONTACTS_FILE_TOO_LARGE")
                                                           : error.localizedDescription);
    return;
  }
  list_->contacts.clear();
  for (auto& contact : *read)
    if (!importName(contact).empty()) list_->contacts.push_back(std::move(contact));
  // Every tick is reset, which keeps ticked as long as contacts.
  list_->ticked.assign(list_->contacts.size(), false);
  if (list_->isViewLoaded()) list_->tableView()->reloadData();
}

void CNContactPickerViewController::fileTooLarge() { list_->showAlert(localizedString("CONTACTS_FILE_TOO_LARGE")); }

const std::vector<CNContact>& CNContactPickerViewController::listedContacts() const { return list_->contacts; }
const std::vector<bool>& CNContactPickerViewController::ticked() const { return list_->ticked; }
std::shared_ptr<uikit::UITableView> CNContactPickerViewController::contactsTable() { return list_->tableView(); }
// The file control is made only in viewDidLoad, so the list's view is asked for first; before
// that, fileInput is null.
std::shared_ptr<uikit::UIFileInput> CNContactPickerViewController::fileInput() {
  (void)list_->view();
  return list_->fileInput;
}
std::shared_ptr<uikit::UIBarButtonItem> CNContactPickerViewController::doneButton() { return list_->doneButton; }
std::shared_ptr<uikit::UIBarButtonItem> CNContactPickerViewController::cancelButton() { return list_->cancelButton; }

}  // namespace contacts
