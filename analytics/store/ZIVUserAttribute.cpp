/*
 * Builds user property records only after the validator accepts both the name and the value, and
 * writes a record into its upload message.
 */
#include "analytics/store/ZIVUserAttribute.h"

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVValueFields.h"

namespace analytics {

// Both classes share this template, so a derived record passes the same checks; the name is
// checked first, and the value check is given the name.
template <class Attribute>
std::shared_ptr<Attribute> ZIVUserAttribute::build(std::string_view origin, std::string_view name,
                                                   ZIVValuePtr value, double lastSetTimestamp) {
  if (!ZIVDataTypeValidator::isValidInternalUserAttributeName(name) ||
      !ZIVDataTypeValidator::isValidInternalUserAttributeValue(value, name)) {
    return nullptr;
  }
  // Uses plain new rather than make_shared because the constructors are protected or private;
  // VURUUserAttribute's friend declaration lets this template reach its constructor.
  std::shared_ptr<Attribute> attribute(new Attribute());
  attribute->origin_ = origin;
  attribute->name_ = name;
  attribute->value_ = std::move(value);
  attribute->lastSetTimestamp_ = lastSetTimestamp;
  return attribute;
}

std::shared_ptr<ZIVUserAttribute> ZIVUserAttribute::initWithOrigin(std::string_view origin, std::string_view name,
                                                                   ZIVValuePtr value, double lastSetTimestamp) {
  return build<ZIVUserAttribute>(origin, name, std::move(value), lastSetTimestamp);
}

std::shared_ptr<VURUUserAttribute> VURUUserAttribute::initWithOrigin(std::string_view origin, std::string_view name,
                                                                     ZIVValuePtr value, double lastSetTimestamp) {
  return build<VURUUserAttribute>(origin, name, std::move(value), lastSetTimestamp);
}

// This is a byte test on the first character: "_x" is private and "x" is public.
bool ZIVUserAttribute::isPublic() const { return !name_.empty() && name_.front() != '_'; }

std::unique_ptr<ZIVPBUserAttribute> ZIVUserAttribute::protoUserAttribute() const {
  auto message = ZIVPBUserAttribute::create();
  NanoSetString(message.get(), user_attribute_slot::kName, name_);
  // The message has no field for an array: such a value is left out, as the wire form wants.
  (void)setScalarValueFields(*message, *value_,
                             ZIVValueSlots{user_attribute_slot::kStringValue, user_attribute_slot::kIntValue,
                                           user_attribute_slot::kDoubleValue});
  // lastSetTimestamp_ is held in seconds and written as milliseconds through
  // millisecondsFromSeconds.
  NanoSetInt64(message.get(), user_attribute_slot::kSetTimestamp, millisecondsFromSeconds(lastSetTimestamp_));
  return message;
}

}  // namespace analytics
