#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/engine/ZIVSeamRecorder.h"
#include "platform/foundation/PropertyList.h"

namespace analytics {

// What the interop connector asks of the conditional user properties: set one (described
// by the connector's checked keys), clear one by name, list those of an origin.
class ZIVConditionalUserPropertyControlling {
 public:
  virtual ~ZIVConditionalUserPropertyControlling() = default;
  virtual void setConditionalUserProperty(const foundation::PlistValue::Dictionary& property) = 0;
  virtual void clearConditionalUserProperty(const std::string& name, const std::string& clearEventName,
                                            const foundation::PlistValue::Dictionary& clearEventParameters) = 0;
  virtual std::vector<foundation::PlistValue::Dictionary> conditionalUserPropertiesWithNamePrefix(
      const std::string& namePrefix, const std::string& origin) = 0;

  // The process's controller (VURUConditionalUserPropertyController's instance): the
  // recording default until conditional user properties are built. Thread-safe.
  static std::shared_ptr<ZIVConditionalUserPropertyControlling> sharedInstance();
  // Installs `controller`; nullptr restores the default.
  static void setSharedInstance(std::shared_ptr<ZIVConditionalUserPropertyControlling> controller);
};

// Until conditional user properties exist: set and clear are recorded; the list is empty.
class ZIVRecordingConditionalUserPropertyController : public ZIVConditionalUserPropertyControlling {
 public:
  void setConditionalUserProperty(const foundation::PlistValue::Dictionary& property) override;
  void clearConditionalUserProperty(const std::string& name, const std::string& clearEventName,
                                    const foundation::PlistValue::Dictionary& clearEventParameters) override;
  std::vector<foundation::PlistValue::Dictionary> conditionalUserPropertiesWithNamePrefix(
      const std::string& namePrefix, const std::string& origin) override;

  const ZIVSeamRecorder& recorder() const { return recorder_; }

 private:
  ZIVSeamRecorder recorder_;
};

}  // namespace analytics
