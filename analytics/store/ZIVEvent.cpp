/*
 * Creates, copies, changes and serializes analytics events. Every factory goes through build:
 * first the origin and name checks, then parameter cleaning, then finishCreation, which makes sure
 * "_o" is set and runs the value/currency check. Each parameter set is held as a shared, immutable
 * map, so every setter copies it, edits the copy and installs the copy with shareParameters.
 * protoEvent writes the upload message. initWithEventProto reads a stored message back and sends
 * it through initWithOrigin, so stored events get the same checks as new ones.
 */
#include "analytics/store/ZIVEvent.h"

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVDisplayNames.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVParameterCleaner.h"
#include "analytics/store/ZIVStoreLog.h"
#include "analytics/store/ZIVValueFields.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using V = ZIVDataTypeValidator;

// Internal parameter names that hold the event's origin and flags; a flag is on only when it holds
// the int64 1.
constexpr const char* kOriginParameter = "_o";
constexpr const char* kConversionParameter = "_c";
constexpr const char* kRealtimeParameter = "_r";
constexpr const char* kDebugParameter = "_dbg";

// The string, int and double field slots of an event parameter message, passed to
// setScalarValueFields when writing scalar parameters.
constexpr ZIVValueSlots kEventParamValueSlots{event_param_slot::kStringValue, event_param_slot::kIntValue,
                                              event_param_slot::kDoubleValue};

// Any other type or number counts as off and, unlike isRealtime, is not logged.
bool holdsInt64One(const ZIVParameters& parameters, const char* name) {
  auto found = parameters.find(name);
  return found != parameters.end() && found->second && found->second->isInt64() &&
         found->second->int64Value() == 1;
}

// The text of a string or a string value.
const std::string* screenText(const ZIVObject& object) {
  if (const auto* plist = std::get_if<PlistValue>(&object)) return plist->asString();
  const auto& value = std::get<ZIVValuePtr>(object);
  return value ? value->stringValue() : nullptr;
}

// Property-list integers, reals and booleans count as numbers, but for a ZIVValue only int64
// counts, so a double value is refused.
bool isNumberOrInt64Value(const ZIVObject& object) {
  if (const auto* plist = std::get_if<PlistValue>(&object)) {
    auto kind = plist->kind();
    return kind == PlistValue::Kind::Integer || kind == PlistValue::Kind::Real || kind == PlistValue::Kind::Boolean;
  }
  const auto& value = std::get<ZIVValuePtr>(object);
  return value && value->isInt64();
}

// Whether an optional screen entry is absent or a valid screen text (logging `code`
// with `message` when its text fails the rule).
bool acceptsScreenText(const ZIVObjectParameters& screen, const char* name, const ZIVLogCode& code) {
  auto found = screen.find(name);
  if (found == screen.end()) return true;
  const std::string* text = screenText(found->second);
  // A screen entry that is not a string is refused without logging; only a string that fails the
  // rule is logged.
  if (!text) return false;
  if (!V::isValidScreenParameterValue(std::string_view(*text))) {
    zivLog(code, {*text});
    return false;
  }
  return true;
}

}  // namespace

// When the forwarded-origin rule fails, `failure` reports why. Only the missing-suffix failure
// lets the internal-origin rule decide; any other failure refuses the event.
bool ZIVEvent::acceptsOriginAndName(std::string_view origin, bool isPublic, std::string_view name) {
  int64_t failure = V::kNoFailure;
  if (!V::isValidForwardedEventOrigin(origin, &failure) &&
      (failure != V::kMissingForwardedSuffix || !V::isValidInternalEventOrigin(origin))) {
    return false;
  }
  if (isPublic && !V::isValidPublicEventName(name)) return false;
  return V::isValidInternalEventName(name);
}

template <class Event, class Parameters>
std::shared_ptr<Event> ZIVEvent::build(std::string_view origin, bool isPublic, std::string_view name,
                                       double timestamp, double previousTimestamp, const Parameters& parameters) {
  if (!acceptsOriginAndName(origin, isPublic, name)) return nullptr;
  // Timestamps that are out of order are only logged; the event is still created.
  if (previousTimestamp > timestamp) {
    zivLog(kZIVEventCreatedPreviousTimestamp);
  }
  // Uses plain new because the constructors are protected or private (VURUEvent makes ZIVEvent a
  // friend), and std::make_shared cannot reach them.
  std::shared_ptr<Event> event(new Event());
  event->finishCreation(origin, name, timestamp, previousTimestamp,
                        cleanEventParameters(parameters, name, isPublic, false));
  return event;
}

void ZIVEvent::finishCreation(std::string_view origin, std::string_view name, double timestamp,
                              double previousTimestamp, ZIVParametersPtr cleaned) {
  origin_ = origin;
  name_ = name;
  timestamp_ = timestamp;
  previousTimestamp_ = previousTimestamp;
  // A null cleaned set becomes an empty one, so parameters_ is never null after creation.
  if (!cleaned) cleaned = std::make_shared<const ZIVParameters>();
  auto given = cleaned->find(kOriginParameter);
  // An existing "_o" is kept only if it is a string equal to the origin. In that case a clean
  // shared set is kept without a copy; otherwise the set is copied and "_o" is overwritten.
  const bool originInPlace = given != cleaned->end() && given->second && given->second->isString() &&
                             *given->second->stringValue() == origin_;
  if (!originInPlace) {
    ZIVParameters withOrigin = *cleaned;
    withOrigin[kOriginParameter] = ZIVValue::initWithString(origin_);
    cleaned = shareParameters(std::move(withOrigin));
  }
  parameters_ = std::move(cleaned);
  // This must come after parameters_ is set, because shouldValidateParams reads "_c" from it. The
  // checked copy is installed only when the check fails, and then without "_c"; when the check
  // passes, parameters_ stays as it was.
  if (shouldValidateParams() && parameters_->contains("value")) {
    ZIVParameters checked = *parameters_;
    if (!checkValueHasCurrency(checked)) {
      checked.erase(kConversionParameter);
      parameters_ = shareParameters(std::move(checked));
    }
  }
}

std::shared_ptr<ZIVEvent> ZIVEvent::initWithOrigin(std::string_view origin, bool isPublic, std::string_view name,
                                                   double timestamp, double previousTimestamp,
                                                   const ZIVObjectParameters& parameters) {
  return build<ZIVEvent>(origin, isPublic, name, timestamp, previousTimestamp, parameters);
}

std::shared_ptr<ZIVEvent> ZIVEvent::initWithOrigin(std::string_view origin, bool isPublic, std::string_view name,
                                                   double timestamp, double previousTimestamp,
                                                   const ZIVParametersPtr& parameters) {
  return build<ZIVEvent>(origin, isPublic, name, timestamp, previousTimestamp, parameters);
}

std::shared_ptr<VURUEvent> VURUEvent::initWithOrigin(std::string_view origin, bool isPublic, std::string_view name,
                                                     double timestamp, double previousTimestamp,
                                                     const ZIVObjectParameters& parameters) {
  return build<VURUEvent>(origin, isPublic, name, timestamp, previousTimestamp, parameters);
}

std::shared_ptr<ZIVEvent> ZIVEvent::initWithEventProto(const ZIVPBEvent& proto) {
  const std::string name = NanoGetString(&proto, event_slot::kName).value_or("");
  // Stored times are int64 milliseconds; for example, 1500 becomes 1.5 seconds.
  const double timestamp = static_cast<double>(NanoGetInt64(&proto, event_slot::kTimestamp)) / 1000.0;
  const double previousTimestamp = static_cast<double>(NanoGetInt64(&proto, event_slot::kPreviousTimestamp)) / 1000.0;
  std::string origin;
  auto parameters = std::make_shared<ZIVParameters>();
  auto items = NanoGetArray<ZIVPBEventParam>(&proto, event_slot::kParams);
  // A message without a params array is treated as having no parameters. Such an event has no
  // "_o", so its empty origin then fails the origin check.
  if (!items) items.emplace();
  for (auto& item : *items) {
    const auto* message = std::get_if<std::unique_ptr<NanoMessageBase>>(&item);
    if (!message || !*message) continue;
    const NanoMessageBase* param = message->get();
    auto paramName = NanoGetString(param, event_param_slot::kName);
    if (!paramName) {
      zivLog(kZIVIgnoringParameterParameterName, {name});
      continue;
    }
    // The string field is read only when it is present. Value fields are tried in this order:
    // string, then int64, then double.
    auto text = NanoHasField(param, event_param_slot::kStringValue)
                    ? NanoGetString(param, event_param_slot::kStringValue)
                    : std::nullopt;
    // "_o" becomes the origin rather than a parameter; finishCreation adds it back from the
    // origin.
    if (*paramName == kOriginParameter) {
      if (!text) {
        zivLog(kZIVCannotCreateEventEvent, {name});
        return nullptr;
      }
      origin = *text;
      continue;
    }
    ZIVValuePtr value;
    if (text) {
      value = ZIVValue::initWithString(std::move(*text));
    } else if (NanoHasField(param, event_param_slot::kIntValue)) {
      value = ZIVValue::initWithInt64(NanoGetInt64(param, event_param_slot::kIntValue));
    } else if (NanoHasField(param, event_param_slot::kDoubleValue)) {
      value = ZIVValue::initWithDouble(NanoGetDouble(param, event_param_slot::kDoubleValue));
    } else {
      zivLog(kZIVUnknownEventParameterType, {displayParameterName(*paramName)});
      continue;
    }
    (*parameters)[*paramName] = std::move(value);
  }
  // The event is rebuilt as non-public, so the read-back parameters are checked and cleaned again
  // like new input.
  return initWithOrigin(origin, false, name, timestamp, previousTimestamp, ZIVParametersPtr(std::move(parameters)));
}

// Passes the shared set itself; build cleans it again, and finishCreation keeps it without a copy
// when "_o" already matches.
std::shared_ptr<ZIVEvent> ZIVEvent::copy() const { return copyWithParameters(parameters_); }

std::shared_ptr<ZIVEvent> ZIVEvent::copyWithPreviousTimestamp(double previousTimestamp) const {
  return initWithOrigin(origin_, false, name_, timestamp_, previousTimestamp, parameters_);
}

std::shared_ptr<ZIVEvent> ZIVEvent::copyWithParameters(const ZIVParametersPtr& parameters) const {
  return initWithOrigin(origin_, false, name_, timestamp_, previousTimestamp_, parameters);
}

std::shared_ptr<ZIVEvent> ZIVEvent::copyWithParameters(const ZIVObjectParameters& parameters) const {
  return initWithOrigin(origin_, false, name_, timestamp_, previousTimestamp_, parameters);
}

bool ZIVEvent::isConversion() const { return holdsInt64One(*parameters_, kConversionParameter); }

// Works on a copy and installs it at the end. On the true path the copy is installed even when the
// value/currency check fails, so changes made by the check are kept. On the false path an event
// without "_c" returns early, so no error is attached.
void ZIVEvent::setConversion(bool conversion) {
  ZIVParameters changed = *parameters_;
  if (conversion) {
    if (checkValueHasCurrency(changed)) {
      changed[kConversionParameter] = ZIVValue::initWithInt64(1);
      // Only code 10 is removed, because that is the code the false path attaches; any other
      // earlier error stays.
      auto error = changed.find(kErrorCodeParameter);
      if (error != changed.end() && error->second && error->second->isInt64() &&
          error->second->int64Value() == kZIVConversionEventLimitReached) {
        changed.erase(error);
      }
    }
  } else {
    if (!changed.contains(kConversionParameter)) return;
    changed.erase(kConversionParameter);
    attachErrorCode(changed, kZIVConversionEventLimitReached);
  }
  parameters_ = shareParameters(std::move(changed));
}

bool ZIVEvent::isRealtime() const {
  auto found = parameters_->find(kRealtimeParameter);
  if (found == parameters_->end()) return false;
  if (!found->second || !found->second->isInt64()) {
    zivLog(kZIVRealtimeParameterMustInt64, {name_});
    return false;
  }
  return found->second->int64Value() == 1;
}

void ZIVEvent::setRealtime(bool realtime) { setFlag(kRealtimeParameter, realtime); }

bool ZIVEvent::isDebug() const { return holdsInt64One(*parameters_, kDebugParameter); }

void ZIVEvent::setDebug(bool debug) { setFlag(kDebugParameter, debug); }

// Turning off an absent flag returns before copying, but turning a flag on always copies the set,
// even if it already holds 1.
void ZIVEvent::setFlag(const char* name, bool on) {
  if (!on && !parameters_->contains(name)) return;
  ZIVParameters changed = *parameters_;
  if (on) {
    changed[name] = ZIVValue::initWithInt64(1);
  } else {
    changed.erase(name);
  }
  parameters_ = shareParameters(std::move(changed));
}

bool ZIVEvent::shouldValidateParams() const {
  return isConversion() || name_ == "ad_impression" || name_ == "_ai";
}

// The cleaned defaults are the base, and the event's own entries are written over them. For
// example, defaults {a:1, b:2} and an event with {b:3, _o} give {a:1, b:3, _o}. Because the
// event's entries win, its origin and flags are never replaced.
void ZIVEvent::applyParameters(const ZIVObjectParameters& parameters) {
  if (parameters.empty()) return;
  ZIVParametersPtr cleaned = cleanEventParameters(parameters, true);
  if (!cleaned || cleaned->empty()) return;
  ZIVParameters merged = *cleaned;
  for (const auto& [name, value] : *parameters_) merged[name] = value;
  parameters_ = shareParameters(std::move(merged));
}

bool ZIVEvent::addScreenParameters(const ZIVObjectParameters& screen) {
  if (screen.empty()) return false;
  // Any existing screen entry blocks the whole addition, so screen entries from two sources are
  // never mixed.
  if (parameters_->contains("_sn") || parameters_->contains("_sc") || parameters_->contains("_si")) return false;
  auto screenID = screen.find("_si");
  if (screenID == screen.end()) return false;
  // The checks run in the order "_sc", then "_si", then "_sn", which decides which problem is
  // logged first when more than one is present.
  if (!acceptsScreenText(screen, "_sc", kZIVEventScreenClassInvalid)) return false;
  if (!isNumberOrInt64Value(screenID->second)) return false;
  if (!acceptsScreenText(screen, "_sn", kZIVEventScreenNameInvalid)) return false;
  // A failed conversion returns before the copy is made, so the event stays unchanged.
  ZIVValuePtr idValue = ZIVValue::valueFromObject(screenID->second);
  if (!idValue) return false;
  ZIVParameters changed = *parameters_;
  changed["_si"] = std::move(idValue);
  // An "_sc" or "_sn" that does not convert is skipped silently, while the converted "_si" is
  // still added.
  for (const char* name : {"_sc", "_sn"}) {
    auto found = screen.find(name);
    if (found == screen.end()) continue;
    if (ZIVValuePtr value = ZIVValue::valueFromObject(found->second)) changed[name] = std::move(value);
  }
  parameters_ = shareParameters(std::move(changed));
  return true;
}

// Recurses once per array item with nested set to true. Because arrays are skipped at that level,
// messages are never more than two levels deep. Each item is a parameter map of its own.
std::vector<ArrayItem> ZIVEvent::protoEventParameters(const ZIVParameters& parameters, std::string_view eventName,
                                                      bool nested) {
  std::vector<ArrayItem> messages;
  messages.reserve(parameters.size());
  for (const auto& [name, value] : parameters) {
    if (!value) {
      zivLog(kZIVInvalidEventParamValue, {displayEventName(eventName), displayParameterName(name)});
      continue;
    }
    if (value->isArray() && nested) {
      zivLog(kZIVNestedParamsCannotMore, {displayEventName(eventName), displayParameterName(name)});
      continue;
    }
    auto param = ZIVPBEventParam::create();
    NanoSetString(param.get(), event_param_slot::kName, name);
    // setScalarValueFields fails for non-scalar values; only then is an array expanded. The item
    // messages get no name field.
    if (!setScalarValueFields(*param, *value, kEventParamValueSlots) && value->arrayValue()) {
      // One nameless nested parameter per item, holding the item's entries.
      std::vector<ArrayItem> itemMessages;
      itemMessages.reserve(value->arrayValue()->size());
      for (const ZIVItem& item : *value->arrayValue()) {
        auto itemMessage = ZIVPBEventParam::create();
        NanoSetArray(itemMessage.get(), event_param_slot::kNestedParams,
                     protoEventParameters(item, eventName, true));
        itemMessages.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(itemMessage)));
      }
      NanoSetArray(param.get(), event_param_slot::kNestedParams, itemMessages);
    }
    messages.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(param)));
  }
  return messages;
}

// The top-level parameters are written with nested false, so top-level arrays expand into item
// messages.
std::unique_ptr<ZIVPBEvent> ZIVEvent::protoEvent() const {
  auto event = ZIVPBEvent::create();
  NanoSetString(event.get(), event_slot::kName, name_);
  setEventTimestamps(*event, timestamp_, previousTimestamp_);
  NanoSetArray(event.get(), event_slot::kParams, protoEventParameters(*parameters_, name_, false));
  return event;
}

}  // namespace analytics
