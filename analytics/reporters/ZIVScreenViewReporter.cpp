#include "analytics/reporters/ZIVScreenViewReporter.h"

#include "analytics/engine/ZIVMeasurement.h"
#include "analytics/reporters/ZIVSessionReporter.h"
#include "platform/uikit/UIApplication.h"

namespace analytics {

namespace {
std::shared_ptr<ZIVSessionReporter> engineSessionReporter() {
  auto engine = ZIVMeasurement::currentInstance();
  return engine ? std::dynamic_pointer_cast<ZIVSessionReporter>(engine->sessionReporter()) : nullptr;
}
}  // namespace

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
  return reporter;
}

ZIVScreenViewReporter::~ZIVScreenViewReporter() {
  for (auto& observer : observers_) observer.remove();
}

void ZIVScreenViewReporter::handleApplicationDidBecomeActive() {
  isAppActive_.store(true);
  appHasBeenInitialized_.store(true);
  if (auto sessions = engineSessionReporter()) sessions->handleAppDidBecomeActive();
}

void ZIVScreenViewReporter::handleApplicationWillResignActive() {
  if (auto sessions = engineSessionReporter()) sessions->handleAppWillResignActiveWithScreen(std::nullopt);
  isAppActive_.store(false);
}

}  // namespace analytics
