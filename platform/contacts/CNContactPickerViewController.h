#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/contacts/CNContact.h"
#include "platform/contacts/CNContactPickerDelegate.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIFileInput.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableViewController.h"

namespace contacts {

// The contact picker, presented modally: there is no address book here, so the user
// chooses a vCard file (.vcf); its contacts are listed (the name the import makes, the
// first e-mail beneath), none ticked; a tap ticks or unticks a row. Done and Cancel close
// the picker and then tell the delegate. Contacts with neither a name part nor an e-mail
// are not listed. A file that cannot be read gives an alert with the reader's message and
// the picker stays for another file. Nothing of the file is kept after it was read.
//
// The file control above the list (fileInput) hands the chosen file's bytes to chooseFile,
// or, for a file over VCardReader::kMaxFileSize that it refused unread, calls fileTooLarge.
class CNContactPickerViewController : public uikit::UINavigationController {
  UIKIT_CONTROLLER_CLASS(CNContactPickerViewController, uikit::UINavigationController)

 public:
  // What the file control accepts.
  static constexpr const char* kAcceptedTypes = ".vcf,text/vcard,text/x-vcard";
  static constexpr const char* kCellIdentifier = "ContactCell";

  CNContactPickerViewController();

  std::weak_ptr<CNContactPickerDelegate> delegate;

  // The bytes of the file the user chose: read, listed, none ticked (a list shown before
  // is replaced). Unreadable: the alert, the list unchanged.
  void chooseFile(std::string_view bytes);
  // The file control refused a file over the size limit unread: the too-large alert.
  void fileTooLarge();

  // The listed contacts and which are ticked.
  const std::vector<CNContact>& listedContacts() const;
  const std::vector<bool>& ticked() const;
  // The table of the list.
  std::shared_ptr<uikit::UITableView> contactsTable();
  // The file control above the list (loads the list's view).
  std::shared_ptr<uikit::UIFileInput> fileInput();
  // The bar buttons.
  std::shared_ptr<uikit::UIBarButtonItem> doneButton();
  std::shared_ptr<uikit::UIBarButtonItem> cancelButton();

  // The name the import gives a contact: given, family and organization name, the non-empty
  // ones joined by one blank; else the first e-mail; else "" (the contact is skipped).
  static std::string importName(const CNContact& contact);

 private:
  class ListController;
  explicit CNContactPickerViewController(std::shared_ptr<ListController> list);
  std::shared_ptr<ListController> list_;
};

}  // namespace contacts
