#pragma once

#include "analytics/store/ZIVKeptFacts.h"

namespace analytics {

class ZIVRemoteConfig;
class ZIVPersistedConfig;

// The upload schedule's two questions answered from the database's facts
// (ZIVDatabase::uploadScheduleFacts: kept between events, read by the queries when they
// may have changed), each logging a failed query the way its own query would have.

// Whether there is anything to upload: a queued bundle, else a raw event. A failed check
// logs 1/kZIVFailedCheckIfQueue (queue) or 1/kZIVFailedCheckIfRaw (raw events) and answers false.
bool zivHasDataToUpload(const ZIVUploadScheduleFacts& facts);

// When the next upload is due, in seconds since 1970; 0 for none: from the newest data
// time, the last success and failure, the intervals and the retry rule of the remote
// configuration, and the debug mode. Failed reads log 5/23029-23032 and count as no time
// or no real-time data.
double zivNextUploadingTime(const ZIVUploadScheduleFacts& facts, ZIVRemoteConfig& config,
                            ZIVPersistedConfig& persisted);

}  // namespace analytics
