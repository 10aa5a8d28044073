#include "analytics/engine/ZIVScreenViewReporting.h"

#include <mutex>

#include "analytics/config/ZIVNumericUtil.h"
#include "platform/foundation/Bundle.h"

namespace analytics {

bool isAutomaticScreenReportingEnabled() {
  const auto& bundle = foundation::Bundle::main();
  auto value = bundle.objectForInfoDictionaryKey(kZIVScreenReportingKey);
  if (!value) value = bundle.objectForInfoDictionaryKey(kZIVAutomaticScreenReportingKey);
  return !value || ZIVNumericUtil::boolValueOfNumber(*value).value_or(true);
}

namespace {
std::mutex& reporterMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<ZIVScreenViewReporting>& installedReporter() {
  static std::shared_ptr<ZIVScreenViewReporting> reporter;
  return reporter;
}
}  // namespace

std::shared_ptr<ZIVScreenViewReporting> ZIVScreenViewReporting::sharedInstance() {
  std::lock_guard lock(reporterMutex());
  auto& reporter = installedReporter();
  if (!reporter) reporter = std::make_shared<ZIVRecordingScreenViewReporting>();
  return reporter;
}

void ZIVScreenViewReporting::setSharedInstance(std::shared_ptr<ZIVScreenViewReporting> reporter) {
  std::lock_guard lock(reporterMutex());
  installedReporter() = std::move(reporter);
}

void ZIVRecordingScreenViewReporting::trackScreenWithParameters(const ZIVObjectParameters& parameters,
                                                                double /*timestamp*/) {
  recorder_.record("ZIVScreenViewReporting.trackScreenWithParameters",
                   std::to_string(parameters.size()) + " parameters");
}

void ZIVRecordingScreenViewReporting::setScreenName(const std::optional<std::string>& /*screenName*/,
                                                    const std::optional<std::string>& /*screenClass*/) {
  recorder_.record("ZIVScreenViewReporting.setScreenName");
}

void ZIVRecordingScreenViewReporting::setScreenName(
    const std::optional<std::string>& /*screenName*/, const std::optional<std::string>& /*screenClass*/,
    const std::shared_ptr<uikit::UIViewController>& /*viewController*/) {
  recorder_.record("ZIVScreenViewReporting.setScreenName", "with a view controller");
}

}  // namespace analytics
