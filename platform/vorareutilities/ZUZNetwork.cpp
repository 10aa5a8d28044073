/*
 * Sends GET and POST requests through libcurl and reports each answer to a completion handler on a
 * dispatch queue. start checks the URL (https, or plain http to a loopback address when a test
 * option allows it) and snapshots the timeout, size cap and test options under mutex_. It then
 * queues perform on a utility global queue, where the blocking transfer runs. perform sets up a
 * libcurl easy handle whose callbacks fill a Transfer with the final head's fields and a body kept
 * within the cap, or end the transfer once the final head is in when the body is unwanted. A POST
 * holds one count in uploadsInFlight_ through an InFlightPlace until just before its completion is
 * queued. Log lines go to a weakly held delegate.
 */
#include "platform/vorareutilities/ZUZNetwork.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>
#include <string_view>
#include <utility>

namespace vorare {

namespace {

// Same numbering as the logger's levels, lower is more severe; passed with each line to the logger
// delegate.
constexpr int kLevelError = 3;
constexpr int kLevelWarning = 4;
constexpr int kLevelInfo = 6;
constexpr int kLevelDebug = 7;

// One code per kind of event, handed to the logger delegate beside the level.
constexpr int kCodeRefused = 43000;
constexpr int kCodeSent = 43001;
constexpr int kCodeAnswered = 43002;
constexpr int kCodeFailed = 43003;
constexpr int kCodeTooLarge = 43004;
constexpr int kCodeNoTransfer = 43005;
constexpr int kCodeReachability = 43006;

// Runs curl_global_init once per process; initWithReachabilityHost calls it before any instance
// exists.
void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// fetch_add returns the previous value, so the first session ID ends in 1.
std::atomic<uint64_t> gSessionCounter{0};

foundation::Error makeError(int64_t code, std::string description) {
  return foundation::Error{kZUZNetworkErrorDomain, code, std::move(description), {}};
}

// Used to drop header names and values that would split into a second header line.
bool hasLineBreak(std::string_view text) {
  return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

// Casts to unsigned char before tolower, since a negative char value is outside what tolower
// accepts.
std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The parts of a URL the client decides on and logs. Nothing when it does not parse.
struct URLParts {
  std::string scheme;
  std::string host;  // IPv6 literals keep their brackets
  std::string path;  // without the query
};

// Each part stays null unless its get filled it, and all three are freed either way. Scheme and
// host are lowercased so the comparisons in start ignore case; the path keeps its case.
std::optional<URLParts> parseURL(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<URLParts> parts;
  // Only absolute URLs with a scheme; no guessing of a missing one.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* path = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      parts = URLParts{lowercase(scheme), lowercase(host), path};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(path);
  }
  curl_url_cleanup(handle);
  return parts;
}

// What a transfer collects, shared with libcurl's callbacks.
struct Transfer {
  // Largest number of body bytes writeBody keeps.
  size_t cap = 0;
  bool keepBody = true;
  bool tooLarge = false;
  int headStatus = 0;         // the status of the head being read (0 before a status line)
  bool endedAtHead = false;   // the final head was in and the body not wanted: the transfer was ended
  std::vector<uint8_t> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// libcurl's body callback. Returning fewer bytes than given makes curl_easy_perform fail with
// CURLE_WRITE_ERROR; perform then tells a deliberate stop from an oversize body by endedAtHead and
// tooLarge.
size_t writeBody(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  size_t bytes = size * count;
  if (!transfer->keepBody) {
    // The transfer ends with the final head (writeHeader); a body byte seen here still
    // means nothing more of the answer is needed.
    if (bytes > 0) transfer->endedAtHead = true;
    return 0;  // makes libcurl stop with a write error (none for an empty call)
  }
  // With cap 1000 and 900 bytes kept, a 200-byte chunk makes 1100 and stops the transfer, so the
  // body never grows past the cap.
  if (transfer->body.size() + bytes > transfer->cap) {
    transfer->tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  transfer->body.insert(transfer->body.end(), data, data + bytes);
  return bytes;
}

std::string trimmed(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// The status of a status line ("HTTP/1.1 200 OK"); 0 when it names none.
int statusOfLine(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  const char* first = line.data() + space + 1;
  const char* last = line.data() + std::min(line.size(), space + 4);
  auto [end, error] = std::from_chars(first, last, status);
  return error == std::errc() && end == last ? status : 0;
}

size_t writeHeader(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  // Each status line starts a new head, so only the final head's fields remain after interim 1xx
  // heads.
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();  // a new status line (after a 1xx head): new fields
    transfer->headStatus = statusOfLine(line);
  } else if (line == "\r\n" || line == "\n") {
    // A head is complete. A 1xx head is interim and the answer's own head follows it; once
    // that final head is in, a request that does not want the body has the whole of its
    // answer, and what the peer does next (a body, a stall, a close) cannot change it.
    if (!transfer->keepBody && transfer->headStatus >= 200) {
      transfer->endedAtHead = true;
      return 0;  // makes libcurl stop with a write error
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer->headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
  }
  return bytes;
}

// Owns the easy handle and the header list for one transfer. The handle may be null when
// curl_easy_init fails, which perform checks.
struct CurlEasy {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlEasy() {
    if (headers) curl_slist_free_all(headers);
    if (handle) curl_easy_cleanup(handle);
  }
};

}  // namespace

// Compares byte by byte after tolower, so "ETag" and "etag" are neither less than the other.
bool ZUZCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// Everything one transfer needs, moved into the worker's block so perform reads no ZUZNetwork
// settings after start.
struct ZUZNetwork::Request {
  std::string method;
  std::string url;
  URLParts parts;
  std::vector<uint8_t> payload;
  std::vector<std::string> headerLines;
  double timeout = kDefaultTimeoutInterval;
  size_t cap = kMaximumResponseBytes;
  bool keepBody = true;
  TestOptions testOptions;

  // Logged form of a request: method, host and path, with the query left out.
  std::string where() const { return method + " " + parts.host + parts.path; }
};

// An empty host gives no instance. The object lives in a shared_ptr because start relies on
// shared_from_this.
std::shared_ptr<ZUZNetwork> ZUZNetwork::initWithReachabilityHost(std::string host) {
  if (host.empty()) return nullptr;
  initializeCurlOnce();
  return std::shared_ptr<ZUZNetwork>(new ZUZNetwork(std::move(host)));
}

void ZUZNetwork::setLoggerDelegate(std::weak_ptr<ZUZNetworkLoggerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  logger_ = std::move(delegate);
}

void ZUZNetwork::setReachabilityDelegate(std::weak_ptr<ZUZNetworkReachabilityDelegate> delegate) {
  std::lock_guard lock(mutex_);
  reachability_ = std::move(delegate);
}

void ZUZNetwork::setNetworkConnectedForTesting(bool connected) {
  // exchange returns the old value; setting the same value logs nothing and calls no delegate.
  if (connected_.exchange(connected) == connected) return;
  log(kLevelInfo, kCodeReachability,
      connected ? "Network became reachable" : "Network became unreachable");
  std::shared_ptr<ZUZNetworkReachabilityDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    // The delegate is locked under mutex_ and called after it is released.
    delegate = reachability_.lock();
  }
  if (delegate) delegate->reachabilityDidChange();
}

void ZUZNetwork::setTimeoutInterval(double seconds) {
  std::lock_guard lock(mutex_);
  // Zero, negative, NaN or infinite values fall back to the default; 2.5 is kept as is.
  timeoutInterval_ = seconds > 0 && std::isfinite(seconds) ? seconds : kDefaultTimeoutInterval;
}

double ZUZNetwork::timeoutInterval() const {
  std::lock_guard lock(mutex_);
  return timeoutInterval_;
}

void ZUZNetwork::setMaximumResponseBytes(size_t bytes) {
  std::lock_guard lock(mutex_);
  // 0 selects the default, and anything above kMaximumResponseBytes is clamped down to it.
  maximumResponseBytes_ = bytes == 0 ? kMaximumResponseBytes : std::min(bytes, kMaximumResponseBytes);
}

void ZUZNetwork::setTestOptions(TestOptions options) {
  std::lock_guard lock(mutex_);
  testOptions_ = std::move(options);
}

std::string ZUZNetwork::postURL(const std::string& url, std::vector<uint8_t> payload,
                                std::shared_ptr<dispatch::Queue> queue, bool usingBackgroundSession,
                                CompletionHandler completionHandler) {
  return postURL(url, std::move(payload), std::move(queue), usingBackgroundSession, ZUZAnswerBody::kKept,
                 std::move(completionHandler));
}

std::string ZUZNetwork::postURL(const std::string& url, std::vector<uint8_t> payload,
                                std::shared_ptr<dispatch::Queue> queue, bool /*usingBackgroundSession*/,
                                ZUZAnswerBody answerBody, CompletionHandler completionHandler) {
  Request request;
  request.method = "POST";
  request.url = url;
  request.payload = std::move(payload);
  request.keepBody = answerBody == ZUZAnswerBody::kKept;
  // An empty "Expect:" line removes libcurl's default Expect header, so the payload goes out
  // without waiting for a 100-continue.
  request.headerLines = {"Content-Type: application/octet-stream", "Expect:"};
  return start(std::move(request), std::move(queue), std::move(completionHandler));
}

std::string ZUZNetwork::getURL(const std::string& url, const std::map<std::string, std::string>& headers,
                               std::shared_ptr<dispatch::Queue> queue, bool /*usingBackgroundSession*/,
                               CompletionHandler completionHandler) {
  Request request;
  request.method = "GET";
  request.url = url;
  for (const auto& [name, value] : headers) {
    // Such headers are skipped without an error; the rest are still sent.
    if (name.empty() || hasLineBreak(name) || hasLineBreak(value) || name.find(':') != std::string::npos) {
      continue;
    }
    request.headerLines.push_back(name + ": " + value);
  }
  return start(std::move(request), std::move(queue), std::move(completionHandler));
}

void ZUZNetwork::handleEventsForBackgroundURLSessionID(const std::string& /*identifier*/,
                                                       const std::function<void()>& completionHandler) {
  // No background session is kept here, so the handler runs at once on the caller's thread.
  if (completionHandler) completionHandler();
}

std::string ZUZNetwork::start(Request request, std::shared_ptr<dispatch::Queue> queue,
                              CompletionHandler completion) {
  // Completions go to the global queue when the caller gives none.
  if (!queue) queue = dispatch::Queue::global();
  {
    std::lock_guard lock(mutex_);
    // Settings are copied now, so later setter calls do not affect this request.
    request.timeout = timeoutInterval_;
    request.cap = maximumResponseBytes_;
    request.testOptions = testOptions_;
  }
  // Even a refused request gets its completion asynchronously on the queue, with an
  // invalid-request error and an empty session ID as the return value.
  auto refuse = [&](const std::string& reason) {
    log(kLevelError, kCodeRefused, request.method + " request refused: " + reason);
    queue->async([completion = std::move(completion), reason] {
      if (completion) completion(std::nullopt, {}, makeError(kZUZNetworkErrorInvalidRequest, reason));
    });
    return std::string();
  };

  auto parts = parseURL(request.url);
  if (!parts || parts->host.empty()) return refuse("not an absolute URL");
  request.parts = *parts;
  // Only these literal addresses count as loopback; a host named "localhost" does not.
  bool loopback = parts->host == "127.0.0.1" || parts->host == "[::1]";
  if (parts->scheme == "http") {
    if (!request.testOptions.allowLoopbackHTTP || !loopback) return refuse("plain HTTP is not allowed");
  } else if (parts->scheme != "https") {
    return refuse("scheme " + parts->scheme + " is not allowed");
  }

  std::string sessionID = "ZUZNetworkSession-" + std::to_string(gSessionCounter.fetch_add(1) + 1);
  // Keeps the instance alive until perform returns, even if the caller drops its pointer.
  auto self = shared_from_this();
  // Given back also when the block goes unrun (a global queue with no thread to be had
  // drops it).
  auto upload = request.method == "POST" ? std::make_shared<InFlightPlace>(self) : nullptr;
  // The upload count went up on the calling thread, so uploadsInFlight_ counts queued POSTs as
  // well as running ones. The block runs the blocking transfer on a utility thread, never on the
  // completion queue.
  dispatch::Queue::global(dispatch::QoS::Utility)
      ->async([self, request = std::move(request), queue, completion = std::move(completion), upload] {
        self->perform(request, queue, completion, upload.get());
      });
  return sessionID;
}

ZUZNetwork::InFlightPlace::InFlightPlace(std::shared_ptr<ZUZNetwork> network) : network_(std::move(network)) {
  network_->uploadsInFlight_.fetch_add(1);
}

ZUZNetwork::InFlightPlace::~InFlightPlace() { giveBack(); }

// Called both from finish and from the destructor; the exchange makes only the first call
// decrement.
void ZUZNetwork::InFlightPlace::giveBack() {
  if (!givenBack_.exchange(true)) network_->uploadsInFlight_.fetch_sub(1);
}

void ZUZNetwork::perform(const Request& request, const std::shared_ptr<dispatch::Queue>& queue,
                         const CompletionHandler& completion, InFlightPlace* upload) {
  // A POST stops counting as in flight before its completion is queued: the completion
  // may start the next upload at once.
  auto finish = [&](std::optional<ZUZHTTPURLResponse> response, std::vector<uint8_t> body,
                    std::optional<foundation::Error> error) {
    // Giving back before queueing lets a completion that starts the next upload see the count
    // already lowered.
    if (upload) upload->giveBack();
    queue->async([completion, response = std::move(response), body = std::move(body),
                  error = std::move(error)]() mutable {
      if (completion) completion(std::move(response), std::move(body), std::move(error));
    });
  };

  CurlEasy easy;
  if (!easy.handle) {
    log(kLevelError, kCodeNoTransfer, "Could not create a transfer for " + request.where());
    finish(std::nullopt, {}, makeError(kZUZNetworkErrorTransferFailed, "Could not create a transfer"));
    return;
  }
  Transfer transfer;
  transfer.cap = request.cap;
  transfer.keepBody = request.keepBody;
  CURL* h = easy.handle;
  bool plain = request.parts.scheme == "http";  // already limited to loopback test use
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only the scheme start checked may be used. With redirects off, a 3xx answer comes back as its
  // status instead of being followed.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // A CA file from the test options replaces the default bundle; peer and host name checks stay
  // on.
  if (!request.testOptions.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, request.testOptions.caFile.c_str());
  }
  // Keeps libcurl from using signals for its timeouts, since transfers run on worker threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Rounded up to milliseconds: 2.5 s gives 2500 and 0.0004 s gives 1.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::ceil(request.timeout * 1000)));
  // A declared length over the cap fails before a byte of the body; an unread body has none.
  if (request.keepBody) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.cap));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, writeHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  // A proxy's answer to CONNECT is no head of the peer's: it must not end the transfer.
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);  // bodies arrive as sent
  for (const auto& line : request.headerLines) {
    // When an append fails, that line is left out and the list built so far is kept.
    curl_slist* grown = curl_slist_append(easy.headers, line.c_str());
    if (grown) easy.headers = grown;
  }
  if (easy.headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The payload is not copied by libcurl here; it lives in request, which outlives
    // curl_easy_perform.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.payload.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.payload.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  if (debugMode_.load()) {
    log(kLevelDebug, kCodeSent,
        request.where() + " sent, " + std::to_string(request.payload.size()) + " bytes");
  }
  // Blocks this worker until the answer is in, the timeout passes or a callback stops the
  // transfer.
  CURLcode result = curl_easy_perform(h);

  // Both ways of detecting an oversize answer: a declared length over the cap, or writeBody
  // counting past it.
  if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && transfer.tooLarge)) {
    std::string text = request.where() + " answer exceeds " + std::to_string(request.cap) + " bytes";
    log(kLevelWarning, kCodeTooLarge, text);
    finish(std::nullopt, {}, makeError(kZUZNetworkErrorResponseTooLarge, "The answer is too large"));
    return;
  }
  // A stop at the final head is a success, since the status and fields are already in.
  if (result == CURLE_WRITE_ERROR && transfer.endedAtHead) result = CURLE_OK;  // ended on purpose
  if (result != CURLE_OK) {
    int64_t code = kZUZNetworkErrorTransferFailed;
    // Timeouts and certificate or TLS handshake failures get their own codes; every other libcurl
    // failure is a transfer failure.
    if (result == CURLE_OPERATION_TIMEDOUT) {
      code = kZUZNetworkErrorTimedOut;
    } else if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR ||
               result == CURLE_SSL_CACERT_BADFILE || result == CURLE_SSL_CERTPROBLEM) {
      code = kZUZNetworkErrorTLS;
    }
    std::string reason = curl_easy_strerror(result);
    log(kLevelWarning, kCodeFailed, request.where() + " failed: " + reason);
    auto error = makeError(code, reason);
    // The libcurl code goes into userInfo as decimal text.
    error.userInfo["curl_code"] = std::to_string(static_cast<int>(result));
    finish(std::nullopt, {}, std::move(error));
    return;
  }

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  ZUZHTTPURLResponse response;
  response.statusCode = static_cast<int>(status);
  // Repeated field names are joined: "a" and then "b" under one name become "a, b".
  for (auto& [name, value] : transfer.headers) {
    auto [it, inserted] = response.allHeaderFields.emplace(name, value);
    if (!inserted) it->second += ", " + value;
  }
  if (debugMode_.load()) {
    log(kLevelDebug, kCodeAnswered,
        request.where() + " answered " + std::to_string(status) + ", " +
            (request.keepBody ? std::to_string(transfer.body.size()) + " bytes" : "body not read"));
  }
  // The body is empty when it was not kept.
  finish(std::move(response), std::move(transfer.body), std::nullopt);
}

// The delegate is copied under mutex_ and called after the lock is released, so a delegate may
// call this object's setters.
void ZUZNetwork::log(int level, int code, const std::string& message) {
  std::shared_ptr<ZUZNetworkLoggerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = logger_.lock();
  }
  if (delegate) delegate->ZUZNetwork_logWithLevel(level, code, message);
}

}  // namespace vorare
