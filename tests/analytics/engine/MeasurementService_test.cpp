// The loopback measurement service and the independent wire reader the upload tests judge
// by: what the service records and answers, and what the reader accepts.

#include "tests/analytics/engine/MeasurementService.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "analytics/proto/FieldAccessors.h"
#include "analytics/proto/MessageSlots.h"
#include "analytics/proto/UploadMessages.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {
namespace {

using testing::Answer;
using testing::Gate;
using testing::MeasurementService;
namespace wire = testing::wire;

// What one request's completion received.
struct Outcome {
  // The handler and every reader take this lock, so the fields can be written by whichever thread
  // runs the completion while the test thread reads them.
  std::mutex mutex;
  std::condition_variable cv;
  // wait() returns on the first completion, so a second completion shows only in this count.
  int calls = 0;
  // status() reports 0 when this is empty, which is what the gate test expects for a cut
  // connection.
  std::optional<vorare::ZUZHTTPURLResponse> response;
  std::string body;
  std::optional<foundation::Error> error;

  // Captures the raw this pointer, so the Outcome must outlive the request; post() and get()
  // return it in a unique_ptr that the test keeps.
  vorare::ZUZNetwork::CompletionHandler handler() {
    return [this](std::optional<vorare::ZUZHTTPURLResponse> r, std::vector<uint8_t> b,
                  std::optional<foundation::Error> e) {
      std::lock_guard lock(mutex);
      ++calls;
      response = std::move(r);
      // Copies the byte vector into a string so tests can compare bodies with string literals.
      body.assign(b.begin(), b.end());
      error = std::move(e);
      cv.notify_all();
    };
  }
  // Returns false if no completion came within 60 seconds; callers wrap it in ASSERT_TRUE so that
  // a hung request fails the test instead of blocking it.
  bool wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return calls > 0; });
  }
  int status() {
    std::lock_guard lock(mutex);
    return response ? response->statusCode : 0;
  }
  // Does not block, so a test can check that nothing has come back while a gate is still closed.
  bool answered() {
    std::lock_guard lock(mutex);
    return calls > 0;
  }
};

class MeasurementServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = vorare::ZUZNetwork::initWithReachabilityHost("127.0.0.1");
    // Points the client at the service's own authority file, so it trusts the certificate made at
    // run time.
    client_->setTestOptions({service_.caFile(), false});
  }
  // Lets the run loop finish its queued work before the fixture's members are destroyed.
  void TearDown() override { dispatch::runUntilIdle(); }

  // The default path is the built-in upload route, which answers 204 to a batch that decodes.
  std::unique_ptr<Outcome> post(const std::string& body, const std::string& path = "/a") {
    auto outcome = std::make_unique<Outcome>();
    client_->postURL(service_.baseURL() + path, std::vector<uint8_t>(body.begin(), body.end()), nullptr, false,
                     outcome->handler());
    return outcome;
  }
  std::unique_ptr<Outcome> get(const std::string& pathAndQuery, const std::map<std::string, std::string>& headers = {}) {
    auto outcome = std::make_unique<Outcome>();
    client_->getURL(service_.baseURL() + pathAndQuery, headers, nullptr, false, outcome->handler());
    return outcome;
  }

  // Declared before client_, so it is built first (SetUp reads its authority file and port) and
  // destroyed after the client.
  MeasurementService service_;
  std::shared_ptr<vorare::ZUZNetwork> client_;
};

// A batch of two bundles made by the library's own message layer, events numbered by "n".
std::string libraryBatch(const std::vector<std::vector<int64_t>>& numbers) {
  // Each inner vector becomes one bundle with app ID "app", and each number becomes one event
  // carrying a single int64 parameter "n", the parameter the service counts acceptances by; for
  // example, {{1, 2}, {3}} gives two bundles holding three events.
  auto batch = ZIVPBMeasurementBatch::create();
  std::vector<ArrayItem> bundles;
  for (const auto& run : numbers) {
    auto bundle = ZIVPBMeasurementBundle::create();
    NanoSetString(bundle.get(), bundle_slot::kAppID, "app");
    NanoSetInt64(bundle.get(), bundle_slot::kEndTime, 1000);
    std::vector<ArrayItem> events;
    for (int64_t n : run) {
      auto param = ZIVPBEventParam::create();
      NanoSetString(param.get(), event_param_slot::kName, "n");
      NanoSetInt64(param.get(), event_param_slot::kIntValue, n);
      auto event = ZIVPBEvent::create();
      NanoSetString(event.get(), event_slot::kName, "numbered");
      std::vector<ArrayItem> params;
      params.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(param)));
      NanoSetArray(event.get(), event_slot::kParams, params);
      events.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(event)));
    }
    NanoSetArray(bundle.get(), bundle_slot::kEvents, events);
    bundles.emplace_back(std::unique_ptr<NanoMessageBase>(std::move(bundle)));
  }
  NanoSetArray(batch.get(), batch_slot::kBundles, bundles);
  // Serialised by the library's own message layer, so the service's independent reader checks the
  // real encoding.
  auto bytes = batch->protoBuffer();
  return std::string(bytes->begin(), bytes->end());
}

TEST_F(MeasurementServiceTest, UploadsAreRecordedDecodedAndCountedWhenAccepted) {
  auto outcome = post(libraryBatch({{1, 2}, {3}}));
  ASSERT_TRUE(outcome->wait());
  EXPECT_EQ(outcome->status(), 204);
  // The client can see the answer before the service finishes the request, because finish() runs
  // after the answer's last write; waiting here keeps the acceptance checks below from racing.
  ASSERT_TRUE(service_.waitForFinishedRequests(1));
  auto uploads = service_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_TRUE(uploads[0].batch) << uploads[0].decodeError;
  EXPECT_EQ(uploads[0].batch->messages(1).size(), 2u);
  EXPECT_EQ(uploads[0].batch->messages(1)[0]->string(14), "app");
  EXPECT_TRUE(uploads[0].completed);
  EXPECT_EQ(uploads[0].header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(service_.acceptances(), (std::map<int64_t, int>{{1, 1}, {2, 1}, {3, 1}}));
  // One accepted batch lists its events across all its bundles in order, so {{1, 2}, {3}} gives
  // the single entry {1, 2, 3}.
  EXPECT_EQ(service_.acceptedBatches(), (std::vector<std::vector<int64_t>>{{1, 2, 3}}));

  // Only a success accepts.
  service_.script("POST", "/a", {Answer{503}});
  // The scripted 503 is used up by this post alone.
  auto refused = post(libraryBatch({{4}}));
  ASSERT_TRUE(refused->wait());
  EXPECT_EQ(refused->status(), 503);
  ASSERT_TRUE(service_.waitForFinishedRequests(2));
  // The service finished this request but answered 503, so finish() counts none of its events.
  EXPECT_EQ(service_.acceptances().count(4), 0u);
}

TEST_F(MeasurementServiceTest, ARouteAnswersItsScriptInOrderThenItsDefault) {
  const std::string config = MeasurementService::configPath("1:1:ios:a");
  // The two scripted answers are used in order; no default is set for this GET route, so the third
  // fetch gets 404.
  service_.script("GET", config, {Answer{304, {{"Last-Modified", "Tue, 01 Jan 2026 00:00:00 GMT"}}},
                                  Answer{200, {}, "body"}});
  service_.setDefault("POST", "/sdk-exp", Answer{200, {}, "gzip"});
  struct Row {
    std::string pathAndQuery;
    int status;
    std::string body;
  };
  // Routes match the exact path without the query, so the first row still reaches the config
  // route, and its query is recorded as parameters.
  const Row rows[] = {{config + "?platform=ios&app_instance_id=X", 304, ""},
                      {config, 200, "body"},
                      {config, 404, ""},
                      {"/elsewhere", 404, ""}};
  for (const auto& row : rows) {
    auto outcome = get(row.pathAndQuery, {{"If-Modified-Since", "then"}});
    ASSERT_TRUE(outcome->wait());
    EXPECT_EQ(outcome->status(), row.status) << row.pathAndQuery;
    EXPECT_EQ(outcome->body, row.body) << row.pathAndQuery;
  }
  auto experiments = post("request", "/sdk-exp");
  ASSERT_TRUE(experiments->wait());
  EXPECT_EQ(experiments->body, "gzip");

  // Every request is recorded whatever the answer, so the 404 fetch counts here; "/elsewhere" is
  // kept under its own path.
  auto fetches = service_.requestsTo("GET", config);
  ASSERT_EQ(fetches.size(), 3u);
  EXPECT_EQ(fetches[0].parameter("platform"), "ios");
  EXPECT_EQ(fetches[0].parameter("app_instance_id"), "X");
  // Looked up in lower case, which still finds the header because recorded header names are
  // compared without regard to case.
  EXPECT_EQ(fetches[0].header("if-modified-since"), "then");
  EXPECT_EQ(service_.requestsTo("POST", "/sdk-exp").at(0).body, "request");
}

TEST_F(MeasurementServiceTest, AnUploadThatIsNotAPlainBatchIsRefused) {
  // A raw client is used so the test can send a Content-Encoding header and arbitrary bytes, which
  // the library's client does not offer.
  httplib::SSLClient raw("127.0.0.1", service_.port());
  raw.set_ca_cert_path(service_.caFile().c_str());
  raw.enable_server_certificate_verification(true);
  const std::string batch = libraryBatch({{1}});
  // The body itself is a valid, unencoded batch, so the 415 comes from the header alone.
  auto encoded = raw.Post("/a", {{"Content-Encoding", "gzip"}}, batch, "application/octet-stream");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->status, 415);
  // These bytes do not decode as a batch, so the service answers 400 and records why.
  auto garbage = raw.Post("/a", std::string("\x0a\x05\x72\x02", 4), "application/octet-stream");
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->status, 400);
  ASSERT_TRUE(service_.waitForFinishedRequests(2));
  // The second upload is the garbage one; neither upload is accepted, because 415 and 400 are not
  // successes.
  EXPECT_FALSE(service_.uploads()[1].decodeError.empty());
  EXPECT_TRUE(service_.acceptances().empty());
}

TEST_F(MeasurementServiceTest, GatesHoldStallAndCutAnswers) {
  enum class Kind { Hold, StallReadingBody, StallMidAnswer };
  struct Row {
    Kind kind;
    bool answered;  // the client gets the scripted status (otherwise a cut connection)
  };
  const Row rows[] = {{Kind::Hold, true}, {Kind::StallReadingBody, false}, {Kind::StallMidAnswer, false}};
  // Counts the requests finished so far and doubles as each row's event number, so the three rows
  // send events 0, 1 and 2.
  size_t finished = 0;
  for (const auto& row : rows) {
    auto gate = std::make_shared<Gate>();
    Answer answer{200, {}, "0123456789"};
    if (row.kind == Kind::Hold) answer.holdBeforeAnswer = gate;
    if (row.kind == Kind::StallReadingBody) answer.stallReadingBody = gate;
    if (row.kind == Kind::StallMidAnswer) answer.stallMidAnswer = gate;
    service_.script("POST", "/a", {answer});
    auto outcome = post(libraryBatch({{static_cast<int64_t>(finished)}}));
    // Once a server thread has reached the gate, the answer cannot have been sent yet, which the
    // next line checks.
    ASSERT_TRUE(gate->waitUntilReached());
    EXPECT_FALSE(outcome->answered());
    // Opening the gate lets a held answer go out in full, while both stall kinds end with the
    // connection cut.
    gate->open();
    ASSERT_TRUE(outcome->wait());
    ASSERT_TRUE(service_.waitForFinishedRequests(++finished));
    // For a cut connection the client has no status and gets an error, and the service records the
    // request as not completed.
    EXPECT_EQ(outcome->status(), row.answered ? 200 : 0);
    EXPECT_EQ(outcome->error.has_value(), !row.answered);
    EXPECT_EQ(service_.uploads().back().completed, row.answered);
  }
  // Only the held row got a whole 200 answer, so only event 0 was accepted.
  EXPECT_EQ(service_.acceptances(), (std::map<int64_t, int>{{0, 1}}));
}

// What the service recorded is whole once every connection it accepted has ended: the
// count starts at the accept (a connection that sent nothing yet is open), and a request
// whose body is still being read keeps its connection open until it is recorded.
TEST_F(MeasurementServiceTest, ConnectionsCountFromTheAcceptUntilTheirRequestsAreRecorded) {
  // A bare TCP connection that never starts TLS shows that the service counts a connection from
  // the accept, before any request exists.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(service_.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Counted once accepted, however long this thread takes to look (the server gives up on
  // a silent client after a few seconds: its connection may have ended by then).
  EXPECT_TRUE(service_.waitForAcceptedConnections(1));
  ::close(silent);
  // Ends once the server notices the closed socket; no request was ever formed, so nothing is
  // recorded.
  ASSERT_TRUE(service_.waitUntilConnectionsEnded());
  EXPECT_TRUE(service_.requests().empty());

  auto reading = std::make_shared<Gate>();
  Answer held{204};
  // Waiting inside readingBody keeps the server thread reading the body; because readingBody is
  // set, the body itself is not kept.
  held.readingBody = [reading](size_t) { reading->wait(); };
  service_.script("POST", "/a", {held});
  // The client runs on its own thread because Post blocks until the answer, and the answer waits
  // on a gate that this thread opens.
  std::thread client([this] {
    httplib::SSLClient raw("127.0.0.1", service_.port());
    raw.set_ca_cert_path(service_.caFile().c_str());
    raw.enable_server_certificate_verification(true);
    // Longer than the 60-second bounds the main thread waits under, so the client does not give up
    // first.
    raw.set_read_timeout(std::chrono::seconds(120));
    auto answer = raw.Post("/a", libraryBatch({{1}}), "application/octet-stream");
    EXPECT_TRUE(answer && answer->status == 204);
  });
  EXPECT_TRUE(reading->waitUntilReached());
  // The request is recorded only after its whole body is read, yet its connection already counts
  // as open.
  EXPECT_TRUE(service_.requests().empty()) << "recorded while its body is being read";
  EXPECT_EQ(service_.openConnections(), 1u);
  reading->open();
  EXPECT_TRUE(service_.waitUntilConnectionsEnded());
  EXPECT_EQ(service_.requests().size(), 1u);
  // Joined after the checks; the EXPECT inside the thread reports to this same test.
  client.join();
}

TEST_F(MeasurementServiceTest, AClosedPortRefusesConnectionsUntilReopened) {
  // Stops the server, so the next connection is refused.
  service_.closePort();
  auto refused = post(libraryBatch({{1}}));
  ASSERT_TRUE(refused->wait());
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->code, vorare::kZUZNetworkErrorTransferFailed);
  // Restarts on the same port, so baseURL() is unchanged and the client reaches the service again.
  service_.reopenPort();
  auto accepted = post(libraryBatch({{1}}));
  ASSERT_TRUE(accepted->wait());
  EXPECT_EQ(accepted->status(), 204);
}

// --- The wire reader -----------------------------------------------------------------------

std::string bytes(std::initializer_list<uint8_t> list) { return std::string(list.begin(), list.end()); }

TEST(WireFormatTest, RefusesWhatTheTablesDoNotListOrDoNotFit) {
  struct Row {
    const char* what;
    std::string bytes;
    bool decodes;
  };
  const Row rows[] = {
      {"app ID (14) as a string", bytes({0x72, 0x01, 'a'}), true},
      {"tag 36 is not listed", bytes({0xa2, 0x02, 0x01, 'a'}), false},
      {"app ID (14) as a varint", bytes({0x70, 0x01}), false},
      {"index (23) as a string", bytes({0xba, 0x01, 0x01, 'a'}), false},
      {"a single field packed", bytes({0xba, 0x01, 0x01, 0x01}), false},
      {"length beyond the end", bytes({0x72, 0x05, 'a'}), false},
      {"experiment IDs (45) packed", bytes({0xea, 0x02, 0x03, 0x07, 0xac, 0x02}), true},
      {"an event with an unlisted tag", bytes({0x12, 0x02, 0x30, 0x01}), false},
  };
  for (const auto& row : rows) {
    std::string error;
    // The reader's error is printed with the row's label when a row fails.
    EXPECT_EQ(wire::decode("MeasurementBundle", row.bytes, &error).has_value(), row.decodes) << row.what << error;
  }
  auto packed = wire::decode("MeasurementBundle", bytes({0xea, 0x02, 0x03, 0x07, 0xac, 0x02}));
  auto unpacked = wire::decode("MeasurementBundle", bytes({0xe8, 0x02, 0x07, 0xe8, 0x02, 0xac, 0x02}));
  ASSERT_TRUE(packed && unpacked);
  EXPECT_EQ(packed->varints(45), (std::vector<uint64_t>{7, 300}));
  // Packed and unpacked repeats of tag 45 must read back the same values.
  EXPECT_EQ(unpacked->varints(45), packed->varints(45));
}

// The library's bundle read by the independent reader: the slot-to-tag map as the service
// sees it.
TEST(WireFormatTest, ReadsTheLibrarysBundleAtItsTags) {
  // Each library slot is set and then read back by tag with the independent reader, which checks
  // the mapping from slot to tag.
  auto bundle = ZIVPBMeasurementBundle::create();
  NanoSetInt64(bundle.get(), bundle_slot::kPreviousStartTime, 11);
  NanoSetString(bundle.get(), bundle_slot::kVendorID, "vendor");
  NanoSetString(bundle.get(), bundle_slot::kAppInstanceID, "instance");
  NanoSetInt32(bundle.get(), bundle_slot::kBundleIndex, 2);
  NanoSetInt32(bundle.get(), bundle_slot::kTimeZoneOffset, -300);
  NanoSetInt32(bundle.get(), bundle_slot::kRetryCount, 3);
  NanoSetInt64(bundle.get(), bundle_slot::kChecksum, -5);
  std::vector<ArrayItem> experiments;
  experiments.emplace_back(uint32_t{7});
  experiments.emplace_back(uint32_t{300});
  NanoSetArray(bundle.get(), bundle_slot::kExperimentIDs, experiments);
  auto encoded = bundle->protoBuffer();
  std::string error;
  auto read = wire::decode("MeasurementBundle", std::string(encoded->begin(), encoded->end()), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->integer(26), 11);
  EXPECT_EQ(read->string(27), "vendor");
  EXPECT_EQ(read->string(21), "instance");
  EXPECT_EQ(read->integer(23), 2);
  // The negative offset comes back as a wider integer and is cast to int32 before the comparison.
  EXPECT_EQ(static_cast<int32_t>(*read->integer(12)), -300);
  EXPECT_EQ(read->integer(39), 3);
  EXPECT_EQ(read->integer(47), -5);
  EXPECT_EQ(read->varints(45), (std::vector<uint64_t>{7, 300}));
  EXPECT_EQ(read->count(45), 2u);

  // And the other way: a configuration written by the writer reads back.
  auto config = wire::decode("MeasurementConfig", wire::encode(wire::configMessage("app", {{"k", "v"}})));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->string(2), "app");
  EXPECT_EQ(config->messages(4).at(0)->string(2), "v");
}

}  // namespace
}  // namespace analytics
