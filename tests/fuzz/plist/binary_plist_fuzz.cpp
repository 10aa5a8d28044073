// libFuzzer target: binary property lists ("bplist00" and on) through the property-list
// reader. Data is refused with an error or read into a value; a value that may be written
// is written in binary and read back as the same value, and printed. A crash, leak, hang,
// sanitizer report or a broken round trip is a failure.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using foundation::PropertyListFormat;
  using foundation::PropertyListSerialization;
  const std::span<const uint8_t> bytes(data, size);
  if (!std::string_view(reinterpret_cast<const char*>(data), size).starts_with("bplist00")) return 0;
  foundation::Error error;
  PropertyListFormat format = PropertyListFormat::XML;
  auto value = PropertyListSerialization::propertyListWithData(bytes, &format, &error);
  if (!value) {
    if (error.code != foundation::kPropertyListReadCorruptError) std::abort();
    return 0;
  }
  if (format != PropertyListFormat::Binary) std::abort();
  (void)value->description();
  if (!PropertyListSerialization::propertyListIsValid(*value)) return 0;
  auto written = PropertyListSerialization::dataWithPropertyList(*value, PropertyListFormat::Binary);
  if (!written) std::abort();
  auto again = PropertyListSerialization::propertyListWithData(std::span<const uint8_t>(*written));
  if (!again || !(*again == *value)) std::abort();
  return 0;
}
