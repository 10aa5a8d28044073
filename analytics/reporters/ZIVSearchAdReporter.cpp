/*
 * Asks the platform's attribution client, at most once a day and a bounded number of times per
 * installation, whether this install came from a search ad, and logs "_cmp" when it did. Creation
 * refuses a reporter when a prerequisite is missing or an answer is already stored. start checks
 * for a client and arms the alarm through scheduleSearchAdReport. Each firing records the lookup
 * time, makes one client call and arms the next attempt. Each answer hops back to the worker
 * queue; a final one is stored under answerMutex_, logged, and the alarm is dropped for good, with
 * alarm_ read by other threads only through alarmMutex_.
 */
#include "analytics/reporters/ZIVSearchAdReporter.h"

#include <cmath>

#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVAnalytics.h"
#include "platform/base/Clock.h"
#include "platform/base/SaturatingIncrement.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

namespace {

// What adClientInstance answered, once per process.
struct AdClientLookup {
  // Guards both fields, since adClientInstance may be called from the worker queue, the client's
  // thread or tests at once.
  std::mutex mutex;
  // Set on the first call even when no client is found, so a missing class is looked up only once.
  bool asked = false;
  std::shared_ptr<iad::ADClient> client;
};
// A function-local static is built once, on first use, even with concurrent callers, and is shared
// by every reporter in the process.
AdClientLookup& adClientLookup() {
  static AdClientLookup lookup;
  return lookup;
}

// A non-empty string under `key` of `details`.
std::optional<std::string> detailString(const foundation::PlistValue::Dictionary& details, const char* key) {
  // Returns nothing when the key is absent, the value is not a string, or the string is empty;
  // callers can then compare or test the result without further checks.
  auto found = details.find(key);
  const std::string* text = found == details.end() ? nullptr : found->second.asString();
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace

// --- Creation ----------------------------------------------------------------------------------

ZIVSearchAdReporter::ZIVSearchAdReporter(std::shared_ptr<dispatch::Queue> workerQueue,
                                         std::shared_ptr<ZIVPersistedConfig> persisted)
    : workerQueue_(std::move(workerQueue)),
      persisted_(std::move(persisted)),
      alarm_(ZIVAlarm::initWithDispatchQueue(workerQueue_, kAlarmName)) {}

std::shared_ptr<ZIVSearchAdReporter> ZIVSearchAdReporter::initWithWorkerQueue(
    std::shared_ptr<dispatch::Queue> workerQueue, std::shared_ptr<ZIVPersistedConfig> persistedConfig) {
  // The checks run in this order, so a missing queue is reported even when the config is also
  // missing.
  if (!workerQueue) {
    monitor().logWithLevel(kZIVCannotInitSearchAd);
    return nullptr;
  }
  if (!persistedConfig) {
    monitor().logWithLevel(kZIVCannotInitSearchAdReporter);
    return nullptr;
  }
  // With kMaximumLookups 10, a stored count of 9 still yields a reporter for one last lookup; 10
  // or more yields nullptr without a log.
  if (persistedConfig->searchAdRetryCount() > kMaximumLookups - 1) return nullptr;
  // Any stored value, false included, is a final answer, so there is nothing left to ask.
  if (persistedConfig->searchAdCampaignValue()) {
    monitor().logWithLevel(kZIVSearchAdCampaignAttribution);
    return nullptr;
  }
  return std::shared_ptr<ZIVSearchAdReporter>(new ZIVSearchAdReporter(std::move(workerQueue), std::move(persistedConfig)));
}

// cancelScheduling may move alarm_ out on the worker queue at the same moment, so the pointer is
// read under its mutex.
ZIVSearchAdReporter::~ZIVSearchAdReporter() {
  std::lock_guard lock(alarmMutex_);
  if (alarm_) alarm_->cancel();
}

// --- Switches ----------------------------------------------------------------------------------

void ZIVSearchAdReporter::start() {
  // Without a client nothing is armed, and no later call here arms it.
  if (!adClientInstance()) {
    monitor().logWithLevel(kZIVIAdFrameworkNotLinked);
    return;
  }
  scheduleSearchAdReport();
}

void ZIVSearchAdReporter::setSearchAdReporterEnabled(bool enabled) {
  enabled_ = enabled;
  // Only the pending firing is dropped; the alarm is kept, so enabling again and scheduling can
  // still arm it.
  if (!enabled) onWorkerQueue(&ZIVSearchAdReporter::cancelPendingLookup);
}

bool ZIVSearchAdReporter::isSearchAdReporterEnabled() const { return enabled_; }

// --- Scheduling --------------------------------------------------------------------------------

void ZIVSearchAdReporter::onWorkerQueue(void (ZIVSearchAdReporter::*step)()) {
  // Inline when already on the queue, so a step that calls another step does not wait behind
  // itself.
  if (workerQueue_->isCurrent()) {
    (this->*step)();
    return;
  }
  // Held weakly, so a step queued for a reporter destroyed in the meantime is dropped.
  std::weak_ptr<ZIVSearchAdReporter> weak = weak_from_this();
  workerQueue_->async([weak, step] {
    if (auto self = weak.lock()) ((*self).*step)();
  });
}

// Returns a strong copy, so the caller can keep using the alarm even if cancelScheduling clears
// alarm_ right after.
std::shared_ptr<ZIVAlarm> ZIVSearchAdReporter::alarm() const {
  std::lock_guard lock(alarmMutex_);
  return alarm_;
}

void ZIVSearchAdReporter::cancelPendingLookup() {
  if (auto alarm = this->alarm()) alarm->cancel();
}

void ZIVSearchAdReporter::scheduleSearchAdReport() {
  // Each check below ends the call. A missing alarm means scheduling was ended for good; a stored
  // answer or the lookup limit end it for good here; an armed timer is left as it is.
  if (!workerQueue_->isCurrent()) return onWorkerQueue(&ZIVSearchAdReporter::scheduleSearchAdReport);
  auto alarm = this->alarm();
  if (!alarm) {
    monitor().logWithLevel(kZIVSearchAdAlarmAlreadyCanceled);
    return;
  }
  if (!enabled_) {
    alarm->cancel();
    return;
  }
  if (persisted_->searchAdCampaignValue()) {
    monitor().logWithLevel(kZIVSearchAdReportNotScheduled);
    cancelScheduling();
    return;
  }
  if (alarm->hasActiveTimer()) {
    monitor().logWithLevel(kZIVSearchAdCampaignAttributionAlarm);
    return;
  }
  if (persisted_->searchAdRetryCount() >= kMaximumLookups) {
    monitor().logWithLevel(kZIVSearchAdCampaignAttributionExceeds);
    cancelScheduling();
    return;
  }
  monitor().logWithLevel(kZIVSchedulingSearchAdReport);
  // No lookup stored yet (0) lies far more than a day back: the first lookup runs at once.
  const double delay = kLookupIntervalSeconds - std::fabs(foundation::Clock::secondsSince1970() - persisted_->lastSearchAdLookUpTimestamp());
  std::weak_ptr<ZIVSearchAdReporter> weak = weak_from_this();
  alarm->runAfterDelay(delay, [weak] {
    if (auto self = weak.lock()) self->maybeLogIAdCampaignEvent();
  });
}

void ZIVSearchAdReporter::cancelScheduling() {
  if (!workerQueue_->isCurrent()) return onWorkerQueue(&ZIVSearchAdReporter::cancelScheduling);
  std::shared_ptr<ZIVAlarm> alarm;
  {
    std::lock_guard lock(alarmMutex_);
    // Moved out under the lock, so alarm() and isSchedulingCancelled see nullptr from now on; the
    // cancel itself runs outside the lock.
    alarm = std::move(alarm_);
  }
  if (alarm) alarm->cancel();
}

std::optional<foundation::Date> ZIVSearchAdReporter::scheduledLookup() const {
  auto alarm = this->alarm();
  // Once cancelled for good there is no alarm to ask, so the answer is empty.
  return alarm ? alarm->scheduledTimestamp() : std::nullopt;
}

bool ZIVSearchAdReporter::isSchedulingCancelled() const { return !alarm(); }

// --- Lookups -----------------------------------------------------------------------------------

void ZIVSearchAdReporter::maybeLogIAdCampaignEvent() {
  if (!adClientInstance()) return;
  // Stored before the call, so the scheduling right after measures a full day from this attempt.
  persisted_->setLastSearchAdLookUpTimestamp(foundation::Clock::secondsSince1970());
  lookUpAdConversionDetails();
  // Arms the next attempt at once, whatever the answer turns out to be; a final answer later
  // removes it through cancelScheduling.
  scheduleSearchAdReport();
}

void ZIVSearchAdReporter::lookUpAdConversionDetails() {
  auto client = adClientInstance();
  if (!client) return;
  // The count rises before the call, so a call that never answers still uses up one of the
  // kMaximumLookups attempts; the saturating increment keeps a damaged value from wrapping.
  persisted_->setSearchAdRetryCount(foundation::saturatingIncrement(persisted_->searchAdRetryCount()));
  // A kill right after the call must not give the installation an extra lookup.
  (void)persisted_->synchronizeToDisk();
  std::weak_ptr<ZIVSearchAdReporter> weak = weak_from_this();
  auto queue = workerQueue_;
  // Each answer arrives on the client's thread and is handled on the worker queue.
  auto handle = [weak, queue](std::function<void(ZIVSearchAdReporter&)> body) {
    queue->async([weak, body = std::move(body)] {
      if (auto self = weak.lock()) body(*self);
    });
  };
  // Only the first call the client offers is made; when it offers none, no answer comes and only
  // the count and timestamp change.
  if (client->respondsToRequestAttributionDetails()) {
    client->requestAttributionDetails(
        [handle](std::optional<foundation::PlistValue> details, std::optional<foundation::Error> error) {
          handle([details = std::move(details), error = std::move(error)](ZIVSearchAdReporter& self) {
            self.handleAttributionDetails(details, error);
          });
        });
  } else if (client->respondsToLookupAdConversionDetails()) {
    client->lookupAdConversionDetails(
        [handle](std::optional<foundation::Date>, std::optional<foundation::Date> impressionDate) {
          // The first date is ignored: a given impression date alone counts as attributed, and
          // this path never has a campaign or keyword.
          const bool attributed = impressionDate.has_value();
          handle([attributed](ZIVSearchAdReporter& self) { self.handleFinalAnswer(attributed, {}, {}); });
        });
  } else if (client->respondsToDetermineAppInstallationAttribution()) {
    client->determineAppInstallationAttribution([handle](bool attributed) {
      handle([attributed](ZIVSearchAdReporter& self) { self.handleFinalAnswer(attributed, {}, {}); });
    });
  }
}

void ZIVSearchAdReporter::handleAttributionDetails(const std::optional<foundation::PlistValue>& details,
                                                   const std::optional<foundation::Error>& error) {
  // An error, a non-dictionary answer or an empty one is not final. The following scheduling
  // usually finds the alarm armed after the firing and leaves it.
  if (error) {
    monitor().logWithLevel(kZIVCannotSendRequestSearch, *error);
    scheduleSearchAdReport();
    return;
  }
  const auto* dictionary = details ? details->asDictionary() : nullptr;
  if (!dictionary) {
    monitor().logWithLevel(kZIVCannotGetSearchAd);
    scheduleSearchAdReport();
    return;
  }
  // Only the outer dictionary's first entry, in the dictionary's own order, is read, and it must
  // itself be a non-empty dictionary.
  const auto* first = dictionary->empty() ? nullptr : dictionary->begin()->second.asDictionary();
  if (!first || first->empty()) {
    scheduleSearchAdReport();
    return;
  }
  const auto campaign = detailString(*first, "iad-campaign-name");
  // The test answer is recognised only when both the ID and the name match; either one alone is
  // treated as a real answer.
  if (detailString(*first, "iad-campaign-id") == kDummyCampaignID && campaign == kDummyCampaignName) {
    monitor().logWithLevel(kZIVSearchAdReporterReturns);
    scheduleSearchAdReport();
    return;
  }
  auto attribution = first->find("iad-attribution");
  // A missing or non-Boolean "iad-attribution" counts as false, which is still a final answer and
  // is stored.
  const bool attributed = attribution != first->end() && attribution->second.asBool().value_or(false);
  handleFinalAnswer(attributed, campaign, detailString(*first, "iad-keyword"));
}

void ZIVSearchAdReporter::handleFinalAnswer(bool attributed, const std::optional<std::string>& campaign,
                                            const std::optional<std::string>& term) {
  logCampaignEventWithSearchAdCampaign(attributed, campaign, term);
  // Called only for final answers, so a negative answer also ends scheduling for good.
  cancelScheduling();
}

void ZIVSearchAdReporter::logCampaignEventWithSearchAdCampaign(bool attributed,
                                                               const std::optional<std::string>& campaign,
                                                               const std::optional<std::string>& term) {
  {
    // Two answers racing on different paths both reach here; the lock lets exactly one of them
    // store and log.
    std::lock_guard lock(answerMutex_);
    if (persisted_->searchAdCampaignValue()) {
      monitor().logWithLevel(kZIVSearchAdCampaignAlready);
      return;
    }
    persisted_->setSearchAdCampaignValue(foundation::PlistValue(attributed));
    // The answer is final: a kill before the coalesced write must not ask (and log) again.
    (void)persisted_->synchronizeToDisk();
  }
  // A negative answer is stored, so no later lookup is made, but no event is logged.
  if (!attributed) return;
  ZIVObjectParameters parameters{{"source", foundation::PlistValue("Apple")},
                                 {"medium", foundation::PlistValue("search")}};
  if (campaign && !campaign->empty()) parameters["campaign"] = foundation::PlistValue(*campaign);
  if (term && !term->empty()) parameters["term"] = foundation::PlistValue(*term);
  // The click came just before the first open. Compared before it is taken from: damaged
  // preferences may hold any number there, the smallest integer included.
  const int64_t firstOpen = persisted_->firstOpenTimestampMilliseconds();
  // Example: a first open at 1700000000000 ms gives a "click_timestamp" of 1699999999999; a stored
  // 0, 1 or negative value gives none.
  if (firstOpen < 2) {
    monitor().logWithLevel(kZIVSearchAdCampaignDoesNotClick);
  } else {
    parameters["click_timestamp"] = foundation::PlistValue(firstOpen - 1);
  }
  ZIVAnalytics::logInternalEventWithOrigin("auto", "_cmp", parameters);
}

// --- The client --------------------------------------------------------------------------------

std::shared_ptr<iad::ADClient> ZIVSearchAdReporter::adClientInstance() {
  auto& lookup = adClientLookup();
  std::lock_guard lock(lookup.mutex);
  // The first caller decides for the whole process, and a nullptr answer is cached as well.
  if (!lookup.asked) {
    lookup.asked = true;
    // The class is checked before sharedClient is touched, so a platform without it never calls
    // into the client.
    if (vorare::AppEnvironment::current().classExists(kClientClassName)) lookup.client = iad::ADClient::sharedClient();
  }
  return lookup.client;
}

void ZIVSearchAdReporter::resetAdClientInstanceForTesting() {
  auto& lookup = adClientLookup();
  std::lock_guard lock(lookup.mutex);
  // Clearing asked makes the next adClientInstance look the class up again.
  lookup.asked = false;
  lookup.client.reset();
}

}  // namespace analytics
