#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <span>
#include <thread>

#include "analytics/config/ZIVConsentSettingsUtil.h"
#include "analytics/config/ZIVDigest.h"
#include "analytics/config/ZIVIdentity.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"
#include "analytics/engine/ZIVRawEventMetadata.h"
#include "analytics/engine/ZIVUploadPoint.h"
#include "analytics/proto/WireVarint.h"
#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadFields.h"
#include "platform/uikit/UIApplication.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/vorareutilities/ZUZGzip.h"
#include "tests/analytics/engine/UploadTestSupport.h"
#include "tests/support/ScriptedTLSPeer.h"
#include "tests/support/StoreLock.h"

namespace analytics::testing {
namespace {

using Uploading = UploadEngineTest;

// --- When the next upload is due.

TEST_F(Uploading, TheNextUploadFollowsDataSuccessAndTheFailureLadder) {
  startEngine();
  logNumbered(1, 1);
  const double T = now();
  const double B = T + 15;  // the base of the ladder: data time plus the initial delay
  struct Case {
    const char* name;
    double lastSuccess;
    double lastFailed;
    bool realtime;
    double expected;  // 0: none
  };
  const std::vector<Case> cases = {
      {"first upload", 0, 0, false, T + 15},
      {"recent success", T - 5, 0, false, T - 5 + 3600},
      {"recent success, real-time data", T - 5, 0, true, T + 5},
      {"real-time data without a recent success", 0, 0, true, T + 15},
      {"failure after the data", 0, T + 1, false, B + 1800},
      {"second failure", 0, B + 1800, false, B + 5400},
      {"sixth failure", 0, B + 55800, false, B + 113400},
      {"retries used up", 0, B + 113400, false, 0},
      {"failure before the data", 0, T - 1, false, T + 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto persisted = engine->persistedConfig();
    persisted->setLastSuccessfulUploadTimestamp(c.lastSuccess);
    persisted->setLastFailedUploadTimestamp(c.lastFailed);
    execute(c.realtime ? "UPDATE raw_events SET is_realtime = 1"_sql : "UPDATE raw_events SET is_realtime = 0"_sql);
    EXPECT_DOUBLE_EQ(onWorker([&] { return uploader()->nextUploadingTime(); }), c.expected);
  }
}

TEST_F(Uploading, WithoutAClientNothingIsScheduledOrSent) {
  startEngine();
  logNumbered(1, 2);
  EXPECT_GE(linesWithCode(kZIVNoNetworkUploadTask), 1u);
  EXPECT_FALSE(engine->alarm()->hasActiveTimer());
  upload();
  EXPECT_EQ(rawCount(), 2);
  EXPECT_GE(linesWithCode(kZIVNetworkNotConnectedIgnoring), 1u);
}

// --- Which bundles travel together.

std::unique_ptr<ZIVPBMeasurementBundle> bundleOf(const std::string& appID, const std::string& adID,
                                                 const std::string& vendorID) {
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetString(bundle.get(), bundle_slot::kAppID, appID);
  if (!adID.empty()) NanoSetString(bundle.get(), bundle_slot::kAdvertisingID, adID);
  if (!vendorID.empty()) NanoSetString(bundle.get(), bundle_slot::kVendorID, vendorID);
  return bundle;
}

TEST_F(Uploading, ABatchIsTheLeadingRunOfOneAppAndOneDevice) {
  struct Spec {
    std::string app, ad, vendor;
  };
  struct Case {
    const char* name;
    std::vector<Spec> bundles;
    std::string resettable, vendor;
    std::vector<int64_t> expected;  // row IDs (1-based positions)
  };
  const std::vector<Case> cases = {
      {"app IDs", {{"1", "", ""}, {"1", "", ""}, {"2", "", ""}, {"1", "", ""}}, "", "", {1, 2}},
      {"advertising IDs differ", {{"1", "x", ""}, {"1", "", ""}, {"1", "y", ""}}, "x", "", {1, 2}},
      {"vendor IDs", {{"1", "", "v"}, {"1", "", "v"}, {"1", "", "w"}}, "", "v", {1, 2}},
      {"both IDs given", {{"1", "x", "v"}}, "x", "v", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZIVUploader::Bundles bundles;
    int64_t rowID = 0;
    for (const auto& spec : c.bundles) bundles.emplace_back(bundleOf(spec.app, spec.ad, spec.vendor), ++rowID);
    auto kept = ZIVUploader::filteredBundlesWithCompatibleAppID("1", c.resettable, c.vendor, std::move(bundles));
    std::vector<int64_t> ids;
    for (const auto& pair : kept) ids.push_back(pair.second);
    EXPECT_EQ(ids, c.expected);
  }
  EXPECT_EQ(linesWithCode(kZIVBundleFilterMustNotSpecify), 1u);
}

// --- The answers of the service.

TEST_F(Uploading, EachAnswerDeletesOrKeepsTheBundlesAndTheNextSuccessSendsEachEventOnce) {
  struct Case {
    const char* name;
    std::function<void(MeasurementService&)> script;
    bool deleted;
    bool backoff;
  };
  auto answer = [](int status) {
    return [status](MeasurementService& s) { s.script("POST", "/a", {Answer(status)}); };
  };
  const std::vector<Case> cases = {
      {"200", answer(200), true, false},
      {"204", answer(204), true, false},
      {"302", answer(302), false, false},
      {"304", answer(304), false, false},
      {"400", answer(400), false, false},
      {"404", answer(404), false, false},
      {"429", answer(429), false, true},
      {"500", answer(500), false, false},
      {"503", answer(503), false, true},
      {"refused", [](MeasurementService& s) { s.closePort(); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    useService();
    startWithFreshConfiguration();
    logNumbered(1, 3);
    c.script(*service);
    const double attempt = now();
    upload();
    auto persisted = engine->persistedConfig();
    if (c.deleted) {
      EXPECT_EQ(queueCount(), 0);
      EXPECT_EQ(persisted->lastFailedUploadTimestamp(), 0);
      EXPECT_EQ(persisted->lastSuccessfulUploadTimestamp(), attempt);
    } else {
      EXPECT_EQ(queueCount(), 1);
      EXPECT_EQ(retryCount(0), 1);
      EXPECT_EQ(persisted->lastFailedUploadTimestamp(), attempt);
      EXPECT_EQ(persisted->lastBackoffTimestamp(), c.backoff ? attempt : 0);
      // The next attempt is on the ladder (and at least the back-off away).
      const double next = onWorker([&] { return uploader()->nextUploadingTime(); });
      EXPECT_GT(next, attempt);
      EXPECT_EQ(engine->alarm()->hasActiveTimer(), true);
      if (c.backoff) {
        auto scheduled = engine->alarm()->scheduledTimestamp();
        ASSERT_TRUE(scheduled);
        EXPECT_GE(scheduled->timeIntervalSince1970(), attempt + 43200);
      }
      if (std::string_view(c.name) == "refused") service->reopenPort();
      service->setDefault("POST", "/a", Answer(200));
      upload();
      EXPECT_EQ(queueCount(), 0);
      auto uploads = service->uploads();
      ASSERT_FALSE(uploads.empty());
      ASSERT_TRUE(uploads.back().batch);
      EXPECT_EQ(uploads.back().batch->messages(1).front()->integer(39), 1);  // the retry count
    }
    std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}};
    EXPECT_EQ(acceptancesOnceAnswered(), once);
    EXPECT_FALSE(uploader()->isNetworkRequestPending());
    EXPECT_TRUE(uploader()->uploadingBundleIDs().empty());
  }
}

// The status alone decides: the body after it is not read, so neither a size past the
// client's cap (10 MiB) nor a body that stalls half-way turns an accepted batch into a
// failure that sends it again, or a refusal into one without its status (and so without
// the back-off).
TEST_F(Uploading, TheStatusDecidesWhateverTheBodyAfterIt) {
  const std::string large(11 * 1024 * 1024, 'x');
  Answer stalling(200, {}, std::string(4096, 'x'));
  stalling.stallMidAnswer = std::make_shared<Gate>();
  struct Case {
    const char* what;
    Answer answer;
    bool deleted;
  };
  const std::vector<Case> cases = {
      {"200 with 11 MiB", Answer(200, {}, large), true},
      {"200 whose body stalls half-way", stalling, true},
      {"503 with 11 MiB", Answer(503, {}, large), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startCaseWithService();
    startWithFreshConfiguration();
    logNumbered(1, 3);
    service->script("POST", "/a", {c.answer});
    const double attempt = now();
    upload();
    if (c.answer.stallMidAnswer) c.answer.stallMidAnswer->open();
    auto uploads = service->uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].status, c.answer.status);
    auto persisted = engine->persistedConfig();
    if (c.deleted) {
      EXPECT_EQ(queueCount(), 0);
      EXPECT_EQ(persisted->lastSuccessfulUploadTimestamp(), attempt);
      EXPECT_EQ(persisted->lastFailedUploadTimestamp(), 0);
      upload();  // nothing is left to send
      EXPECT_EQ(service->uploads().size(), 1u);
    } else {
      EXPECT_EQ(queueCount(), 1);
      EXPECT_EQ(retryCount(0), 1);
      EXPECT_EQ(persisted->lastBackoffTimestamp(), attempt);
    }
    EXPECT_FALSE(uploader()->isNetworkRequestPending());
    EXPECT_TRUE(uploader()->uploadingBundleIDs().empty());
  }
}

// The upload is over once its final head is in: neither a stall nor a cut before the first
// byte of the promised body turns an accepted batch into a failure that sends it again. A
// 100 Continue head is interim: the 200 after it is the answer. The client's time-out
// (30 s) is never waited on: the transfer ends with the head.
TEST_F(Uploading, TheFinalHeadEndsTheUploadWhateverFollowsIt) {
  using Peer = testsupport::ScriptedTLSPeer;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    const char* what;
    Peer::Reply reply;
  };
  const std::vector<Case> cases = {
      {"a 200 head, then a stall", {head, Peer::After::kHold}},
      {"a 200 head, then a close", {head, Peer::After::kClose}},
      {"100 Continue, a 200 head, then a stall", {"HTTP/1.1 100 Continue\r\n\r\n" + head, Peer::After::kHold}},
  };
  const testsupport::LoopbackCertificates certificates;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Peer peer(certificates.server, {c.reply});
    useServiceAt(peer.baseURL(), certificates.authorityFile.path());
    startWithFreshConfiguration();
    logNumbered(1, 3);
    const double attempt = now();
    upload();
    peer.release();
    ASSERT_EQ(peer.received().size(), 1u);
    EXPECT_EQ(peer.received()[0].requestLine(), "POST /a HTTP/1.1");
    EXPECT_EQ(queueCount(), 0);
    EXPECT_EQ(rawCount(), 0);
    auto persisted = engine->persistedConfig();
    EXPECT_EQ(persisted->lastSuccessfulUploadTimestamp(), attempt);
    EXPECT_EQ(persisted->lastFailedUploadTimestamp(), 0);
    upload();  // nothing is left to send
    EXPECT_EQ(peer.received().size(), 1u);
    EXPECT_FALSE(uploader()->isNetworkRequestPending());
    EXPECT_TRUE(uploader()->uploadingBundleIDs().empty());
  }
}

TEST_F(Uploading, ATimedOutAnswerKeepsTheBundles) {
  useService(1);
  startWithFreshConfiguration();
  logNumbered(1, 2);
  auto gate = std::make_shared<Gate>();
  Answer held(200);
  held.holdBeforeAnswer = gate;
  service->script("POST", "/a", {held});
  upload();  // the client gives up after the capped timeout
  gate->open();
  EXPECT_EQ(queueCount(), 1);
  EXPECT_EQ(retryCount(0), 1);
  EXPECT_GE(linesWithCode(kZIVNetworkUploadFailedRetry), 1u);
}

// The batch as the service reads it: one upload time, the library version, the checksum.
TEST_F(Uploading, TheBatchCarriesUploadFieldsAndAChecksum) {
  useService();
  startWithFreshConfiguration({{"measurement.quality.checksum", "1"},
               {"measurement.upload.max_events_per_bundle", "1"}});
  logNumbered(1, 2);
  service->setDefault("POST", "/a", Answer(204));
  upload();
  auto uploads = service->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_TRUE(uploads[0].batch) << uploads[0].decodeError;
  auto bundles = uploads[0].batch->messages(1);
  ASSERT_EQ(bundles.size(), 2u);
  EXPECT_EQ(bundles[0]->integer(4), bundles[1]->integer(4));
  EXPECT_EQ(bundles[0]->integer(4), millisecondsFromSeconds(now()));
  for (const auto* bundle : bundles) {
    EXPECT_EQ(bundle->integer(18), 70300);
    // The last 8 bytes, big-endian, of the MD5 of the bundle's bytes without the checksum.
    wire::Message without = *bundle;
    std::erase_if(without.fields, [](const auto& field) { return field.first == 47; });
    const std::string bytes = wire::encode(without);
    unsigned char digest[MD5_DIGEST_LENGTH];
    ASSERT_TRUE(EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr));
    uint64_t expected = 0;
    for (int i = 8; i < 16; ++i) expected = (expected << 8) | digest[i];
    EXPECT_EQ(bundle->integer(47), static_cast<int64_t>(expected));
  }
  EXPECT_FALSE(uploads[0].header("Content-Encoding"));
}

// The bundles of a batch, each item's bytes, in order.
std::vector<std::string> batchItems(std::span<const uint8_t> batch) {
  std::vector<std::string> items;
  for (size_t at = 0; at < batch.size();) {
    const auto key = readWireVarint(batch, &at, true);
    const auto length = readWireVarint(batch, &at, true);
    if (key != uint64_t{0x0A} || !length || *length > batch.size() - at) {
      ADD_FAILURE() << "not a batch";
      break;
    }
    items.emplace_back(batch.begin() + static_cast<std::ptrdiff_t>(at),
                       batch.begin() + static_cast<std::ptrdiff_t>(at + *length));
    at += *length;
  }
  return items;
}

// The batch holds, byte for byte, the queued bundles as a whole decode, the upload's
// fields and a whole encode of each would make them: the events, which leave the queue
// as they were stored, included. With user properties, a row's retry count, consent
// changed since the bundling, and the checksum.
TEST_F(Uploading, TheBatchIsTheQueuedBundlesWithOnlyTheUploadsFieldsChanged) {
  useService();
  startWithFreshConfiguration({{"measurement.quality.checksum", "1"},
                               {"measurement.upload.max_events_per_bundle", "2"}});
  ZEDEzodurure::setUserPropertyString(foundation::PlistValue(std::string("gold")), "level");
  logNumbered(1, 5);
  bundleAll();
  ASSERT_EQ(queueCount(), 3);
  execute("UPDATE queue SET retry_count = 3 WHERE rowid = (SELECT MIN(rowid) FROM queue)"_sql);
  ZIVConsentSettingsUtil::updateSettings(ZIVConsentSettingsUtil::consentSettingsFromDictionary(
      {{"analytics_storage", foundation::PlistValue(std::string("denied"))}}));
  const auto expected = onWorker([&] {
    std::vector<std::string> bundles;
    auto rows = engine->database()
                    ->store()
                    .recordsForQuery("SELECT data, retry_count FROM queue"_sql, {}, nullptr)
                    .value_or(std::vector<ZIVRecord>{});
    for (const auto& row : rows) {
      const auto inflated = gunzip(*zivBytesAt(row, "data"));
      auto bundle = ZIVPBMeasurementBundle::fromBuffer(
          std::span(reinterpret_cast<const uint8_t*>(inflated->data()), inflated->size()));
      EXPECT_TRUE(bundle);
      if (!bundle) continue;
      EXPECT_FALSE(NanoGetArray<ZIVPBEvent>(bundle.get(), bundle_slot::kEvents).value_or(std::vector<ArrayItem>{}).empty());
      setBundleRetryCount(*bundle, *zivInt64At(row, "retry_count"));
      applyConsentToIdentifiers(*bundle, *engine->identity(), *engine->remoteConfigInstance());
      NanoSetInt64(bundle.get(), bundle_slot::kUploadLibraryVersion, ZIVIdentity::dudOvozozivadaLibraryVersion());
      NanoSetInt64(bundle.get(), bundle_slot::kUploadTime, millisecondsFromSeconds(now()));
      EXPECT_TRUE(setBundleChecksum(*bundle, ziv_64LSBMD5));
      std::vector<uint8_t> item;
      EXPECT_TRUE(appendBundleToBatch(*bundle, item));
      bundles.push_back(batchItems(item).at(0));
    }
    return bundles;
  });
  service->setDefault("POST", "/a", Answer(204));
  upload();
  auto uploads = service->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& body = uploads[0].body;
  auto sent = batchItems(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  // Bundles of one end time may leave the queue in any order.
  auto sorted = [](std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
  };
  EXPECT_EQ(sorted(sent), sorted(expected));
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(Uploading, ACorruptQueuedBundleIsDeletedAndTheRestSent) {
  useService();
  startWithFreshConfiguration({{"measurement.upload.max_events_per_bundle", "1"}});
  logNumbered(1, 3);
  bundleAll();
  execute("UPDATE queue SET data = X'1f8b0800' WHERE rowid = (SELECT MIN(rowid) FROM queue)"_sql);
  service->setDefault("POST", "/a", Answer(200));
  upload();
  EXPECT_EQ(queueCount(), 0);
  EXPECT_EQ(linesWithCode(kZIVDataLossDeletedQueued), 1u);
  std::map<int64_t, int> accepted = {{2, 1}, {3, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), accepted);
}

// A row whose gzip is sound but one of whose events does not decode cannot be read
// either: it goes the same way.
TEST_F(Uploading, AQueuedBundleWithAnUnreadableEventIsDeletedAndTheRestSent) {
  useService();
  startWithFreshConfiguration({{"measurement.upload.max_events_per_bundle", "1"}});
  logNumbered(1, 3);
  bundleAll();
  const int64_t first = number("SELECT MIN(rowid) FROM queue"_sql);
  ASSERT_TRUE(onWorker([&] {
    auto& store = engine->database()->store();
    auto rows = store.recordsForQuery("SELECT data FROM queue WHERE rowid = (SELECT MIN(rowid) FROM queue)"_sql, {},
                                      nullptr);
    auto inflated = gunzip(*zivBytesAt(rows->at(0), "data"));
    std::vector<uint8_t> damaged(inflated->begin(), inflated->end());
    damaged.insert(damaged.end(), {0x12, 0x04, 0x0A, 0x05, 0x0A, 0x01});  // a parameter longer than its event
    return store.updateRecord({{"data"_id, *vorare::zuz_dataByGzippingData(damaged)}}, "queue"_id, "rowid"_id, first,
                              nullptr);
  }));
  service->setDefault("POST", "/a", Answer(200));
  upload();
  EXPECT_EQ(queueCount(), 0);
  EXPECT_EQ(linesWithCode(kZIVDataLossDeletedQueued), 1u);
  std::map<int64_t, int> accepted = {{2, 1}, {3, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), accepted);
}

// A success whose deletion fails: the rows are never sent again, and go once the database
// lets them.
TEST_F(Uploading, SentBundlesAreNeverSentAgainWhileTheirDeletionFails) {
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 2);
  service->setDefault("POST", "/a", Answer(200));
  onWorker([&] {
    uploader()->uploadData();
    return true;
  });
  // Make the deletion fail: the queue cannot be written while a trigger refuses it.
  execute("CREATE TRIGGER refuse BEFORE DELETE ON queue BEGIN SELECT RAISE(FAIL, 'busy'); END"_sql);
  dispatch::runUntilIdle();
  EXPECT_EQ(queueCount(), 1);
  EXPECT_EQ(linesWithCode(kZIVUnableDeleteUploadedBundles), 1u);
  ASSERT_TRUE(uploader()->suspendedUploadTimestamp());
  // New events meanwhile; after the suspension the old rows are deleted, never re-sent.
  logNumbered(3, 1);
  execute("DROP TRIGGER refuse"_sql);
  clock_->advance(3601);
  onWorker([&] {
    uploader()->updateSchedule();
    return true;
  });
  upload();
  EXPECT_EQ(queueCount(), 0);
  std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
}

// The service stalls while reading the batch, before its status: the capped request
// timeout ends the attempt, the batch stays queued on the ladder, and the next success
// sends each event once. (A stall after the status is in ends nothing:
// TheStatusDecidesWhateverTheBodyAfterIt.)
TEST_F(Uploading, AStalledServiceEndsAtTheTimeoutAndTheBatchIsRetried) {
  // Three seconds: room for the connection, the handshake and the request on a loaded
  // machine, so that the service has the batch before the client gives up.
  useService(3);
  startWithFreshConfiguration();
  logNumbered(1, 2);
  auto gate = std::make_shared<Gate>();
  Answer stalled(200);
  stalled.stallReadingBody = gate;
  service->script("POST", "/a", {stalled});
  const double attempt = now();
  upload();  // the client gives up after the capped timeout
  // The service's thread may reach its stall after the client has given up.
  ASSERT_TRUE(gate->waitUntilReached());
  EXPECT_EQ(gate->reached(), 1);
  gate->open();
  EXPECT_EQ(queueCount(), 1);
  EXPECT_EQ(retryCount(0), 1);
  EXPECT_EQ(engine->persistedConfig()->lastFailedUploadTimestamp(), attempt);
  EXPECT_DOUBLE_EQ(onWorker([&] { return uploader()->nextUploadingTime(); }), attempt + 15 + 1800);
  EXPECT_TRUE(engine->alarm()->hasActiveTimer());
  EXPECT_FALSE(uploader()->isNetworkRequestPending());
  ASSERT_TRUE(service->waitForFinishedRequests(1));
  EXPECT_TRUE(service->acceptances().empty());

  upload();
  EXPECT_EQ(queueCount(), 0);
  std::map<int64_t, int> once = {{1, 1}, {2, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
}

// Another connection holds the database's write lock past the busy timeout at one step
// of an upload. Bundling (a transaction) waits for the lock and goes on; a single
// statement fails and is retried later. Nothing is lost or sent twice.
TEST_F(Uploading, ABusyDatabaseOnlyDelaysTheUpload) {
  struct Case {
    const char* name;
    int status;            // the service's answer
    bool lockAtTheAnswer;  // else before the attempt (its bundling)
    int64_t code;          // what the delayed or failed step logs
  };
  const std::vector<Case> cases = {
      {"bundling", 200, false, kZIVMeasurementDatabaseLockedAnother.code},
      {"deletion after a success", 200, true, kZIVUnableDeleteUploadedBundles.code},
      {"retry count after a failure", 500, true, kZIVFailedUpdateBundlesRetry.code},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    busyTimeoutMilliseconds = 100;
    useService();
    startWithFreshConfiguration();
    logNumbered(1, 3);
    const std::string file = onWorker([&] { return engine->database()->databasePath(); });
    auto gate = std::make_shared<Gate>();
    Answer answer(c.status);
    answer.holdBeforeAnswer = gate;
    service->script("POST", "/a", {answer});
    std::unique_ptr<testsupport::StoreLock> lock;
    if (!c.lockAtTheAnswer) {
      lock = std::make_unique<testsupport::StoreLock>(file);
      gate->open();
      // The other connection lets go once the bundling says it waits.
      std::thread other([&] {
        while (linesWithCode(c.code) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock->release();
      });
      upload();
      other.join();
      EXPECT_EQ(linesWithCode(c.code), 1u);
      EXPECT_EQ(rawCount(), 0);
      EXPECT_EQ(queueCount(), 0);
      std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}};
      EXPECT_EQ(acceptancesOnceAnswered(), once);
    } else {
      onWorker([&] {
        engine->alarm()->cancel();
        uploader()->uploadData();
        return true;
      });
      ASSERT_TRUE(gate->waitUntilReached());
      lock = std::make_unique<testsupport::StoreLock>(file);
      gate->open();
      dispatch::runUntilIdle();
      EXPECT_EQ(linesWithCode(c.code), 1u);
      EXPECT_EQ(queueCount(), 1);
      EXPECT_EQ(retryCount(0), 0);
    }
    lock->release();
    // New events meanwhile; then, past any suspension, the rest goes out.
    logNumbered(4, 1);
    clock_->advance(std::chrono::seconds(3601));
    onWorker([&] {
      uploader()->updateSchedule();
      return true;
    });
    upload();
    EXPECT_EQ(queueCount(), 0);
    EXPECT_EQ(rawCount(), 0);
    std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}, {4, 1}};
    EXPECT_EQ(acceptancesOnceAnswered(), once);
  }
}

// Consent is read again when the batch is made: identifiers allowed when the events were
// stored leave the batch once storage is denied. The denial is set on the process's
// consent directly: through the public call it is a withdrawal, which wipes the queue.
TEST_F(Uploading, ConsentDeniedBeforeTheUploadRemovesTheIdentifiers) {
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 1);
  bundleAll();
  auto stored = queued();
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_TRUE(stored[0].has(21));  // the app instance ID
  ZIVConsentSettingsUtil::updateSettings(ZIVConsentSettingsUtil::consentSettingsFromDictionary(
      {{"analytics_storage", foundation::PlistValue(std::string("denied"))}}));
  upload();
  auto uploads = service->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_TRUE(uploads[0].batch);
  for (const auto* bundle : uploads[0].batch->messages(1)) {
    EXPECT_FALSE(bundle->has(21));
    EXPECT_FALSE(bundle->has(27));  // the vendor ID
  }
}

TEST_F(Uploading, TheBundleCountLimitCutsTheQueueIntoBatches) {
  useService();
  startWithFreshConfiguration({{"measurement.upload.max_events_per_bundle", "1"},
                               {"measurement.upload.max_bundles", "2"}});
  logNumbered(1, 5);
  upload();  // each success sends the next batch at once
  std::vector<size_t> sizes;
  for (const auto& request : service->uploads()) {
    ASSERT_TRUE(request.batch);
    sizes.push_back(request.batch->messages(1).size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 2, 1}));
  EXPECT_EQ(acceptancesOnceAnswered().size(), 5u);
}

// --- The schedule's modes.

TEST_F(Uploading, DebugModeUploadsASecondAfterNewData) {
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 1);
  const double T = now();
  ZIVMonitor::shared()->setDebugModeEnabled(true);
  for (double lastSuccess : {0.0, T - 5}) {
    engine->persistedConfig()->setLastSuccessfulUploadTimestamp(lastSuccess);
    EXPECT_DOUBLE_EQ(onWorker([&] { return uploader()->nextUploadingTime(); }), T + 1) << lastSuccess;
  }
  ZIVMonitor::shared()->setDebugModeEnabled(false);
  EXPECT_DOUBLE_EQ(onWorker([&] { return uploader()->nextUploadingTime(); }), T - 5 + 3600);
}

// A suspension holds every upload for an hour of monotonic time; the first re-plan after it
// ends it.
TEST_F(Uploading, ASuspensionHoldsUploadsForAnHour) {
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 1);
  const double since = elapsed();
  onWorker([&] {
    uploader()->setSuspendedUploadTimestamp(since);
    return true;
  });
  replan();
  EXPECT_EQ(linesWithCode(kZIVUploadSuspendedUpdateScheduling), 1u);
  EXPECT_FALSE(engine->alarm()->hasActiveTimer());
  upload();
  EXPECT_TRUE(service->uploads().empty());
  expectTheSuspensionToLastAnHour([&] {
    EXPECT_EQ(linesWithCode(kZIVUploadSuspendedUpdateScheduling), 3u);  // the refused upload re-planned once too
  });
}

// Offline, nothing is planned until the network comes back; the change re-plans.
TEST_F(Uploading, OfflineWaitsForTheNetworkAndItsReturnReplans) {
  useService();
  startWithFreshConfiguration();
  engine->network()->setNetworkConnectedForTesting(false);
  logNumbered(1, 1);
  EXPECT_GE(linesWithCode(kZIVNoNetworkUploadTask), 1u);
  EXPECT_FALSE(engine->alarm()->hasActiveTimer());
  engine->network()->setNetworkConnectedForTesting(true);
  dispatch::runUntilIdle();
  EXPECT_TRUE(engine->alarm()->hasActiveTimer());
}

// While collection is off nothing is planned, bundled or sent; the data waits for the
// next enabling.
TEST_F(Uploading, DisabledCollectionPlansAndSendsNothing) {
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 2);
  ASSERT_TRUE(engine->alarm()->hasActiveTimer());
  ZEDEzodurure::setAnalyticsCollectionEnabled(false);
  dispatch::runUntilIdle();
  onWorker([&] {
    uploader()->updateSchedule();
    return true;
  });
  EXPECT_FALSE(engine->alarm()->hasActiveTimer());
  upload();
  onWorker([&] {
    uploader()->fetchRemoteConfig();
    return true;
  });
  dispatch::runUntilIdle();
  EXPECT_GE(linesWithCode(kZIVAnalyticsDisabledUploadNotStarted), 2u);
  EXPECT_TRUE(service->requests().empty());
  EXPECT_EQ(rawCount(), 2);
  ZEDEzodurure::setAnalyticsCollectionEnabled(true);
  dispatch::runUntilIdle();
  upload();
  std::map<int64_t, int> once = {{1, 1}, {2, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
}

// A database reset makes the row IDs marked as sent name new rows: the marks go with it.
// Kept, a new bundle with a reused row ID would be left out of every batch and then
// deleted unsent (here: the retried deletion fails on a lock that the bundling waits out).
TEST_F(Uploading, ADatabaseResetClearsTheSentMarks) {
  busyTimeoutMilliseconds = 100;
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 2);
  service->setDefault("POST", "/a", Answer(200));
  onWorker([&] {
    uploader()->uploadData();
    return true;
  });
  execute("CREATE TRIGGER refuse BEFORE DELETE ON queue BEGIN SELECT RAISE(FAIL, 'busy'); END"_sql);
  dispatch::runUntilIdle();
  ASSERT_EQ(uploader()->sentBundleIDs().size(), 1u);
  ASSERT_TRUE(onWorker([&] { return engine->database()->reset(nullptr); }));
  clock_->advance(3601);  // past the suspension
  // The reset took the stored configuration too: fresh again, so no fetch comes first.
  ASSERT_TRUE(onWorker([&] {
    return engine->remoteConfigInstance()->updateMeasurementConfig(
               makeConfig(kAppID, {{"measurement.upload.interval", "3600"}}, {})) &&
           engine->database()->updateRemoteConfigSuccessfulTimestamp(now(), nullptr);
  }));
  logNumbered(3, 1);
  onWorker([&] {
    uploader()->updateSchedule();
    return true;
  });
  const std::string file = onWorker([&] { return engine->database()->databasePath(); });
  testsupport::StoreLock lock(file);
  std::atomic<bool> attempted{false};
  std::thread other([&] {
    while (linesWithCode(kZIVMeasurementDatabaseLockedAnother) == 0 && !attempted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.release();
  });
  upload();
  attempted = true;
  other.join();
  EXPECT_EQ(linesWithCode(kZIVMeasurementDatabaseLockedAnother), 1u);  // the bundling waited for the lock
  upload();
  EXPECT_EQ(queueCount(), 0);
  std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
}

// Another process holding the upload lock of the same database: nothing is sent.
TEST_F(Uploading, AnotherUploaderOnTheSameDatabaseSkipsTheAttempt) {
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 1);
  service->setDefault("POST", "/a", Answer(200));
  const std::string path = onWorker([&] { return engine->database()->databasePath(); }) + ZIVUploader::kLockFileSuffix;
  int other = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  upload();
  EXPECT_EQ(linesWithCode(kZIVAnotherProcessUploading), 1u);
  EXPECT_TRUE(service->uploads().empty());
  ::close(other);  // the other process ends
  upload();
  std::map<int64_t, int> once = {{1, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
}

// The application as resigning active meets it: it hands out background tasks and tells
// whether any is still held.
class ResigningApp {
 public:
  ResigningApp() : registration_("UIApplication"), app_(std::make_shared<uikit::UIApplication>()) {
    uikit::UIApplication::setShared(app_);
  }
  ~ResigningApp() { uikit::UIApplication::setShared(nullptr); }
  ResigningApp(const ResigningApp&) = delete;
  ResigningApp& operator=(const ResigningApp&) = delete;

  // Resigns active and lets the upload it queues run.
  void resign(ZIVMeasurement& engine) {
    engine.handleAppWillResignActiveEvent();
    dispatch::runUntilIdle();
  }
  bool holdsATask() const { return app_->hasBackgroundTasks(); }

 private:
  foundation::ScopedClassRegistration registration_;
  std::shared_ptr<uikit::UIApplication> app_;
};

// Resigning active while collection is off: the upload it queues stops at once, and so
// does the background task, which would otherwise be held until its time runs out.
TEST_F(Uploading, ResigningWhileCollectionIsOffEndsTheTask) {
  useService();
  startWithFreshConfiguration();
  logNumbered(1, 1);
  ZEDEzodurure::setAnalyticsCollectionEnabled(false);
  dispatch::runUntilIdle();
  ResigningApp app;
  app.resign(*engine);
  EXPECT_GE(linesWithCode(kZIVBackgroundTaskStarted), 1u) << "a task was taken";
  EXPECT_GE(linesWithCode(kZIVAnalyticsDisabledUploadNotStarted), 1u);
  EXPECT_FALSE(app.holdsATask());
  EXPECT_EQ(engine->state().backgroundUpdateTask.load(), kZIVInvalidBackgroundTask);
}

// A lock file that cannot be opened at all (here a folder stands in its place) is not
// another process's upload: one failure line, the next attempt on the retry ladder, the
// task ended; once the file can be opened the data goes.
TEST_F(Uploading, ALockFileThatCannotBeOpenedIsAFailureOnTheLadder) {
  useService();
  startWithFreshConfiguration();
  service->setDefault("POST", "/a", Answer(200));
  logNumbered(1, 1);
  const double dataTime = now();
  const std::string path = onWorker([&] { return engine->database()->databasePath(); }) + ZIVUploader::kLockFileSuffix;
  ASSERT_TRUE(std::filesystem::create_directory(path));
  ResigningApp app;
  app.resign(*engine);
  EXPECT_EQ(linesWithCode(kZIVUnableOpenUploadLock), 1u);
  EXPECT_EQ(linesWithCode(kZIVAnotherProcessUploading), 0u);
  EXPECT_TRUE(service->uploads().empty());
  EXPECT_FALSE(app.holdsATask());
  auto due = engine->alarm()->scheduledTimestamp();
  ASSERT_TRUE(due);
  // The first rung: the initial delay after the data, then the retry interval.
  EXPECT_DOUBLE_EQ(due->timeIntervalSince1970(), dataTime + 15 + 1800);

  std::filesystem::remove(path);
  dispatch::advance(due->timeIntervalSince1970() - now());
  dispatch::runUntilIdle();
  EXPECT_EQ(linesWithCode(kZIVUnableOpenUploadLock), 1u);
  const std::map<int64_t, int> once = {{1, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
}

// An upload that falls due while another request of the engine is in flight (a deferred
// link's) comes again shortly instead of waiting for the next event.
TEST_F(Uploading, AnAttemptWhileAnotherRequestIsInFlightComesAgain) {
  useService();
  startWithFreshConfiguration();
  service->setDefault("POST", "/a", Answer(200));
  logNumbered(1, 1);
  onWorker([&] {
    uploader()->setNetworkRequestPending(true);
    return true;
  });
  upload();
  EXPECT_EQ(linesWithCode(kZIVNetworkOperationPendingIgnoring), 1u);
  EXPECT_TRUE(service->uploads().empty());
  EXPECT_TRUE(engine->alarm()->hasActiveTimer());
  onWorker([&] {
    uploader()->setNetworkRequestPending(false);
    return true;
  });
  dispatch::advance(ZIVUploader::kLockRetrySeconds);
  const std::map<int64_t, int> once = {{1, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);
}

// --- The configuration fetch.

TEST_F(Uploading, AFreshInstallFetchesItsConfigurationThenUploads) {
  useService();
  service->setDefault("GET", MeasurementService::configPath(kAppID),
                      Answer(200, {{"Last-Modified", "Mon, 01 Jan 2026 00:00:00 GMT"}},
                             wire::encode(wire::configMessage(kAppID, {{"measurement.upload.max_bundles", "7"}}))));
  service->setDefault("POST", "/a", Answer(204));
  startEngine();
  logNumbered(1, 2);
  upload();
  auto requests = service->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].parameter("platform"), "ios");
  EXPECT_EQ(requests[0].parameter("zoz_version"), "70300");
  EXPECT_TRUE(requests[0].parameter("app_instance_id"));
  EXPECT_FALSE(requests[0].header("If-Modified-Since"));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(engine->remoteConfigInstance()->uploadMaxBundlesLimit(), 7);
  EXPECT_EQ(engine->persistedConfig()->configServerLastModifiedString(), "Mon, 01 Jan 2026 00:00:00 GMT");
  std::map<int64_t, int> once = {{1, 1}, {2, 1}};
  EXPECT_EQ(acceptancesOnceAnswered(), once);

  // The next fetch is conditional.
  onWorker([&] {
    uploader()->fetchRemoteConfig();
    return true;
  });
  dispatch::runUntilIdle();
  requests = service->requests();
  EXPECT_EQ(requests.back().header("If-Modified-Since"), "Mon, 01 Jan 2026 00:00:00 GMT");
}

TEST_F(Uploading, ConfigurationAnswersSetTheTimesAndKeepOrInstall) {
  struct Case {
    const char* name;
    Answer answer;
    bool installed;   // the setting of the body takes effect
    bool lastModifiedStored;
    bool failed;      // the failure time is written
    bool backoff;
  };
  const std::string body = wire::encode(wire::configMessage(kAppID, {{"measurement.upload.max_bundles", "7"}}));
  const std::string otherApp = wire::encode(wire::configMessage("1:999:ios:other", {{"measurement.upload.max_bundles", "7"}}));
  const std::vector<std::pair<std::string, std::string>> stamp = {{"Last-Modified", "new"}};
  const std::vector<Case> cases = {
      {"200", Answer(200, stamp, body), true, true, false, false},
      {"204", Answer(204, stamp), false, true, false, false},
      {"304", Answer(304, stamp), false, true, false, false},
      {"404", Answer(404, stamp), false, true, false, false},
      {"another app", Answer(200, stamp, otherApp), false, false, false, false},
      {"undecodable", Answer(200, stamp, "\xff\xff"), false, false, false, false},
      {"500", Answer(500, stamp), false, false, true, false},
      {"503", Answer(503, stamp), false, false, true, true},
      {"429", Answer(429, stamp), false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    useService();
    startEngine();
    auto persisted = engine->persistedConfig();
    persisted->setConfigServerLastModifiedString(std::string("old"));
    persisted->setLastFailedUploadTimestamp(1);
    persisted->setLastBackoffTimestamp(1);
    service->script("GET", MeasurementService::configPath(kAppID), {c.answer});
    onWorker([&] {
      uploader()->fetchRemoteConfig();
      return true;
    });
    dispatch::runUntilIdle();
    EXPECT_EQ(engine->remoteConfigInstance()->uploadMaxBundlesLimit(), c.installed ? 7 : 100);
    EXPECT_EQ(persisted->configServerLastModifiedString(), c.lastModifiedStored ? "new" : "old");
    EXPECT_EQ(persisted->lastFailedUploadTimestamp(), c.failed ? now() : 0);
    EXPECT_EQ(persisted->lastBackoffTimestamp(), c.backoff ? now() : (c.failed ? 1 : 0));
    EXPECT_FALSE(uploader()->isNetworkRequestPending());
  }
}


// With "blacklist_internal" on, an activation fetches a configuration that is at least a week old,
// unless a request is already out (kZIVConfigurationFetchPending): the next activation tries again.
TEST_F(Uploading, AnActivationRefreshesAWeekOldConfiguration) {
  const struct {
    const char* name;
    double age;  // seconds since the configuration's last success
    bool requestOut;
    size_t fetches;
    size_t pendingLines;
  } cases[] = {
      {"a second short of a week", 604799, false, 0, 0},
      {"a week", 604800, false, 1, 0},
      {"a month", 2592000, false, 1, 0},
      {"a week with a request out", 604800, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startCaseWithService();
    service->setDefault("GET", MeasurementService::configPath(kAppID), Answer(304));
    startWithFreshConfiguration({{"measurement.upload.blacklist_internal", "1"},
                                 {"measurement.upload.interval", "3600"}});
    clock_->advance(c.age);
    onWorker([&] {
      uploader()->setNetworkRequestPending(c.requestOut);
      return true;
    });
    monitor_->clear();
    foundation::NotificationCenter::defaultCenter().post(uikit::UIApplicationDidBecomeActiveNotification, nullptr);
    dispatch::runUntilIdle();
    EXPECT_EQ(service->requests().size(), c.fetches);
    EXPECT_EQ(linesWithCode(kZIVConfigurationFetchPending), c.pendingLines);
    if (!c.requestOut) continue;

    // The request came back: the next activation fetches.
    onWorker([&] {
      uploader()->setNetworkRequestPending(false);
      return true;
    });
    foundation::NotificationCenter::defaultCenter().post(uikit::UIApplicationDidBecomeActiveNotification, nullptr);
    dispatch::runUntilIdle();
    EXPECT_EQ(service->requests().size(), 1u);
  }
}

// A success time the database does not take suspends uploads for an hour of monotonic time: the
// answer's line (kZIVFailedUpdateConfigLast keeping, kZIVFailedSetLastSet installing), no timer
// until the hour is over; a body still installs.
TEST_F(Uploading, AFailedSuccessTimeWriteSuspendsUploadsForAnHour) {
  const std::string body = wire::encode(wire::configMessage(kAppID, {{"measurement.upload.max_bundles", "7"}}));
  const struct {
    const char* name;
    Answer answer;
    int64_t code;
    bool installed;
  } cases[] = {
      {"304", Answer(304), kZIVFailedUpdateConfigLast.code, false},
      {"404", Answer(404), kZIVFailedUpdateConfigLast.code, false},
      {"200", Answer(200, {}, body), kZIVFailedSetLastSet.code, true},
      {"204", Answer(204), kZIVFailedSetLastSet.code, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startCaseWithService();
    startWithFreshConfiguration();
    logNumbered(1, 1);
    // The success time alone is refused, as a full disk would; the install's write passes.
    execute(
        "CREATE TEMP TRIGGER refuse_success_time BEFORE UPDATE OF remote_config_timestamp ON app_metadata "
        "WHEN NEW.remote_config_data IS OLD.remote_config_data BEGIN SELECT RAISE(ABORT, 'disk full'); END"_sql);
    service->script("GET", MeasurementService::configPath(kAppID), {c.answer});
    monitor_->clear();
    const double since = elapsed();
    fetchConfiguration();
    EXPECT_EQ(linesWithCode(c.code), 1u);
    EXPECT_EQ(linesWithCode(c.code == kZIVFailedUpdateConfigLast.code ? kZIVFailedSetLastSet.code : kZIVFailedUpdateConfigLast.code), 0u);
    EXPECT_EQ(uploader()->suspendedUploadTimestamp(), std::optional<double>(since));
    EXPECT_GE(linesWithCode(kZIVUploadSuspendedUpdateScheduling), 1u);
    EXPECT_FALSE(engine->alarm()->hasActiveTimer());
    EXPECT_EQ(engine->remoteConfigInstance()->uploadMaxBundlesLimit(), c.installed ? 7 : 100);

    execute("DROP TRIGGER refuse_success_time"_sql);
    expectTheSuspensionToLastAnHour();
  }
}

// The configuration switches in memory only with its commit: a refused commit leaves the
// one before answering (and stored), and the next answer installs.
TEST_F(Uploading, ARefusedInstallCommitKeepsTheConfigurationBefore) {
  useService();
  startWithFreshConfiguration({{"measurement.upload.max_bundles", "5"}});
  std::atomic<bool> refuseNextCommit{false};
  pointHook = [&](const char* point) {
    if (std::string_view(point) != upload_point::kConfigurationInstall) return;
    refuseNextCommit = true;
    sqlite3_commit_hook(
        engine->database()->store().sqliteHandle(),
        [](void* armed) { return static_cast<std::atomic<bool>*>(armed)->exchange(false) ? 1 : 0; },
        &refuseNextCommit);
  };
  const std::string body = wire::encode(wire::configMessage(kAppID, {{"measurement.upload.max_bundles", "7"}}));
  service->setDefault("GET", MeasurementService::configPath(kAppID), Answer(200, {{"Last-Modified", "new"}}, body));
  fetchConfiguration();
  pointHook = nullptr;
  onWorker([&] {
    sqlite3_commit_hook(engine->database()->store().sqliteHandle(), nullptr, nullptr);
    return true;
  });
  EXPECT_FALSE(refuseNextCommit) << "the install never reached its commit";
  EXPECT_EQ(engine->remoteConfigInstance()->uploadMaxBundlesLimit(), 5);
  // The disk holds the one before too.
  auto stored = onWorker([&] { return engine->remoteConfigInstance()->measurementConfigFromDatabase(); });
  ASSERT_TRUE(stored);
  auto settings = NanoGetArray<ZIVPBSetting>(stored.get(), config_slot::kSettings).value_or(std::vector<ArrayItem>{});
  ASSERT_EQ(settings.size(), 1u);
  const auto& setting = std::get<std::unique_ptr<NanoMessageBase>>(settings[0]);
  EXPECT_EQ(NanoGetString(setting.get(), setting_slot::kValue), "5");
  EXPECT_NE(engine->persistedConfig()->configServerLastModifiedString(), "new");

  fetchConfiguration();
  EXPECT_EQ(engine->remoteConfigInstance()->uploadMaxBundlesLimit(), 7);
  EXPECT_EQ(engine->persistedConfig()->configServerLastModifiedString(), "new");
}

}  // namespace
}  // namespace analytics::testing
