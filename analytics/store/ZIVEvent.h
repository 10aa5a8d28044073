#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/UploadMessages.h"
#include "analytics/store/ZIVValue.h"

namespace analytics {

// The record of one logged analytics event, as the engine creates, stores and uploads
// it. Its flags and origin live as internal parameters inside its own parameter set:
// "_o" origin (always set), "_c" conversion, "_r" real time, "_dbg" debug (int64 1 each),
// "_err" an error code (10: conversion limit reached), "_sn"/"_sc"/"_si" the screen.
// The public flag given at creation serves the checks and the cleaning only; it is not
// kept. Handled through std::shared_ptr; an event must not be changed from two threads
// at once. Factories answer nullptr on refusal (the validator logs why).
class ZIVEvent {
 public:
  // The event, when the origin passes the forwarded-origin rule (or fails it only for
  // lack of the "+gtm" suffix and passes the internal-origin rule) and the name passes
  // the public event name rule (when public) and the internal one. A previous timestamp
  // after the timestamp logs 5/kZIVEventCreatedPreviousTimestamp and goes on. The parameters are cleaned (with the
  // event name and the public flag), "_o" is set to the origin, and when
  // shouldValidateParams the "value"/"currency" check runs, dropping "_c" on failure.
  [[nodiscard]]
  static std::shared_ptr<ZIVEvent> initWithOrigin(std::string_view origin, bool isPublic, std::string_view name,
                                                  double timestamp, double previousTimestamp,
                                                  const ZIVObjectParameters& parameters);
  // The same over typed parameters: a clean set is kept without a copy.
  [[nodiscard]]
  static std::shared_ptr<ZIVEvent> initWithOrigin(std::string_view origin, bool isPublic, std::string_view name,
                                                  double timestamp, double previousTimestamp,
                                                  const ZIVParametersPtr& parameters);
  // A stored event read back: name, times (milliseconds to seconds) and the parameters'
  // string, else int64, else double fields; "_o" becomes the origin. Nameless parameters
  // are skipped (2/kZIVIgnoringParameterParameterName), parameters without a value field too (5/kZIVUnknownEventParameterType, arrays among
  // them); an "_o" without a string refuses the event (2/kZIVCannotCreateEventEvent), and so does a message
  // without "_o" (its origin fails the origin rule).
  [[nodiscard]] static std::shared_ptr<ZIVEvent> initWithEventProto(const ZIVPBEvent& proto);

  virtual ~ZIVEvent() = default;
  ZIVEvent(const ZIVEvent&) = delete;
  ZIVEvent& operator=(const ZIVEvent&) = delete;

  // New events (always of this base class) made by the factory, not public, from this
  // event's origin, name, times and parameters, which pass the cleaning again.
  std::shared_ptr<ZIVEvent> copy() const;
  std::shared_ptr<ZIVEvent> copyWithPreviousTimestamp(double previousTimestamp) const;
  std::shared_ptr<ZIVEvent> copyWithParameters(const ZIVParametersPtr& parameters) const;
  std::shared_ptr<ZIVEvent> copyWithParameters(const ZIVObjectParameters& parameters) const;

  const std::string& origin() const { return origin_; }
  const std::string& name() const { return name_; }
  double timestamp() const { return timestamp_; }
  double previousTimestamp() const { return previousTimestamp_; }
  // The cleaned parameters; never null. The set itself never changes: setters replace it.
  const ZIVParametersPtr& parameters() const { return parameters_; }

  // "_c" holds the int64 1.
  bool isConversion() const;
  // true: when the "value"/"currency" check passes, sets "_c" and removes an "_err" of
  // 10 (never another code); when it fails, only the check's own changes happen. false:
  // when "_c" is there, removes it and attaches error 10 (an existing "_err" stays).
  void setConversion(bool conversion);
  // "_r" holds the int64 1; an "_r" of another type logs 2/kZIVRealtimeParameterMustInt64 and counts as off.
  bool isRealtime() const;
  void setRealtime(bool realtime);
  bool isDebug() const;
  void setDebug(bool debug);
  // A conversion, or the event "ad_impression"/"_ai".
  bool shouldValidateParams() const;

  // Adds default parameters: cleaned as public parameters without an event name, then
  // laid under the event's own (a name in both keeps the event's value). An empty
  // argument, or one that cleans to nothing, changes nothing.
  void applyParameters(const ZIVObjectParameters& parameters);
  // Adds "_si" and, where given, "_sc" and "_sn" from `screen` (strings, numbers or
  // values). False with nothing changed when, in this order: `screen` is empty; the event
  // has "_sn" or "_sc", or "_si"; `screen` has no "_si"; its "_sc" is no string or fails
  // the screen value rule (3/kZIVEventScreenClassInvalid); "_si" is neither an int64 value nor a number; its
  // "_sn" is no string or fails the rule (3/kZIVEventScreenNameInvalid); "_si" does not convert.
  [[nodiscard]] bool addScreenParameters(const ZIVObjectParameters& screen);

  // The Event message: name, time, previous time (only past the epsilon), parameters.
  std::unique_ptr<ZIVPBEvent> protoEvent() const;
  // One parameter message per entry, in name order: nil values are skipped (2/kZIVInvalidEventParamValue);
  // arrays become one nameless nested parameter per item holding the item's entries;
  // an array inside an item is skipped (2/kZIVNestedParamsCannotMore).
  static std::vector<ArrayItem> protoEventParameters(const ZIVParameters& parameters, std::string_view eventName,
                                                     bool nested);

 protected:
  ZIVEvent() = default;
  template <class Event, class Parameters>
  [[nodiscard]]
  static std::shared_ptr<Event> build(std::string_view origin, bool isPublic, std::string_view name,
                                      double timestamp, double previousTimestamp, const Parameters& parameters);

 private:
  void finishCreation(std::string_view origin, std::string_view name, double timestamp, double previousTimestamp,
                      ZIVParametersPtr cleaned);
  // Sets the int64 1 under `name`, or removes it.
  void setFlag(const char* name, bool on);
  static bool acceptsOriginAndName(std::string_view origin, bool isPublic, std::string_view name);

  std::string origin_;
  std::string name_;
  double timestamp_ = 0;
  double previousTimestamp_ = 0;
  ZIVParametersPtr parameters_;
};

// The event the public connector creates; adds nothing.
class VURUEvent : public ZIVEvent {
 public:
  [[nodiscard]]
  static std::shared_ptr<VURUEvent> initWithOrigin(std::string_view origin, bool isPublic, std::string_view name,
                                                   double timestamp, double previousTimestamp,
                                                   const ZIVObjectParameters& parameters);

 private:
  friend class ZIVEvent;
  VURUEvent() = default;
};

}  // namespace analytics
