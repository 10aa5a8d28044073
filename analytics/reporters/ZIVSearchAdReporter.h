#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/config/ZIVPersistedConfig.h"
#include "analytics/engine/ZIVAlarm.h"
#include "analytics/engine/ZIVSearchAdReporting.h"
#include "platform/dispatch/Queue.h"
#include "platform/base/Date.h"
#include "platform/base/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/iad/ADClient.h"

namespace analytics {

// Asks the platform's attribution client once whether this installation came from a store
// ad and, when it did, logs the campaign event "_cmp" (origin "auto", through the front)
// with "source" "Apple", "medium" "search", the campaign and keyword when given, and the
// first-open time in milliseconds minus 1 as "click_timestamp".
//
// The answer is kept for good in the persisted config (a Boolean), with the time of the
// last lookup and the number of lookups made. A failed or empty answer is asked again a day
// later, at most kMaximumLookups times per installation; the count rises before each call
// and survives restarts.
//
// Its alarm ("Search Ad campaign report alarm") fires on the engine's worker queue, where
// the start and the switches also arrive. The client answers on a thread of its own: each
// answer moves to the worker queue before it touches the alarm or the persisted state, and
// the check-and-store of the answer runs under the reporter's own lock, so one positive
// answer gives one event even when two answers race. Handled through std::shared_ptr; the
// alarm's firing and the client's answers hold the reporter weakly.
class ZIVSearchAdReporter : public ZIVSearchAdReporting, public std::enable_shared_from_this<ZIVSearchAdReporter> {
 public:
  static constexpr const char* kAlarmName = "Search Ad campaign report alarm";
  static constexpr const char* kClientClassName = "ADClient";
  static constexpr int64_t kMaximumLookups = 10;
  static constexpr double kLookupIntervalSeconds = 86400;
  // The attribution the client answers in a test build; it counts as no answer.
  static constexpr const char* kDummyCampaignID = "1234567890";
  static constexpr const char* kDummyCampaignName = "CampaignName";

  // A disabled reporter with an idle alarm on `workerQueue`. nullptr without a queue
  // (2, kZIVCannotInitSearchAd) or a persisted config (2, kZIVCannotInitSearchAdReporter), silently once more than
  // kMaximumLookups - 1 lookups were made, and (7, kZIVSearchAdCampaignAttribution) once an answer is stored.
  static std::shared_ptr<ZIVSearchAdReporter> initWithWorkerQueue(std::shared_ptr<dispatch::Queue> workerQueue,
                                                                  std::shared_ptr<ZIVPersistedConfig> persistedConfig);
  // Cancels the alarm for good.
  ~ZIVSearchAdReporter() override;
  ZIVSearchAdReporter(const ZIVSearchAdReporter&) = delete;
  ZIVSearchAdReporter& operator=(const ZIVSearchAdReporter&) = delete;

  // --- ZIVSearchAdReporting.
  // Without a client (7, kZIVIAdFrameworkNotLinked) and nothing else; otherwise scheduleSearchAdReport.
  void start() override;
  // Off also cancels the alarm's pending firing; on arms nothing.
  void setSearchAdReporterEnabled(bool enabled) override;
  bool isSearchAdReporterEnabled() const override;

  // Arms the next lookup: none once cancelled (5, kZIVSearchAdAlarmAlreadyCanceled) or while disabled (a pending
  // firing is cancelled); cancelled for good once an answer is stored (7, kZIVSearchAdReportNotScheduled) or
  // kMaximumLookups were made (5, kZIVSearchAdCampaignAttributionExceeds); left alone while armed (5, kZIVSearchAdCampaignAttributionAlarm); otherwise
  // (7, kZIVSchedulingSearchAdReport) and armed kLookupIntervalSeconds after the last lookup (at once without
  // one). Called off the worker queue, it moves there first.
  void scheduleSearchAdReport();
  // Cancels the alarm and drops it: the reporter never schedules again. Called off the
  // worker queue, it moves there first.
  void cancelScheduling();
  // The alarm's firing: with a client, stores now as the last lookup, looks up, and
  // schedules the next attempt. Worker queue.
  void maybeLogIAdCampaignEvent();
  // Counts the lookup, then makes the first call the client offers: the attribution
  // details, else the conversion details, else the Boolean attribution. Worker queue.
  void lookUpAdConversionDetails();
  // Stores the answer unless one is stored (5, kZIVSearchAdCampaignAlready, nothing else); for a positive one
  // then logs "_cmp" ((5, kZIVSearchAdCampaignDoesNotClick) when there is no click time to give).
  void logCampaignEventWithSearchAdCampaign(bool attributed, const std::optional<std::string>& campaign,
                                            const std::optional<std::string>& term);

  // The platform's client when its class is present, asked once per process; nullptr
  // otherwise (as on this platform).
  static std::shared_ptr<iad::ADClient> adClientInstance();

  // When the alarm fires next; nothing while idle or once cancelled (tests, diagnostics).
  std::optional<foundation::Date> scheduledLookup() const;
  // Whether scheduling was cancelled for good.
  bool isSchedulingCancelled() const;

  // --- Test hooks.
  // Forgets the answer of adClientInstance (tests).
  static void resetAdClientInstanceForTesting();

 private:
  ZIVSearchAdReporter(std::shared_ptr<dispatch::Queue> workerQueue, std::shared_ptr<ZIVPersistedConfig> persisted);
  // Runs `step` on the worker queue with the reporter, if it is still alive: at once when
  // already there.
  void onWorkerQueue(void (ZIVSearchAdReporter::*step)());
  std::shared_ptr<ZIVAlarm> alarm() const;
  // Disabling: a pending firing is dropped, the alarm kept.
  void cancelPendingLookup();
  void handleAttributionDetails(const std::optional<foundation::PlistValue>& details,
                                const std::optional<foundation::Error>& error);
  void handleFinalAnswer(bool attributed, const std::optional<std::string>& campaign,
                         const std::optional<std::string>& term);

  const std::shared_ptr<dispatch::Queue> workerQueue_;
  const std::shared_ptr<ZIVPersistedConfig> persisted_;
  mutable std::mutex alarmMutex_;  // the pointer only; the alarm is used on the worker queue
  std::shared_ptr<ZIVAlarm> alarm_;  // nullptr once cancelled for good
  std::atomic<bool> enabled_{false};
  std::mutex answerMutex_;  // the check-and-store of the answer
};

}  // namespace analytics
