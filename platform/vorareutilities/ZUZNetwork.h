#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/base/Error.h"
#include "platform/foundation/PropertyList.h"

namespace vorare {

// HTTP statuses the callers act on. 429 is what the service answers when it sheds load.
constexpr int kZUZNetworkHTTPStatusOK = 200;
constexpr int kZUZNetworkHTTPStatusNoContent = 204;
constexpr int kZUZNetworkHTTPStatusCodeNotModified = 304;
constexpr int kZUZNetworkHTTPStatusCodeNotFound = 404;
constexpr int kZUZNetworkHTTPStatusCodeCannotAcceptTraffic = 429;
constexpr int kZUZNetworkHTTPStatusCodeUnavailable = 503;

// The error domain of failed requests and its codes.
constexpr const char* kZUZNetworkErrorDomain = "com.vorare.ZUZNetwork";
enum ZUZNetworkErrorCode : int64_t {
  kZUZNetworkErrorInvalidRequest = 1,    // not a URL this client may fetch; nothing sent
  kZUZNetworkErrorTransferFailed = 2,    // connection refused, reset, DNS, ...
  kZUZNetworkErrorTimedOut = 3,          // the whole transfer took longer than the timeout
  kZUZNetworkErrorResponseTooLarge = 4,  // the answer (declared or received) passed the cap
  kZUZNetworkErrorTLS = 5,               // the peer's certificate or name did not check out
};

// Header fields by name; look-ups ignore case ("last-modified" finds "Last-Modified").
struct ZUZCaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using ZUZHeaderFields = std::map<std::string, std::string, ZUZCaseInsensitiveLess>;

// The status line and header fields of an answer. Repeated fields are joined with ", ".
struct ZUZHTTPURLResponse {
  int statusCode = 0;
  ZUZHeaderFields allHeaderFields;
};

// Receives the client's log lines. Levels are the logging library's (3 error, 4 warning,
// 5 notice, 6 info, 7 debug); codes are 43000-43099. Lines name the method, host, path,
// status and sizes only: never query strings (they carry identifiers), headers or bodies.
class ZUZNetworkLoggerDelegate {
 public:
  virtual ~ZUZNetworkLoggerDelegate() = default;
  // The first two forms wrap their context into a list and call the third.
  virtual void ZUZNetwork_logWithLevel(int level, int messageCode, const std::string& message) {
    ZUZNetwork_logWithLevel(level, messageCode, message, std::vector<foundation::PlistValue>{});
  }
  virtual void ZUZNetwork_logWithLevel(int level, int messageCode, const std::string& message,
                                       const foundation::PlistValue& context) {
    ZUZNetwork_logWithLevel(level, messageCode, message, std::vector<foundation::PlistValue>{context});
  }
  virtual void ZUZNetwork_logWithLevel(int level, int messageCode, const std::string& message,
                                       const std::vector<foundation::PlistValue>& contexts) = 0;
};

// What a request keeps of its answer's body.
enum class ZUZAnswerBody {
  kKept,     // the whole body, up to the client's cap; a larger answer is an error
  kIgnored,  // none: no cap applies, and the transfer ends when the final head (not a 1xx
             // one) is complete
};

class ZUZNetworkReachabilityDelegate {
 public:
  virtual ~ZUZNetworkReachabilityDelegate() = default;
  virtual void reachabilityDidChange() = 0;
};

// The HTTP client of the vendor libraries, over libcurl. It only speaks HTTPS with the
// peer's certificate chain and host name verified against the system's trust store; it
// never follows redirects (a 3xx reaches the caller as its status); it caps every answer
// body it keeps at kMaximumResponseBytes (or less, when asked), and reports a larger one
// as kZUZNetworkErrorResponseTooLarge without a response. A POST that does not need the
// body (ZUZAnswerBody::kIgnored) gets the status and header fields of the final head as
// soon as that head is complete, whatever follows it (a body of any size, a stall, a
// close); interim 1xx heads before it are passed over. Transfers run off the caller's
// thread.
//
// Every request's completion runs exactly once, on the queue given with the request (a
// global queue when none is given): with the response and body, or with an error and no
// response. A request that cannot start (not a URL this client may fetch) still gets its
// completion, with kZUZNetworkErrorInvalidRequest, and the returned session ID is empty.
//
// Handled through std::shared_ptr; all members are thread-safe. A transfer keeps the
// client alive until its completion has been queued.
class ZUZNetwork : public std::enable_shared_from_this<ZUZNetwork> {
 public:
  static constexpr size_t kMaximumResponseBytes = 10 * 1024 * 1024;
  static constexpr double kDefaultTimeoutInterval = 60;

  // Options for tests against a loopback server only; never fed from settings or data
  // received from a server.
  struct TestOptions {
    // PEM file of the certificate authorities to trust instead of the system's.
    std::string caFile;
    // Allows plain http:// to 127.0.0.1 and [::1] (nothing else).
    bool allowLoopbackHTTP = false;
  };

  using CompletionHandler = std::function<void(std::optional<ZUZHTTPURLResponse> response,
                                               std::vector<uint8_t> body,
                                               std::optional<foundation::Error> error)>;

  // A client for the service on `host` (the reachability host: a name, kept for logs);
  // nullptr when `host` is empty.
  static std::shared_ptr<ZUZNetwork> initWithReachabilityHost(std::string host);

  ZUZNetwork(const ZUZNetwork&) = delete;
  ZUZNetwork& operator=(const ZUZNetwork&) = delete;

  const std::string& reachabilityHost() const { return host_; }

  void setLoggerDelegate(std::weak_ptr<ZUZNetworkLoggerDelegate> delegate);
  // With debug mode on, every request and answer is logged at level 7.
  void setIsDebugModeEnabled(bool enabled) { debugMode_.store(enabled); }
  bool isDebugModeEnabled() const { return debugMode_.load(); }

  // Whether the device is online. This platform has no reachability service: YES unless
  // a test said otherwise with setNetworkConnectedForTesting.
  bool isNetworkConnected() const { return connected_.load(); }
  void setReachabilityDelegate(std::weak_ptr<ZUZNetworkReachabilityDelegate> delegate);
  // Changes the answer of isNetworkConnected; a change calls the reachability delegate's
  // reachabilityDidChange on the calling thread.
  void setNetworkConnectedForTesting(bool connected);

  // True while a POST is in flight; false again by the time its completion runs.
  bool hasUploadInProgress() const { return uploadsInFlight_.load() > 0; }

  // Limit, in seconds, for the whole of each later transfer; values <= 0 or NaN restore
  // the default.
  void setTimeoutInterval(double seconds);
  double timeoutInterval() const;
  // Cap on later answers' bodies; 0 or values above kMaximumResponseBytes mean the cap.
  void setMaximumResponseBytes(size_t bytes);

  void setTestOptions(TestOptions options);

  // POSTs `payload` to `url`. Answers the session ID, empty when nothing started. The
  // background flag is accepted and ignored: there are no background sessions here.
  std::string postURL(const std::string& url, std::vector<uint8_t> payload,
                      std::shared_ptr<dispatch::Queue> queue, bool usingBackgroundSession,
                      CompletionHandler completionHandler);
  // The same, keeping of the answer's body what `answerBody` says (with kIgnored the
  // completion's body is empty).
  std::string postURL(const std::string& url, std::vector<uint8_t> payload,
                      std::shared_ptr<dispatch::Queue> queue, bool usingBackgroundSession,
                      ZUZAnswerBody answerBody, CompletionHandler completionHandler);
  // GETs `url` with the given request header fields (fields whose name or value holds a
  // line break are left out).
  std::string getURL(const std::string& url, const std::map<std::string, std::string>& headers,
                     std::shared_ptr<dispatch::Queue> queue, bool usingBackgroundSession,
                     CompletionHandler completionHandler);

  // Background-session events would be handed over here; there are no background
  // sessions on this platform, so the completion is called at once.
  static void handleEventsForBackgroundURLSessionID(const std::string& identifier,
                                                    const std::function<void()>& completionHandler);

 private:
  struct Request;
  explicit ZUZNetwork(std::string host) : host_(std::move(host)) {}

  std::string start(Request request, std::shared_ptr<dispatch::Queue> queue,
                    CompletionHandler completion);
  // A POST's place in the count of uploads in flight, given back once: when its transfer
  // ends, or when it goes without having run.
  class InFlightPlace {
   public:
    explicit InFlightPlace(std::shared_ptr<ZUZNetwork> network);
    ~InFlightPlace();
    InFlightPlace(const InFlightPlace&) = delete;
    InFlightPlace& operator=(const InFlightPlace&) = delete;
    void giveBack();

   private:
    std::shared_ptr<ZUZNetwork> network_;
    std::atomic<bool> givenBack_{false};
  };
  // Runs the transfer and queues `completion` exactly once; a POST (`upload`, its place)
  // stops counting as in flight just before.
  void perform(const Request& request, const std::shared_ptr<dispatch::Queue>& queue,
               const CompletionHandler& completion, InFlightPlace* upload);
  void log(int level, int code, const std::string& message);

  const std::string host_;
  std::atomic<bool> debugMode_{false};
  std::atomic<bool> connected_{true};
  std::atomic<int> uploadsInFlight_{0};

  mutable std::mutex mutex_;  // guards the fields below
  std::weak_ptr<ZUZNetworkLoggerDelegate> logger_;
  std::weak_ptr<ZUZNetworkReachabilityDelegate> reachability_;
  double timeoutInterval_ = kDefaultTimeoutInterval;
  size_t maximumResponseBytes_ = kMaximumResponseBytes;
  TestOptions testOptions_;
};

}  // namespace vorare
