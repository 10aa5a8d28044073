#pragma once

#include <string>
#include <vector>

namespace contacts {

// A labelled value of a contact (an e-mail address). Only the value is kept.
struct CNLabeledValue {
  std::string value;
};

// One person or organization read from an address book: the parts the members screens
// import. Texts are UTF-8; an absent part is the empty text.
struct CNContact {
  std::string givenName;
  std::string familyName;
  std::string organizationName;
  // Every e-mail address in the order the card lists them.
  std::vector<CNLabeledValue> emailAddresses;
};

}  // namespace contacts
