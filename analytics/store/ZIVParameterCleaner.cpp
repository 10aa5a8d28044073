/*
 * Cleans event parameters: one template, clean, walks an input map, checks each name, converts
 * each value to a typed value, applies the public or internal value rules and the "_ev" length
 * rule, and hands property-list arrays to cleanArrayParameter, which calls clean again for each
 * dictionary element. Errors and converted values collect in a replacement set that is merged over
 * the kept input, after which the public parameter limit is enforced. Further helpers count and
 * trim public names, pair "value" with "currency", pick screen parameters and classify purchase
 * and subscription events.
 */
#include "analytics/store/ZIVParameterCleaner.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVUTF32.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVErrorEvents.h"
#include "analytics/store/ZIVEvent.h"
#include "analytics/store/ZIVStoreLog.h"
#include "analytics/store/ZIVStoreSettings.h"
#include "analytics/store/ZIVText.h"
#include "analytics/names/ZIVNameTables.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using V = ZIVDataTypeValidator;

// Passed as the name limit to the error attachers; validateParameterName compares strictly against
// it, so a 40-code-point name gets no "_el" while a 41-code-point one does.
constexpr uint32_t kNameMaxLength = 40;
// The length "_ev" texts are trimmed to; isKeepableErrorValue also accepts this plus three for an
// already trimmed value.
constexpr size_t kErrorValueMaxLength = 256;

// Views of one input value, whatever the input map holds.
const ZIVValuePtr* typedOf(const ZIVValuePtr& value) { return &value; }
// Each input kind answers through one pointer of the pair, so clean reads all three map types
// through the same typed/plist split.
const ZIVValuePtr* typedOf(const ZIVObject& object) { return std::get_if<ZIVValuePtr>(&object); }
const ZIVValuePtr* typedOf(const PlistValue&) { return nullptr; }
const PlistValue* plistOf(const ZIVValuePtr&) { return nullptr; }
const PlistValue* plistOf(const ZIVObject& object) { return std::get_if<PlistValue>(&object); }
const PlistValue* plistOf(const PlistValue& plist) { return &plist; }

// Whether an "_ev" text may stay as given: at most 256 code points, or exactly 259
// ending in "..." (a value this library trimmed already).
bool isKeepableErrorValue(const std::string& text) {
  // Counts code points, not bytes: 256 stays, 259 ending in "..." stays, but 257, or 259 without
  // the dots, is trimmed.
  size_t length = zivCodePointCount(text);
  return length <= kErrorValueMaxLength || (length == kErrorValueMaxLength + 3 && text.ends_with("..."));
}

void applyLimits(ZIVParameters& result, bool isArrayItem) {
  if (isArrayItem) {
    // Item parameter names are exempt here, so any other public name is one too many; the limit 0
    // removes every such name.
    if (countPublicParameters(result, true) > 0) {
      trimParametersToLimit(result, 0, true);
      attachErrorCode(result, kZIVCustomParamsInArrayElement);
      zivLog(kZIVItemCannotContainCustom);
    }
    return;
  }
  // Read at every call, so a changed setting applies to the next event; with a limit of 25 and 27
  // public names, the last two in map order are removed.
  const int64_t limit = ZIVStoreSettings::current()->maxPublicEventParams();
  if (countPublicParameters(result, false) > limit) {
    trimParametersToLimit(result, limit, false);
    attachErrorCode(result, kZIVParameterLimitReached);
    zivLog(kZIVEventCannotContainMore.withText("Event cannot contain more than " + std::to_string(limit) + " parameters"),
           {limit});
  }
}

// Mirrors applyLimits without changing anything, so the unchanged-input shortcut hands back the
// caller's pointer only when no trimming would happen.
bool exceedsLimits(const ZIVParameters& result, bool isArrayItem) {
  if (isArrayItem) return countPublicParameters(result, true) > 0;
  return countPublicParameters(result, false) > ZIVStoreSettings::current()->maxPublicEventParams();
}

// The cleaning of any input map (application objects, typed values, or the property-list
// dictionary of an array element). `sameInput` is the typed input's own pointer, which
// comes back when nothing changes.
template <class Map>
ZIVParametersPtr clean(const Map& input, const ZIVParametersPtr* sameInput, std::string_view eventName,
                       bool isPublic, bool isArrayItem) {
  // An empty input gives nullptr, which cleanArrayParameter uses to skip empty elements; a
  // non-empty input always gives a set.
  if (input.empty()) return nullptr;
  // Pointers into the input's keys, pushed in iteration order and at most once per name, so the
  // merge below can skip them with one moving index.
  std::vector<const std::string*> removed;
  ZIVParameters replacements;

  for (const auto& [name, given] : input) {
    int64_t failure = V::kNoFailure;
    if (!validateParameterName(name, isPublic, replacements)) {
      removed.push_back(&name);
      continue;
    }
    const ZIVValuePtr* typed = typedOf(given);
    const PlistValue* plist = plistOf(given);
    const PlistValue::Array* arrayInput = plist ? plist->asArray() : nullptr;
    // Under "_ev" even a property-list array is converted as a single value instead of going
    // through the array rules.
    const bool isErrorValue = name == kErrorValueParameter;

    ZIVValuePtr converted;
    // Typed inputs and non-array property lists are converted now; a property-list array under any
    // other name stays unconverted until the array cleaning below.
    if (typed) {
      converted = ZIVValue::valueFromObject(*typed, true);
    } else if (!arrayInput || isErrorValue) {
      converted = ZIVValue::valueFromPlist(*plist, true);
    }
    // A failed conversion removes the name, except for the unconverted arrays, which are not
    // failures yet.
    if (!converted && !(arrayInput && !isErrorValue)) {
      removed.push_back(&name);
      zivLog(kZIVEventParameterValueMustType, {zivClassName(typed ? ZIVObject(*typed) : ZIVObject(*plist))});
      continue;
    }
    // The short-circuit matters: for an unconverted array, converted is null here.
    const bool isArray = arrayInput || converted->isArray();

    bool refused = false;
    // Typed inputs reach the result from the input itself, so only converted property-list and
    // object values must be written into the replacements.
    bool storeConverted = !typed;
    if (isPublic && converted && !V::isValidPublicEventParameterValue(converted, &failure)) {
      refused = true;
    } else if (isErrorValue && converted->isString() && ziv_isValidUTF8(*converted->stringValue())) {
      const std::string& text = *converted->stringValue();
      // A 300-code-point "_ev" gets a trimmed copy through attachErrorValueParameters and the
      // untrimmed value is not stored.
      if (!isKeepableErrorValue(text)) {
        attachErrorValueParameters(replacements, PlistValue(text), kErrorValueMaxLength, PlistValue(text));
        storeConverted = false;
        // Never kept untrimmed: without a trimmed "_ev" in place the given one goes.
        if (!replacements.contains(kErrorValueParameter)) removed.push_back(&name);
      }
    } else if (converted && !V::isValidInternalEventParameterValue(converted, &failure)) {
      refused = true;
    } else if (arrayInput && !isErrorValue) {
      converted = cleanArrayParameter(*arrayInput, name, eventName, replacements, isArrayItem, isPublic, &failure);
      refused = !converted;
    }

    if (refused) {
      removed.push_back(&name);
      // Only a too-long value adds error parameters, and only when none are there, so the first
      // error met keeps its place.
      if (failure == V::kTooLong && !replacements.contains(kErrorCodeParameter)) {
        const std::string* text = converted ? converted->stringValue() : nullptr;
        attachErrorParameters(replacements, kZIVInvalidParameterValue, PlistValue(name), kNameMaxLength,
                              text ? ZIVObject(PlistValue(*text)) : zivNil());
      }
    }
    // Array failures are reported even when the array is kept, as with too many items, where the
    // first elements survive.
    if (isArray && failure != V::kNoFailure) {
      attachArrayParameterError(replacements, failure, name, eventName);
    }
    if (!refused && storeConverted) replacements[name] = converted;
  }

  // With every name removed, only the replacement set comes back (error parameters, or a trimmed
  // "_ev"), without the limit step.
  if (removed.size() == input.size()) return shareParameters(std::move(replacements));

  if constexpr (std::is_same_v<Map, ZIVParameters>) {
    // The caller's own pointer returns only for a typed input with no removal, no replacement and
    // no trimming to do.
    if (removed.empty() && replacements.empty() && sameInput) {
      if (!exceedsLimits(input, isArrayItem)) return *sameInput;
    }
  }
  ZIVParameters result;
  if constexpr (std::is_same_v<Map, ZIVParameters>) {
    result = input;
    for (const std::string* name : removed) result.erase(*name);
  } else {
    // Every kept application object was converted into the replacement set; the values
    // given typed are taken as they are.
    size_t next = 0;
    // Walks the input in the same order as the first loop, so each removed pointer is met exactly
    // where its name comes up.
    for (const auto& [name, given] : input) {
      if (next < removed.size() && removed[next] == &name) {
        ++next;
        continue;
      }
      if (const ZIVValuePtr* typed = typedOf(given)) result.emplace(name, *typed);
    }
  }
  // Replacements overwrite same-named kept entries, so converted values and error parameters win
  // over the input's.
  for (auto& [name, value] : replacements) result[name] = std::move(value);
  // The limit is applied to the merged set, so replacement values count toward it as well.
  applyLimits(result, isArrayItem);
  return shareParameters(std::move(result));
}

}  // namespace

ZIVParametersPtr cleanEventParameters(const ZIVObjectParameters& parameters, std::string_view eventName,
                                      bool isPublic, bool isArrayItem) {
  // No own pointer: an object map can never be handed back unchanged.
  return clean(parameters, nullptr, eventName, isPublic, isArrayItem);
}

ZIVParametersPtr cleanEventParameters(const ZIVParametersPtr& parameters, std::string_view eventName,
                                      bool isPublic, bool isArrayItem) {
  if (!parameters) return nullptr;
  // The own pointer lets clean return the caller's set when nothing needs changing.
  return clean(*parameters, &parameters, eventName, isPublic, isArrayItem);
}

ZIVParametersPtr cleanEventParameters(const ZIVObjectParameters& parameters, bool isPublic) {
  // An empty event name is passed on to clean and, through it, to the array rule.
  return cleanEventParameters(parameters, {}, isPublic, false);
}

ZIVParametersPtr cleanEventParameters(const ZIVParametersPtr& parameters, bool isPublic) {
  return cleanEventParameters(parameters, {}, isPublic, false);
}

bool validateParameterName(std::string_view name, bool isPublic, ZIVParameters& replacements) {
  int64_t failure = V::kNoFailure;
  // For public events the public rule runs first, and && stops at its refusal, so failure holds
  // the first rule that refused.
  bool valid = isPublic ? V::isValidPublicEventParameterName(name, &failure) &&
                              V::isValidInternalEventParameterName(name, &failure)
                        : V::isValidInternalEventParameterName(name, &failure);
  if (valid) return true;
  // A refusal that leaves no failure code records nothing; an existing "_err" keeps the first
  // error.
  if (failure != V::kNoFailure && !replacements.contains(kErrorCodeParameter)) {
    const int64_t error = failure == V::kReserved ? kZIVParameterNameIsReserved : kZIVInvalidParameterName;
    // Sanitized so that even a name that is not valid UTF-8 can be placed in "_ev".
    const std::string shown = zivSanitizedUTF8(name);
    // A 45-code-point name carries its text as "_el" too; a 40-code-point one does not.
    const bool withLength = zivCodePointCount(shown) > kNameMaxLength;
    attachErrorParameters(replacements, error, PlistValue(shown), kNameMaxLength,
                          withLength ? ZIVObject(PlistValue(shown)) : zivNil());
  }
  return false;
}

ZIVValuePtr cleanArrayParameter(const PlistValue::Array& elements, std::string_view parameterName,
                                std::string_view eventName, ZIVParameters& replacements, bool isNested,
                                bool isPublic, int64_t* failureCode) {
  int64_t failure = V::kNoFailure;
  // The failure code says more than the answer: too many items still keeps the first ones.
  (void)V::isValidArrayParamForEvent(eventName, parameterName, elements.size(), isNested, &failure);
  if (failureCode) *failureCode = failure;
  // Too many items still proceeds, and the loop below keeps only the first kV::kMaxArrayItems
  // elements.
  if (failure != V::kNoFailure && failure != V::kArrayTooManyItems) return nullptr;
  const size_t count = std::min<size_t>(elements.size(), V::kMaxArrayItems);
  ZIVValue::Items items;
  items.reserve(count);
  for (size_t index = 0; index < count; ++index) {
    const PlistValue::Dictionary* element = elements[index].asDictionary();
    // The index names the element's original position, as in "items[3]", even after earlier
    // elements were skipped.
    if (!element) {
      int64_t ignored = V::kNoFailure;
      (void)V::isValidArrayParamItem(ZIVObject(elements[index]), &ignored);  // for the warning it logs
      attachErrorParameters(replacements, kZIVInvalidParameterValue,
                            PlistValue(std::string(parameterName) + "[" + std::to_string(index) + "]"),
                            kNameMaxLength, zivNil());
      continue;
    }
    // Cleaned as an array item, so public names other than item parameters are trimmed within the
    // element and its errors stay inside it.
    if (ZIVParametersPtr cleaned = clean(*element, nullptr, eventName, isPublic, true)) {
      items.push_back(*cleaned);
    }
  }
  return ZIVValue::initWithArray(std::move(items));
}

int32_t countPublicParameters(const ZIVParameters& parameters, bool exemptItemParameters) {
  int32_t count = 0;
  for (const auto& [name, value] : parameters) {
    // Only public names count; with the exemption, item parameter names are left out as well.
    if (isPublicName(name) && !(exemptItemParameters && isItemParameterName(name))) ++count;
  }
  return count;
}

void trimParametersToLimit(ZIVParameters& parameters, int64_t limit, bool exemptItemParameters) {
  int64_t count = countPublicParameters(parameters, exemptItemParameters);
  // Walks backwards from the end; erase returns the following iterator, and the decrement at the
  // top steps to the previous entry. With a limit of 2 and public a, b, c, d, this removes d, then
  // c.
  for (auto entry = parameters.end(); count > limit && entry != parameters.begin();) {
    --entry;
    // Internal names, and exempt item names, are stepped over and never removed.
    if (!isPublicName(entry->first) || (exemptItemParameters && isItemParameterName(entry->first))) continue;
    entry = parameters.erase(entry);
    --count;
  }
}

void trimParametersToLimit(ZIVParameters& parameters, int64_t limit) {
  trimParametersToLimit(parameters, limit, false);
}

ZIVParameters trimPublicParameters(const ZIVParameters& parameters, int64_t maximum) {
  ZIVParameters trimmed = parameters;
  trimParametersToLimit(trimmed, maximum, false);
  return trimmed;
}

// "value" is checked before "currency", so a non-numeric value gives error 18 whatever the
// currency.
bool checkValueHasCurrency(ZIVParameters& parameters) {
  auto value = parameters.find("value");
  if (value == parameters.end()) return true;
  int64_t failure = V::kNoFailure;
  if (!V::isValidNumericValue(value->second, &failure)) {
    parameters.erase(value);
    attachErrorParameters(parameters, kZIVValueIsNotNumeric, PlistValue("value"), kErrorValueMaxLength, zivNil());
    return false;
  }
  auto currency = parameters.find("currency");
  if (currency == parameters.end() || !V::isValidCurrencyCode(currency->second, &failure)) {
    zivLog(kZIVValueParameterDiscardedYou);
    parameters.erase("value");
    attachErrorParameters(parameters, kZIVCurrencyCodeIsMissingOrInvalid, PlistValue("currency"),
                          kErrorValueMaxLength, zivNil());
    return false;
  }
  return true;
}

namespace {
// The three screen parameter names, shared by the presence test and the extraction below.
constexpr const char* kScreenParameterNames[] = {"_sn", "_sc", "_si"};

template <class Map>
bool hasScreen(const Map& parameters) {
  for (const char* name : kScreenParameterNames) {
    if (parameters.contains(name)) return true;
  }
  return false;
}

template <class Map>
Map screenParameters(const Map& parameters) {
  Map screen;
  for (const char* name : kScreenParameterNames) {
    // Copies each present entry as it is, key and value, into the new set.
    if (auto found = parameters.find(name); found != parameters.end()) screen.emplace(*found);
  }
  return screen;
}
}  // namespace

bool hasScreenParameters(const ZIVObjectParameters& parameters) { return hasScreen(parameters); }
bool hasScreenParameters(const ZIVParameters& parameters) { return hasScreen(parameters); }
ZIVObjectParameters screenParametersFromDictionary(const ZIVObjectParameters& parameters) {
  return screenParameters(parameters);
}
ZIVParameters screenParametersFromDictionary(const ZIVParameters& parameters) {
  return screenParameters(parameters);
}

int32_t arrayParameterElementCount(const ZIVParameters& parameters) {
  int64_t count = 0;
  for (const auto& [name, value] : parameters) {
    // Summed in 64 bits and clamped, so many large arrays give INT32_MAX instead of a wrapped
    // negative count.
    if (value && value->arrayValue()) count += static_cast<int64_t>(value->arrayValue()->size());
  }
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

int32_t countArrayParameterItems(const ZIVEvent* event) {
  if (!event) return 0;
  return arrayParameterElementCount(*event->parameters());
}

bool isPurchaseEvent(std::string_view name) {
  // Exact, case-sensitive matches only.
  return name == "ecommerce_purchase" || name == "_f" || name == "_iap" || name == "purchase" ||
         name == "refund";
}

bool isDedupedSubscriptionEvent(const ZIVEvent* event) {
  if (!event) return false;
  const std::string& name = event->name();
  if (name == "_assc" || name == "_assr") return true;
  if (name != "_iap") return false;
  auto subscription = event->parameters()->find("subscription");
  // Only an int64 equal to 1 counts; a null value, a string "1" or a double 1.0 does not.
  return subscription != event->parameters()->end() && subscription->second &&
         subscription->second->isInt64() && subscription->second->int64Value() == 1;
}

}  // namespace analytics
