#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// The record of one user property. Never changes; a new value means a new record.
// Handled through std::shared_ptr.
class ZIVUserAttribute {
 public:
  // The record, when the name passes the internal user property name rule and the value
  // the internal user property value rule for that name; else nullptr (the validator
  // logs why). The origin is not examined.
  [[nodiscard]] static std::shared_ptr<ZIVUserAttribute> initWithOrigin(std::string_view origin, std::string_view name,
                                                                        ZIVValuePtr value, double lastSetTimestamp);

  virtual ~ZIVUserAttribute() = default;
  ZIVUserAttribute(const ZIVUserAttribute&) = delete;
  ZIVUserAttribute& operator=(const ZIVUserAttribute&) = delete;

  const std::string& origin() const { return origin_; }
  const std::string& name() const { return name_; }
  const ZIVValuePtr& value() const { return value_; }
  double lastSetTimestamp() const { return lastSetTimestamp_; }
  // False for an empty name or one starting with "_".
  bool isPublic() const;

  // The UserAttribute message: the set time in milliseconds, the name and the value by
  // type (an array value writes no value field). The origin is not written.
  std::unique_ptr<ZIVPBUserAttribute> protoUserAttribute() const;

 protected:
  ZIVUserAttribute() = default;
  template <class Attribute>
  [[nodiscard]]
  static std::shared_ptr<Attribute> build(std::string_view origin, std::string_view name, ZIVValuePtr value,
                                          double lastSetTimestamp);

 private:
  std::string origin_;
  std::string name_;
  ZIVValuePtr value_;
  double lastSetTimestamp_ = 0;
};

// The user property the public connector creates; adds nothing.
class VURUUserAttribute : public ZIVUserAttribute {
 public:
  [[nodiscard]] static std::shared_ptr<VURUUserAttribute> initWithOrigin(std::string_view origin, std::string_view name,
                                                                         ZIVValuePtr value, double lastSetTimestamp);

 private:
  friend class ZIVUserAttribute;
  VURUUserAttribute() = default;
};

}  // namespace analytics
