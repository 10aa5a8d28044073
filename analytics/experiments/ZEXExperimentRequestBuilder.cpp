/*
 * Builds an experiments request from the properties that libraries register and from the running
 * app's environment. addSDKProperty stores properties in a dictionary keyed by name. request walks
 * that dictionary and passes each property through clientPropertyProto, which picks a diversion
 * key and hashes it together with the name. request then adds appPropertyProto for the app and the
 * device. A library without a usable key is left out of the request; the rest of the request is
 * still built.
 */
#include "analytics/experiments/ZEXExperimentRequestBuilder.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "analytics/config/ZIVAEU.h"
#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/experiments/ZEXMonitor.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "platform/foundation/Bundle.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {
namespace {

// Lower-cases one byte at a time, going through unsigned char so that bytes above 127 never reach
// tolower as negative values. Multibyte characters are left as they are: "en-US" becomes "en-us".
std::string lowerCased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::unique_ptr<ZIVPBClientProperty> clientPropertyProto(const ZEXSDKProperty& property) {
  // The presence of the optional decides this, so a key the library set, even an empty one, is
  // used as it stands.
  std::optional<std::string> key = property.diversionKey();
  if (!key) {
    // Consent is checked only on the fallback to the instance ID, so a library with its own key is
    // still sent while storage is denied.
    if (ZIVConsentSettingsUtil::isAnalyticsStorageDenied()) {
      ZEXMonitor::shared().logWithLevel(kZEXAnalyticsStorageDeniedSDK, {property.name()});
      return nullptr;
    }
    // With no identity the key stays empty, and the next check logs and drops the library.
    if (auto identity = ZIVIdentity::sharedInstance()) key = identity->appInstanceID();
  }
  if (!key) {
    ZEXMonitor::shared().logWithLevel(kZEXDiversionKeyEmpty);
    return nullptr;
  }
  auto message = ZIVPBClientProperty::create();
  NanoSetString(message.get(), client_property_slot::kName, property.name());
  // The hash input is key, dash, name; key "abc" and name "x" hash "abc-x". If hashing gives
  // nothing, the property is still sent, only without a diversion hash.
  if (auto hash = ziv_MD5String(*key + "-" + property.name())) {
    NanoSetString(message.get(), client_property_slot::kDiversionHash, *hash);
  }
  NanoSetInt64(message.get(), client_property_slot::kVersion, property.version());
  if (property.appID()) NanoSetString(message.get(), client_property_slot::kAppID, *property.appID());
  // The custom list is written only when there are entries, in the order the property's container
  // iterates them.
  if (!property.customProperties().empty()) {
    std::vector<ArrayItem> items;
    for (const auto& [name, value] : property.customProperties()) {
      auto custom = ZIVPBCustomProperty::create();
      NanoSetString(custom.get(), custom_property_slot::kKey, name);
      NanoSetString(custom.get(), custom_property_slot::kValue, value);
      items.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(custom)));
    }
    NanoSetArray(message.get(), client_property_slot::kCustomProperties, std::move(items));
  }
  return message;
}

ZEXExperimentRequestBuilder& ZEXExperimentRequestBuilder::sharedInstance() {
  // A function-local static is built once, on the first call, and C++ makes that first
  // construction thread-safe.
  static ZEXExperimentRequestBuilder builder;
  return builder;
}

void ZEXExperimentRequestBuilder::addSDKProperty(const ZEXSDKProperty* property) {
  if (!property) {
    ZEXMonitor::shared().logWithLevel(kZEXCannotAddEmptySDK);
    return;
  }
  // Keyed by name, so registering a property under a name already stored replaces the earlier one.
  properties_.setObject(*property, property->name());
}

std::unique_ptr<ZIVPBAppProperty> ZEXExperimentRequestBuilder::appPropertyProto() const {
  // The environment is read on every call, so each request reflects the device's state at build
  // time.
  const vorare::AppEnvironment environment = vorare::AppEnvironment::current();
  auto message = ZIVPBAppProperty::create();
  NanoSetString(message.get(), app_property_slot::kPlatform, "ios");
  NanoSetString(message.get(), app_property_slot::kOSVersion, environment.osVersion());
  if (auto model = environment.deviceModel()) NanoSetString(message.get(), app_property_slot::kDeviceModel, *model);
  const auto languages = environment.preferredLanguages();
  // Only the first preferred language is sent, and only when there is one.
  if (!languages.empty()) NanoSetString(message.get(), app_property_slot::kLanguage, lowerCased(languages.front()));
  if (auto bundleID = foundation::Bundle::main().bundleIdentifier()) {
    NanoSetString(message.get(), app_property_slot::kBundleID, *bundleID);
  }
  NanoSetBool(message.get(), app_property_slot::kFromAppStore, ZIVAEU::isFAS());
  // Every request carries the same constant version, 10000.
  NanoSetInt64(message.get(), app_property_slot::kVersion, kZEXExperimentsVersion);
  return message;
}

std::unique_ptr<ZIVPBExperimentRequest> ZEXExperimentRequestBuilder::request() const {
  auto message = ZIVPBExperimentRequest::create();
  std::vector<ArrayItem> clients;
  for (const auto& [name, property] : properties_.dictionary()) {
    if (auto proto = clientPropertyProto(property)) clients.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(proto)));
  }
  // The client list is left unset when no library yields a form, and the app property is set
  // regardless.
  if (!clients.empty()) NanoSetArray(message.get(), experiment_request_slot::kClientProperties, std::move(clients));
  NanoSetMessage(message.get(), experiment_request_slot::kAppProperty, *appPropertyProto());
  return message;
}

}  // namespace analytics
