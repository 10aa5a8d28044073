/*
 * Keeps one process-wide controller behind a mutex and creates a recording controller on first
 * request when none is installed. The recording controller answers each interop call by recording
 * the call's name and its arguments, and returns an empty list.
 */
#include "analytics/engine/ZIVConditionalUserPropertyControlling.h"

#include <mutex>

namespace analytics {

namespace {
std::mutex& controllerMutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<ZIVConditionalUserPropertyControlling>& installedController() {
  static std::shared_ptr<ZIVConditionalUserPropertyControlling> controller;
  return controller;
}
}  // namespace

std::shared_ptr<ZIVConditionalUserPropertyControlling> ZIVConditionalUserPropertyControlling::sharedInstance() {
  std::lock_guard lock(controllerMutex());
  auto& controller = installedController();
  // A caller that finds no installed controller creates the recording one, so installing null
  // through setSharedInstance makes the next sharedInstance call build a fresh recorder.
  if (!controller) controller = std::make_shared<ZIVRecordingConditionalUserPropertyController>();
  return controller;
}

void ZIVConditionalUserPropertyControlling::setSharedInstance(
    std::shared_ptr<ZIVConditionalUserPropertyControlling> controller) {
  std::lock_guard lock(controllerMutex());
  // The swap happens under the same lock as the read, so a concurrent sharedInstance sees either
  // the old controller or the new one; callers holding the old shared_ptr keep it alive.
  installedController() = std::move(controller);
}

void ZIVRecordingConditionalUserPropertyController::setConditionalUserProperty(const ZIVConditionalUserProperty*,
                                                                               const std::string& name) {
  recorder_.record("ZIVConditionalUserPropertyControlling.setConditionalUserProperty", name);
}

void ZIVRecordingConditionalUserPropertyController::clearConditionalUserPropertyWithClearEvent(
    std::shared_ptr<ZIVEvent> clearEvent, const std::string& name) {
  // The clear event's name follows the property name after one space: property "x" with event "y"
  // records "x y"; without an event, only "x" is recorded.
  recorder_.record("ZIVConditionalUserPropertyControlling.clearConditionalUserProperty",
                   clearEvent ? name + " " + clearEvent->name() : name);
}

std::optional<ZIVConditionalUserPropertyControlling::Records>
ZIVRecordingConditionalUserPropertyController::conditionalUserPropertiesWithNamePrefix(
    const std::optional<std::string>& prefix, const std::optional<std::string>& origin) {
  recorder_.record("ZIVConditionalUserPropertyControlling.conditionalUserPropertiesWithNamePrefix",
                   prefix.value_or("") + " " + origin.value_or(""));
  // Always an empty list and never nothing, so callers see a successful read with no records.
  return Records{};
}

}  // namespace analytics
