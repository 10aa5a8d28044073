#pragma once

#include <vector>

#include "platform/contacts/CNContact.h"

namespace contacts {

class CNContactPickerViewController;

// Told by the contact picker, after it has closed, what the user chose. Held weakly.
class CNContactPickerDelegate {
 public:
  virtual ~CNContactPickerDelegate() = default;
  // Done: the ticked contacts in list order (possibly none).
  virtual void contactPickerDidSelectContacts(CNContactPickerViewController& picker,
                                              const std::vector<CNContact>& contacts) = 0;
  // Cancel.
  virtual void contactPickerDidCancel(CNContactPickerViewController& picker) { (void)picker; }
};

}  // namespace contacts
