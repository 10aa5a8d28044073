/*
 * Tracks which screen the user is on and reports each change as a "_vs" event. A screen comes from
 * the key window's top visible view controller (attached to it under kScreenKey), from
 * setScreenName, or from the app's own "screen_view" parameters, and each new one gets a fresh
 * instance ID. Changes are serialized on the reporter's queue: currentScreen_ is written there,
 * and a mutex-guarded snapshot_ mirrors it for readers on other threads. Each change is handed to
 * the ad exposure reporter (and the session reporter when a screen came before) ahead of its
 * event, and the activity flags decide whether changes are posted and events logged.
 */
#include "analytics/reporters/ZIVScreenViewReporter.h"

#include <any>
#include <utility>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/config/ZIVNumericUtil.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/reporters/ZIVAdExposureReporter.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "analytics/reporters/ZIVViewControllerTracking.h"
#include "analytics/store/ZIVDataTypeValidator.h"
#include "analytics/store/ZIVParameterCleaner.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace analytics {

namespace {

// The current engine's session reporter, or null when there is no engine or its reporter is not a
// ZIVSessionReporter.
std::shared_ptr<ZIVSessionReporter> engineSessionReporter() {
  auto engine = ZIVMeasurement::currentInstance();
  return engine ? std::dynamic_pointer_cast<ZIVSessionReporter>(engine->sessionReporter()) : nullptr;
}

// Absence is acceptable; only a present value is validated.
bool isValidOrMissing(const std::optional<std::string>& text) {
  return !text || ZIVDataTypeValidator::isValidScreenParameterValue(*text);
}

// The text of a parameter given as a string; nothing for another type or none.
std::optional<std::string> textParameter(const ZIVObjectParameters& parameters, const std::string& name) {
  auto found = parameters.find(name);
  if (found == parameters.end()) return std::nullopt;
  // A plist value that is not a string gives nothing.
  if (const auto* plist = std::get_if<foundation::PlistValue>(&found->second)) {
    if (const auto* text = plist->asString()) return *text;
    return std::nullopt;
  }
  // Otherwise the entry holds a ZIVValuePtr; a null pointer or a non-string value gives nothing.
  const auto& value = std::get<ZIVValuePtr>(found->second);
  if (value && value->isString() && value->stringValue()) return *value->stringValue();
  return std::nullopt;
}

// Separates a parameter of the wrong type, which trackScreenWithParameters rejects, from a missing
// one, which it allows.
bool isPresentAndNotText(const ZIVObjectParameters& parameters, const std::string& name) {
  return parameters.count(name) && !textParameter(parameters, name);
}

std::string controllerDefaultClass(const uikit::UIViewController& controller) {
  return defaultScreenClassName(controller.className());
}

bool engineIsEnabled() {
  auto engine = ZIVMeasurement::currentInstance();
  return engine && engine->isEnabled();
}

}  // namespace

// Any object under kScreenKey other than a screen is logged and cleared, so it is not met again.
std::shared_ptr<ZIVScreen> ZIVScreenViewReporter::attachedScreen(uikit::UIViewController& controller) {
  auto object = controller.associatedObject(kScreenKey);
  if (!object.has_value()) return nullptr;
  if (auto* screen = std::any_cast<std::shared_ptr<ZIVScreen>>(&object)) return *screen;
  monitor().logWithLevel(kZIVScreenReporterUnknownObject);
  controller.setAssociatedObject(kScreenKey, std::any());
  return nullptr;
}

// currentScreenInstanceID_ starts at a random 64-bit value rather than zero.
ZIVScreenViewReporter::ZIVScreenViewReporter()
    : queue_(dispatch::Queue::serial(kQueueLabel)), currentScreenInstanceID_(ZIVNumericUtil::randomInt64()) {}

std::shared_ptr<ZIVScreenViewReporter> ZIVScreenViewReporter::create() {
  std::shared_ptr<ZIVScreenViewReporter> reporter(new ZIVScreenViewReporter());
  std::weak_ptr<ZIVScreenViewReporter> weak = reporter;
  auto& center = foundation::NotificationCenter::defaultCenter();
  reporter->observers_.push_back(center.addObserver(uikit::UIApplicationDidBecomeActiveNotification, nullptr,
                                                    [weak](const foundation::Notification&) {
                                                      if (auto self = weak.lock()) self->handleApplicationDidBecomeActive();
                                                    }));
  reporter->observers_.push_back(center.addObserver(uikit::UIApplicationWillResignActiveNotification, nullptr,
                                                    [weak](const foundation::Notification&) {
                                                      if (auto self = weak.lock()) self->handleApplicationWillResignActive();
                                                    }));
  reporter->observers_.push_back(center.addObserver(uikit::UIWindowDidResignKeyNotification, nullptr,
                                                    [weak](const foundation::Notification&) {
                                                      if (auto self = weak.lock()) self->handleWindowDidResign();
                                                    }));
  return reporter;
}

ZIVScreenViewReporter::~ZIVScreenViewReporter() {
  for (auto& observer : observers_) observer.remove();
}

// Runs inline when already on the queue; a synchronous dispatch onto the serial queue it is
// running on would wait on itself forever.
void ZIVScreenViewReporter::onQueue(const std::function<void()>& block) {
  if (queue_->isCurrent()) {
    block();
  } else {
    queue_->sync(block);
  }
}

// An empty synchronous block returns once every block queued before it has run.
void ZIVScreenViewReporter::waitForQueue() { queue_->sync([] {}); }

// Callers run this on the queue; only the snapshot is written under the mutex, for readers off the
// queue.
void ZIVScreenViewReporter::setCurrentScreenLocked(std::shared_ptr<ZIVScreen> screen) {
  currentScreen_ = std::move(screen);
  std::lock_guard lock(mutex_);
  snapshot_ = currentScreen_;
  // Made when an event first asks for them: once per screen, not once per event, and not
  // at all for a screen no event sees.
  snapshotParameters_.reset();
}

// Returns a copy, so the caller reads it without holding the mutex.
std::optional<ZIVScreen> ZIVScreenViewReporter::snapshot() {
  std::lock_guard lock(mutex_);
  return snapshot_ ? std::optional<ZIVScreen>(*snapshot_) : std::nullopt;
}

// --- Tracked controllers ---------------------------------------------------------------------

void ZIVScreenViewReporter::setCurrentViewController(const std::shared_ptr<uikit::UIViewController>& controller) {
  if (!controller) {
    monitor().logWithLevel(kZIVReceivedNilViewController);
    return;
  }
  onQueue([&] {
    // Nothing is tracked while the engine is absent or disabled; collectionDidEnable tracks the
    // top controller later.
    if (!engineIsEnabled()) return;
    // A controller that is already current is only logged, with its screen's instance ID or 0 when
    // there is no current screen.
    if (currentViewController_.lock() == controller) {
      monitor().logWithLevel(kZIVViewControllerAlreadyTracked, controller->className(),
                             currentScreen_ ? currentScreen_->instanceID : int64_t{0});
      return;
    }
    std::string screenClass = controllerDefaultClass(*controller);
    // Example: a 130-character class is cut to its first 100 characters, and the cut class is what
    // gets validated and stored.
    if (screenClass.size() > 100) {
      std::string trimmed = screenClass.substr(0, 100);
      monitor().logWithLevel(kZIVTrimmedNameDefaultScreen, screenClass, trimmed);
      screenClass = std::move(trimmed);
    }
    if (!ZIVDataTypeValidator::isValidScreenParameterValue(screenClass)) {
      monitor().logWithLevel(kZIVReceivedInvalidDefaultScreen);
      return;
    }
    // Reuses a screen attached earlier, by an earlier appearance or setScreenName, so returning to
    // a controller keeps its name and instance ID; only a first appearance gets a new nameless
    // screen.
    auto screen = attachedScreen(*controller);
    if (!screen) {
      screen = std::make_shared<ZIVScreen>(ZIVScreen{std::nullopt, screenClass, incrementScreenInstanceID()});
      controller->setAssociatedObject(kScreenKey, screen);
    }
    currentViewController_ = controller;
    // The controller is recorded as current even when its screen already is, but then no change is
    // posted or logged.
    if (screen == currentScreen_) return;
    monitor().logWithLevel(kZIVTrackingViewController, screenClass, screen->instanceID);
    changeToScreenLocked(std::move(screen));
  });
}

void ZIVScreenViewReporter::changeToScreenLocked(std::shared_ptr<ZIVScreen> screen) {
  // The left screen is copied (name, class, ID) before currentScreen_ is replaced, so the change
  // and the event see its values.
  auto previous = currentScreen_ ? std::make_shared<ZIVScreen>(currentScreen_->copy()) : nullptr;
  setCurrentScreenLocked(std::move(screen));
  postScreenDidChange(previous, currentScreen_);
  // The change is always posted; a "_vs" for it is logged only with automatic reporting on.
  if (isAutomaticScreenReportingEnabled()) logViewScreenEvent(previous, currentScreen_, {}, true);
}

// --- Screens the app names ----------------------------------------------------------------------

void ZIVScreenViewReporter::setScreenName(const std::optional<std::string>& screenName,
                                          const std::optional<std::string>& screenClass) {
  if (!isAutomaticScreenReportingEnabled()) {
    monitor().logWithLevel(kZIVIgnoringCallSetScreenNameScreenClass);
    return;
  }
  const bool nameValid = isValidOrMissing(screenName);
  const bool classValid = isValidOrMissing(screenClass);
  if (!nameValid) monitor().logWithLevel(kZIVScreenNameInvalid);
  if (!classValid) monitor().logWithLevel(kZIVScreenClassInvalid);
  if (!nameValid || !classValid) return;
  // The named screen goes to the top of the key window's controller stack; with no live top the
  // call is only logged.
  auto stack = keyWindowViewControllerStack();
  compactPointerArray(stack);
  const auto top = stack.empty() ? nullptr : stack.back().lock();
  onQueue([&] {
    if (!top) {
      monitor().logWithLevel(kZIVScreenSetBeforeViewAppeared);
      return;
    }
    // Without a class the top controller's default class is used, in the duplicate check too, so
    // naming the same screen twice in a row changes nothing.
    const std::optional<std::string> effectiveClass = screenClass ? screenClass : controllerDefaultClass(*top);
    if (currentScreen_ && currentScreen_->name == screenName && currentScreen_->screenClass == effectiveClass) {
      monitor().logWithLevel(kZIVIgnoringDuplicateScreenName);
      return;
    }
    auto screen = std::make_shared<ZIVScreen>(ZIVScreen{screenName, effectiveClass, incrementScreenInstanceID()});
    screen->isManuallySet = true;
    // Attaching it means the controller reappearing later restores this name instead of a nameless
    // screen.
    top->setAssociatedObject(kScreenKey, screen);
    currentViewController_ = top;
    monitor().logWithLevel(kZIVSetScreenNameScreen, screenName.value_or(""), effectiveClass.value_or(""));
    changeToScreenLocked(std::move(screen));
  });
}

// Attaches a named screen to the given controller without making it current; it takes effect when
// setCurrentViewController next takes that controller up.
void ZIVScreenViewReporter::setScreenName(const std::optional<std::string>& screenName,
                                          const std::optional<std::string>& screenClass,
                                          const std::shared_ptr<uikit::UIViewController>& controller) {
  if (!isAutomaticScreenReportingEnabled()) {
    monitor().logWithLevel(kZIVScreenCallReportingDisabled);
    return;
  }
  if (!isValidOrMissing(screenName)) {
    monitor().logWithLevel(kZIVScreenCallInvalidName);
    return;
  }
  if (!isValidOrMissing(screenClass)) {
    monitor().logWithLevel(kZIVScreenCallInvalidClass);
    return;
  }
  // A null controller is dropped without logging.
  if (!controller) return;
  onQueue([&] {
    const std::string defaultClass = controllerDefaultClass(*controller);
    const std::optional<std::string> effectiveClass = screenClass ? screenClass : defaultClass;
    auto existing = attachedScreen(*controller);
    // Duplicates are judged against the controller's own attached screen, not the current screen.
    if (existing && existing->name == screenName && existing->screenClass == effectiveClass) {
      monitor().logWithLevel(kZIVIgnoringDuplicateScreenNameScreen);
      return;
    }
    auto screen = std::make_shared<ZIVScreen>(ZIVScreen{screenName, effectiveClass, incrementScreenInstanceID()});
    screen->isManuallySet = true;
    controller->setAssociatedObject(kScreenKey, screen);
    char address[32];
    // The log line identifies the controller by its default class and pointer address.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(controller.get()));
    monitor().logWithLevel(kZIVSetScreenNameScreenClass, screenName.value_or(""), effectiveClass.value_or(""),
                           defaultClass + " (" + address + ")");
  });
}

// Read from the snapshot, so any thread may call it; an empty pair when there is no screen.
std::pair<std::optional<std::string>, std::optional<std::string>> ZIVScreenViewReporter::getScreenName() {
  auto screen = snapshot();
  if (!screen) return {};
  return {screen->name, screen->screenClass};
}

// --- The app's "screen_view" -----------------------------------------------------------------

void ZIVScreenViewReporter::trackScreenWithParameters(const ZIVObjectParameters& parameters, double timestamp) {
  // Refused only once the app has been active and is now inactive; calls before the first
  // activation are accepted.
  if (!isAppActive_.load() && appHasBeenInitialized_.load()) {
    monitor().logWithLevel(kZIVCannotLogScreenView);
    return;
  }
  const auto name = textParameter(parameters, "screen_name");
  auto screenClass = textParameter(parameters, "screen_class");
  // A name of another type or an invalid name string rejects the whole event; the class is treated
  // the same way below.
  if (isPresentAndNotText(parameters, "screen_name") || !isValidOrMissing(name)) {
    monitor().logWithLevel(kZIVReceivedInvalidNameScreen);
    return;
  }
  if (isPresentAndNotText(parameters, "screen_class") || !isValidOrMissing(screenClass)) {
    monitor().logWithLevel(kZIVReceivedInvalidClassScreen);
    return;
  }
  // A missing class is filled in from the key window's root controller on the main thread, or from
  // the current screen elsewhere when automatic reporting is on; otherwise it stays missing.
  if (!screenClass) {
    if (dispatch::isMainThread()) {
      auto application = uikit::UIApplication::shared();
      if (application) {
        for (const auto& window : application->windows()) {
          if (!window->isKeyWindow()) continue;
          if (const auto& root = window->rootViewController()) screenClass = controllerDefaultClass(*root);
          // Only the first key window found is consulted, even if it has no root controller.
          break;
        }
      }
    } else if (isAutomaticScreenReportingEnabled()) {
      if (auto current = snapshot()) screenClass = current->screenClass;
    }
  }
  auto screen = std::make_shared<ZIVScreen>(ZIVScreen{name, screenClass, incrementScreenInstanceID()});
  screen->isManuallyTracked = true;
  screen->eventTimestamp = timestamp;
  monitor().logWithLevel(kZIVLoggingScreenViewScreen, name.value_or(""), screenClass.value_or(""));
  std::shared_ptr<ZIVScreen> previous;
  // The current screen is replaced synchronously, so getScreenName and screenParameters see the
  // new screen when this returns; posting and logging follow asynchronously on the queue.
  onQueue([&] {
    previous = currentScreen_;
    setCurrentScreenLocked(screen);
  });
  std::weak_ptr<ZIVScreenViewReporter> weak = weak_from_this();
  queue_->async([weak, previous, screen, parameters] {
    auto self = weak.lock();
    if (!self) return;
    self->postScreenDidChange(previous, screen);
    ZIVObjectParameters rest;
    // screen_name and screen_class are dropped because the screen parameters carry them; if
    // cleaning fails the event is still logged, with no extra parameters.
    if (auto cleaned = cleanEventParameters(parameters, "screen_view", true, false)) {
      for (const auto& [key, value] : *cleaned) {
        if (key != "screen_name" && key != "screen_class") rest[key] = value;
      }
    }
    // Automatic reporting is read when the block runs; off, the event is marked with "_mst".
    self->logViewScreenEvent(previous, screen, rest, isAutomaticScreenReportingEnabled());
  });
}

// --- Reporting a change ------------------------------------------------------------------------

void ZIVScreenViewReporter::postScreenDidChange(const std::shared_ptr<ZIVScreen>& previous,
                                                const std::shared_ptr<ZIVScreen>& next) {
  // Nothing is posted while the app is inactive or when there is no new screen.
  if (!isAppActive_.load() || !next) return;
  const std::optional<ZIVScreen> before = previous ? std::optional<ZIVScreen>(*previous) : std::nullopt;
  // The session reporter hears only of changes from an existing screen; the ad exposure reporter
  // hears of every change and logs nothing itself without a previous screen.
  if (previous) {
    if (auto sessions = engineSessionReporter()) sessions->handleScreenDidChangeFromScreen(before, *next);
  }
  // This can run on this reporter's queue and waits on the ad exposure reporter's queue, so that
  // queue must never wait on this one.
  ZIVAdExposureReporter::sharedInstance()->handleScreenDidChangeFromScreen(before, *next);
}

void ZIVScreenViewReporter::logViewScreenEvent(const std::shared_ptr<ZIVScreen>& previous,
                                               const std::shared_ptr<ZIVScreen>& next,
                                               const ZIVObjectParameters& given, bool automaticReporting) {
  if (!next) return;
  // As in trackScreenWithParameters, only inactivity after a first activation blocks the event.
  if (!isAppActive_.load() && appHasBeenInitialized_.load()) {
    monitor().logWithLevel(kZIVScreenViewEventNotLogged);
    return;
  }
  // The screen is checked (and any problem logged) now; the parameters are made on the
  // front's serial queue, in the event's place, so a screen change costs the caller little.
  // The screens' own parameters win over the caller's, which fill in the rest at the end.
  const ZIVCurrentScreenFields fields = checkCurrentScreen(*next);
  // Engagement time is cut only when a screen came before and efficient engagement reporting is
  // on; a cut of 0 gives no "_et", while 2500 gives "_et" 2500.
  std::optional<int64_t> engagementMillis;
  if (previous && ZIVMeasurement::currentInstance() &&
      ZIVMeasurement::remoteConfig()->efficientEngagementReportingEnabled()) {
    if (auto sessions = engineSessionReporter()) {
      const int64_t cut = sessions->cutFreerideEngagementTimeMillis();
      if (cut >= 1) engagementMillis = cut;
    }
  }
  // Remembered so handleApplicationDidBecomeActive can tell whether the current screen has been
  // reported; an event refused above leaves it unchanged.
  previousScreen_ = next;
  // The shared pointers keep both screens alive until the maker runs on the front's queue.
  std::shared_ptr<const ZIVScreen> shown = next;
  std::shared_ptr<const ZIVScreen> left = previous;
  auto make = [shown, left, fields, engagementMillis, automaticReporting, given] {
    ZIVObjectParameters parameters = currentScreenParameters(*shown, fields);
    if (left) parameters.merge(addPreviousScreenParameters(*left));
    if (engagementMillis) parameters["_et"] = foundation::PlistValue(*engagementMillis);
    if (!automaticReporting) parameters["_mst"] = foundation::PlistValue(int64_t{1});
    parameters.insert(given.begin(), given.end());
    return parameters;
  };
  // A manually tracked screen logs with origin "app" and its own event time; any other with origin
  // "auto" and no time given.
  if (next->isManuallyTracked) {
    ZIVAnalytics::logInternalEventMadeOnSerialQueue("app", "_vs", next->eventTimestamp, std::move(make));
  } else {
    ZIVAnalytics::logInternalEventMadeOnSerialQueue("auto", "_vs", std::nullopt, std::move(make));
  }
}

// --- Parameters for other events -------------------------------------------------------------

std::optional<ZIVObjectParameters> ZIVScreenViewReporter::screenParameters() {
  // Nothing while inactive after having been active, and nothing without a screen; a
  // current screen gives its parameters whether automatic reporting is on or not.
  const bool reportable = isAppActive_.load() || !appHasBeenInitialized_.load();
  if (!reportable) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!snapshot_) return std::nullopt;
  // Built under the mutex, so concurrent callers build it at most once per screen.
  if (!snapshotParameters_) snapshotParameters_ = snapshot_->currentScreenParameters();
  return snapshotParameters_;
}

void ZIVScreenViewReporter::collectionDidEnable() {
  // The screens that appeared before the engine could take them are tracked now, on the
  // main queue where the windows live.
  std::weak_ptr<ZIVScreenViewReporter> weak = weak_from_this();
  dispatch::Queue::main()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto stack = keyWindowViewControllerStack();
    if (stack.empty()) return;
    // Picks the top visible controller of the key window's stack, as an appearance would.
    auto top = topVisibleViewController(stack);
    if (top && isViewControllerTrackable(*top)) self->setCurrentViewController(top);
  });
}

// --- View-controller tracking -------------------------------------------------------------------

namespace {
// The key window's top visible controller, handed to the reporter when trackable.
void trackTopVisible(ZIVScreenViewReporter& reporter, ZIVViewControllerStack& stack) {
  auto top = topVisibleViewController(stack);
  if (top && isViewControllerTrackable(*top)) reporter.setCurrentViewController(top);
}
}  // namespace

void ZIVScreenViewReporter::viewControllerDidAppear(uikit::UIViewController& controller) {
  auto stack = keyWindowViewControllerStack();
  auto application = uikit::UIApplication::shared();
  auto window = application ? application->keyWindow() : nullptr;
  // When the key window's root controller appears and the stack's bottom is another controller,
  // the root was replaced and the whole stack is discarded.
  if (window && window->rootViewController().get() == &controller && !stack.empty() &&
      stack.front().lock().get() != &controller) {
    stack.clear();
  }
  // Removing the controller before pushing it moves a reappearing controller to the top instead of
  // listing it twice.
  std::erase_if(stack, [&](const auto& entry) { return entry.lock().get() == &controller; });
  const bool trackable = isViewControllerTrackable(controller);
  // Only trackable controllers enter the stack, but the delegate hears of every appearance, with
  // the flag.
  if (trackable) stack.push_back(controller.weak_from_this());
  compactPointerArray(stack);
  trackTopVisible(*this, stack);
  setKeyWindowViewControllerStack(stack);
  if (auto delegate = performanceDelegate_.lock()) delegate->viewControllerDidAppear(controller, trackable);
}

void ZIVScreenViewReporter::viewControllerDidDisappear(uikit::UIViewController& controller) {
  auto stack = keyWindowViewControllerStack();
  const int64_t index = indexOfViewController(&controller, stack);
  // Index 0, the bottom of the stack, is never removed when it disappears.
  if (index != kZIVNotFound && index != 0) stack.erase(stack.begin() + index);
  compactPointerArray(stack);
  trackTopVisible(*this, stack);
  setKeyWindowViewControllerStack(stack);
  if (auto delegate = performanceDelegate_.lock()) delegate->viewControllerDidDisappear(controller);
}

// When a window stops being key the stack's top is tracked again; an empty stack changes nothing.
void ZIVScreenViewReporter::handleWindowDidResign() {
  auto stack = keyWindowViewControllerStack();
  if (stack.empty()) return;
  trackTopVisible(*this, stack);
  setKeyWindowViewControllerStack(stack);
}

void ZIVScreenViewReporter::observeAppearances() {
  std::weak_ptr<ZIVScreenViewReporter> weak = weak_from_this();
  // One hook serves every controller; it holds the reporter weakly, so it does nothing once the
  // reporter is gone.
  uikit::UIViewController::setAppearanceObserver([weak](uikit::UIViewController& controller, bool appeared) {
    auto reporter = weak.lock();
    if (!reporter) return;
    if (appeared) {
      reporter->viewControllerDidAppear(controller);
    } else {
      reporter->viewControllerDidDisappear(controller);
    }
  });
}

void ZIVScreenViewReporter::setPerformanceDelegate(const std::shared_ptr<ZIVScreenPerformanceDelegate>& delegate) {
  // A second delegate is refused while the first is alive; nullptr always clears it.
  if (delegate && !performanceDelegate_.expired()) {
    monitor().logWithLevel(kZIVTriedOverrideScreenReporter);
    return;
  }
  performanceDelegate_ = delegate;
}

// --- Activity ----------------------------------------------------------------------------------

void ZIVScreenViewReporter::handleApplicationDidBecomeActive() {
  isAppActive_.store(true);
  // appHasBeenInitialized_ stays true from here on, so any later inactivity blocks screen views
  // and events.
  appHasBeenInitialized_.store(true);
  if (auto sessions = engineSessionReporter()) sessions->handleAppDidBecomeActive();
  ZIVAdExposureReporter::sharedInstance()->handleAppDidBecomeActive();
  std::weak_ptr<ZIVScreenViewReporter> weak = weak_from_this();
  // Logs a "_vs" for a screen that became current without being reported, such as one set while
  // the app was inactive.
  queue_->async([weak] {
    auto self = weak.lock();
    if (!self || self->previousScreen_ == self->currentScreen_ || !isAutomaticScreenReportingEnabled()) return;
    self->logViewScreenEvent(self->previousScreen_, self->currentScreen_, {}, true);
  });
}

void ZIVScreenViewReporter::handleApplicationWillResignActive() {
  std::optional<ZIVScreen> screen;
  // The screen is read only with automatic reporting on and the app still counted as active;
  // otherwise an empty optional goes to both reporters.
  if (isAutomaticScreenReportingEnabled() && isAppActive_.load()) screen = snapshot();
  if (auto sessions = engineSessionReporter()) sessions->handleAppWillResignActiveWithScreen(screen);
  ZIVAdExposureReporter::sharedInstance()->handleAppWillResignActiveWithScreen(screen);
  // Inactivity is recorded only after both reporters have cut, as the ad exposure reporter expects
  // to be called before the app counts as inactive.
  isAppActive_.store(false);
}

}  // namespace analytics
