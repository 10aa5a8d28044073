/*
 * Names the set-up steps and implements the recording ZIVMeasurementWork. Every call goes to the
 * seam recorder as "ZIVMeasurementWork." plus the method name, with a short detail string, and
 * gets back a fixed neutral answer. Nothing reaches a database, the network or the store.
 */
#include "analytics/engine/ZIVMeasurementWork.h"

namespace analytics {

// These strings match the ones setUpComponents passes to trace for the same steps. A value outside
// the enumerators, such as one made by a cast, gives "unknown".
const char* ZIVSetUpStepName(ZIVSetUpStep step) {
  switch (step) {
    case ZIVSetUpStep::ConsentAndWipe: return "consent and wipe";
    case ZIVSetUpStep::Audience: return "audience";
    case ZIVSetUpStep::PersonalizedAdsAndSessionNumber: return "personalized ads and session number";
    case ZIVSetUpStep::SessionReporter: return "session reporter";
    case ZIVSetUpStep::FirstOpen: return "first open";
    case ZIVSetUpStep::StoredLinkOrDeferredDeepLink: return "stored link or deferred deep link";
    case ZIVSetUpStep::AppAndOSUpdate: return "app and OS update";
    case ZIVSetUpStep::SearchAds: return "search ads";
  }
  return "unknown";
}

bool ZIVRecordingMeasurementWork::runSetUpStep(ZIVSetUpStep step) {
  record("runSetUpStep", ZIVSetUpStepName(step));
  return true;
}

// No data is touched. A false answer tells the caller that no wipe or restart took place.
bool ZIVRecordingMeasurementWork::resetAnalyticsData(const std::string& /*appInstanceID*/) {
  record("resetAnalyticsData");
  return false;
}

// The detail is origin and name joined by a space; for example, origin "app" and name "purchase"
// give "app purchase".
void ZIVRecordingMeasurementWork::logEvent(const ZIVEventEntry& event) {
  record("logEvent", event.origin + " " + event.name);
}

void ZIVRecordingMeasurementWork::setUserAttribute(const std::shared_ptr<ZIVUserAttribute>& attribute) {
  // A null attribute is recorded with an empty detail rather than being dereferenced.
  record("setUserAttribute", attribute ? attribute->origin() + " " + attribute->name() : std::string());
}

void ZIVRecordingMeasurementWork::removeUserAttribute(const std::string& name, const std::string& origin) {
  record("removeUserAttribute", origin + " " + name);
}

void ZIVRecordingMeasurementWork::setDefaultEventParameters(const std::optional<ZIVObjectParameters>& parameters) {
  // A map of three parameters records "3 parameters"; no map at all records "none".
  record("setDefaultEventParameters", parameters ? std::to_string(parameters->size()) + " parameters" : "none");
}

void ZIVRecordingMeasurementWork::setSessionTimeoutInterval(double seconds) {
  // std::to_string prints six decimals, so 1800 seconds is recorded as "1800.000000".
  record("setSessionTimeoutInterval", std::to_string(seconds));
}

std::map<std::string, std::shared_ptr<ZIVUserAttribute>> ZIVRecordingMeasurementWork::userProperties(
    bool includingInternal) {
  record("userProperties", includingInternal ? "including internal" : "public");
  return {};
}

std::shared_ptr<ZIVUserAttribute> ZIVRecordingMeasurementWork::userAttributeWithName(const std::string& name) {
  record("userAttributeWithName", name);
  return nullptr;
}

int64_t ZIVRecordingMeasurementWork::maxUserPropertiesForOrigin(const std::string& origin) {
  record("maxUserPropertiesForOrigin", origin);
  return 0;
}

std::optional<bool> ZIVRecordingMeasurementWork::shouldDisableAdPersonalization() {
  record("shouldDisableAdPersonalization");
  return std::nullopt;
}

ZIVMeasurementWork::Transactions ZIVRecordingMeasurementWork::filterPurchaseTransactions(
    const Transactions& transactions) {
  record("filterPurchaseTransactions", std::to_string(transactions.size()) + " transactions");
  // Only the count is recorded. The empty result means no transaction is passed on to be reported.
  return {};
}

void ZIVRecordingMeasurementWork::releasePurchaseFingerprints(const std::vector<std::string>& fingerprints) {
  record("releasePurchaseFingerprints", std::to_string(fingerprints.size()) + " fingerprints");
}

}  // namespace analytics
