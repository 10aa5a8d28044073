// libFuzzer target: any bytes go through the vCard reader. It must answer contacts or an
// error, never both and never neither; every text it answers must be UTF-8. A crash,
// leak, hang or sanitizer report is a failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/contacts/VCardReader.h"
#include "platform/foundation/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foundation::Error error;
  auto contacts = contacts::VCardReader::read(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!contacts) {
    if (error.localizedDescription.empty()) std::abort();
    return 0;
  }
  if (contacts->empty()) std::abort();
  for (const auto& c : *contacts) {
    if (!foundation::isValidUTF8(c.givenName) || !foundation::isValidUTF8(c.familyName) ||
        !foundation::isValidUTF8(c.organizationName))
      std::abort();
    for (const auto& e : c.emailAddresses)
      if (!foundation::isValidUTF8(e.value)) std::abort();
  }
  return 0;
}
