#include "platform/messageui/SMTPTransport.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "platform/base/Clock.h"
#include "platform/foundation/SettingsFile.h"

namespace messageui {

namespace {

// How long making the connection may take (TCP, and TLS for smtps).
constexpr long kConnectSeconds = 15;

// libcurl's global set-up, once, before the first handle (not safe to race).
void initializeCurl() {
  static std::once_flag once;
  // A failed set-up makes every handle fail to start, which submitMail reports.
  std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Upload {
  const std::string* message;
  size_t offset = 0;
};

size_t readMessage(char* buffer, size_t size, size_t count, void* userdata) {
  auto* upload = static_cast<Upload*>(userdata);
  size_t room = size * count;
  size_t left = upload->message->size() - upload->offset;
  size_t n = std::min(room, left);
  std::memcpy(buffer, upload->message->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

// What one submission watches while libcurl runs it, on libcurl's thread: the server's
// last refusal, the user's cancel, and how long the server has been silent.
struct Exchange {
  CURL* curl = nullptr;
  // The server's last refusal (a 4xx or 5xx reply line), if any.
  std::string refusal;
  const std::atomic<bool>* cancelled = nullptr;
  // How long the server may take for any one answer.
  std::chrono::nanoseconds answerTime{0};
  // When something last went either way on the connection (the Clock's monotonic time);
  // nothing before the connection is made.
  std::optional<std::chrono::nanoseconds> lastTraffic;
  // Whether the server took longer than answerTime (the submission was then ended).
  bool timedOut = false;
  // Whether the submission is being ended (time-out or cancel): every later check says so
  // again, so that no step libcurl takes on its way out waits for the server.
  bool aborting = false;
  // The sockets libcurl has open for the submission.
  std::set<curl_socket_t> sockets;
};

std::chrono::nanoseconds monotonicNow() { return foundation::Clock::current()->monotonic(); }

// Keeps the server's last refusal (a 4xx or 5xx reply line) and nothing else: what
// libcurl sends (the login among it) is never looked at, and nothing reaches a log. A
// refusal stays when the goodbye to QUIT follows it. Every byte either way, clear or
// encrypted, restarts the wait for the server's next answer.
int recordReply(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
  auto* exchange = static_cast<Exchange*>(userdata);
  if (type != CURLINFO_TEXT) exchange->lastTraffic = monotonicNow();
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (char& c : line) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  if (line.size() > 300) line.resize(300);
  if (!line.empty() && (line[0] == '4' || line[0] == '5')) exchange->refusal = line;
  return 0;
}

curl_socket_t openSocket(void* userdata, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD) static_cast<Exchange*>(userdata)->sockets.insert(fd);
  return fd;
}

int closeSocket(void* userdata, curl_socket_t fd) {
  static_cast<Exchange*>(userdata)->sockets.erase(fd);
  return ::close(fd);
}

// Ends the submission: every later check answers abort, and the connection is shut down
// (the descriptors stay libcurl's to close), so that what libcurl does on its way out, the
// goodbye (QUIT) among it, fails at once instead of waiting again for a server that
// stopped answering.
int abortExchange(Exchange& exchange) {
  exchange.aborting = true;
  for (const curl_socket_t fd : exchange.sockets) (void)::shutdown(fd, SHUT_RDWR);
  return 1;
}

// Asked by libcurl about once a second and at every step, also while it waits for an answer
// to the message or to its goodbye: a non-zero answer aborts (see abortExchange). Aborts
// when the user cancelled, or when the server, once connected, has been silent for longer
// than its answer time.
int watchExchange(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(userdata);
  if (exchange->aborting) return 1;
  if (exchange->cancelled && exchange->cancelled->load()) return abortExchange(*exchange);
  const auto now = monotonicNow();
  if (!exchange->lastTraffic) {
    curl_off_t connected = 0;
    if (curl_easy_getinfo(exchange->curl, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected > 0) {
      exchange->lastTraffic = now;
    }
    return 0;
  }
  if (now - *exchange->lastTraffic <= exchange->answerTime) return 0;
  exchange->timedOut = true;
  return abortExchange(*exchange);
}

// "host:port", an IPv6 address in brackets.
std::string serverAddress(const MailSettings& settings) {
  std::string host = settings.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(settings.port);
}

std::string urlFor(const MailSettings& settings) {
  return (settings.security == MailSecurity::TLS ? "smtps://" : "smtp://") + serverAddress(settings);
}

// Why no connection to the server was made, in plain words; nothing when one was (the
// failure came later).
std::optional<std::string> unreachableReason(CURL* curl, CURLcode rc, bool connected) {
  if (connected) return std::nullopt;
  if (rc == CURLE_COULDNT_RESOLVE_HOST) return "its name is not known";
  if (rc == CURLE_OPERATION_TIMEDOUT) return "it did not answer within " + std::to_string(kConnectSeconds) + " s";
  if (rc != CURLE_COULDNT_CONNECT) return std::nullopt;
  long osError = 0;
  (void)curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
  switch (osError) {
    case ECONNREFUSED: return "it refused the connection";
    case ETIMEDOUT: return "it did not answer";
    case ENETUNREACH:
    case EHOSTUNREACH: return "there is no route to it";
    default: return osError != 0 ? std::string(std::strerror(static_cast<int>(osError))) : "no connection was made";
  }
}

foundation::Error sendFailed(std::string description, CURLcode code) {
  return foundation::Error{kMailComposeErrorDomain,
                           static_cast<int64_t>(SMTPErrorCode::SendFailed),
                           std::move(description),
                           {{"curlCode", std::to_string(static_cast<int>(code))}}};
}

// Each handle and list is freed however the submission ends.
struct CurlHandle {
  CURL* curl = curl_easy_init();
  curl_slist* recipients = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(recipients);
    if (curl) curl_easy_cleanup(curl);
  }
};

// Sets every option; the first that libcurl refuses is the answer.
// `authority`: the CA file's content, when the settings name one.
CURLcode configure(CurlHandle& handle, const MailSettings& settings, const std::vector<uint8_t>& authority,
                   const std::string& from, Upload& upload, Exchange& exchange, char* errorBuffer) {
  CURL* curl = handle.curl;
  const std::string url = urlFor(settings);
  const std::string mailFrom = "<" + from + ">";
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // No cap on the whole submission: each answer is bounded (watchExchange), so a slow
  // server that keeps answering is waited for. libcurl's own bound on an answer stays
  // beyond ours, for a clock that stands still; it would wait for QUIT as well.
  set(CURLOPT_TIMEOUT, 0L);
  set(CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(settings.responseTimeoutSeconds) + kConnectSeconds);
  set(CURLOPT_XFERINFOFUNCTION, watchExchange);
  set(CURLOPT_XFERINFODATA, &exchange);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_OPENSOCKETFUNCTION, openSocket);
  set(CURLOPT_OPENSOCKETDATA, &exchange);
  set(CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
  set(CURLOPT_CLOSESOCKETDATA, &exchange);
  // The connection ends with this handle, which still asks watchExchange: kept for reuse,
  // it would be ended later by a handle of libcurl's own that waits for the goodbye unasked.
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_USE_SSL, static_cast<long>(settings.security == MailSecurity::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) {
    // The bytes read here, not the path: libcurl would open it as it likes, waiting on a FIFO.
    curl_blob blob{const_cast<uint8_t*>(authority.data()), authority.size(), CURL_BLOB_COPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
  }
  if (!settings.user.empty()) {
    set(CURLOPT_USERNAME, settings.user.c_str());
    set(CURLOPT_PASSWORD, settings.password.c_str());
  }
  set(CURLOPT_MAIL_FROM, mailFrom.c_str());
  set(CURLOPT_MAIL_RCPT, handle.recipients);
  set(CURLOPT_UPLOAD, 1L);
  set(CURLOPT_READFUNCTION, readMessage);
  set(CURLOPT_READDATA, &upload);
  set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.message->size()));
  // The debug hook (which needs the verbose switch) only keeps the server's replies; it
  // replaces libcurl's own printing, so nothing is written anywhere.
  set(CURLOPT_DEBUGFUNCTION, recordReply);
  set(CURLOPT_DEBUGDATA, &exchange);
  set(CURLOPT_VERBOSE, 1L);
  return rc;
}

}  // namespace

bool submitMail(const MailSettings& settings, const std::string& from, const std::vector<std::string>& recipients,
                const std::string& message, foundation::Error* error, const std::atomic<bool>* cancelled) {
  auto fail = [error](std::string description, CURLcode code) {
    if (error) *error = sendFailed(std::move(description), code);
    return false;
  };
  initializeCurl();
  // What libcurl's callbacks reach is made before the handle, so that it outlives it.
  Upload upload{&message};
  Exchange exchange;
  exchange.cancelled = cancelled;
  exchange.answerTime = std::chrono::seconds(settings.responseTimeoutSeconds);
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CurlHandle handle;
  if (!handle.curl) return fail("The mail library could not start", CURLE_FAILED_INIT);
  exchange.curl = handle.curl;
  for (const auto& address : recipients) {
    std::string bracketed = "<" + address + ">";
    curl_slist* grown = curl_slist_append(handle.recipients, bracketed.c_str());
    if (!grown) return fail("Out of memory", CURLE_OUT_OF_MEMORY);
    handle.recipients = grown;
  }
  if (!handle.recipients) return fail("The message has no recipients", CURLE_SEND_ERROR);

  std::vector<uint8_t> authority;
  if (!settings.caFile.empty()) {
    foundation::SettingsFile file = foundation::readSettingsFile(settings.caFile);
    if (!file.read()) return fail("The CA file " + file.reason, CURLE_SSL_CACERT_BADFILE);
    authority = std::move(file.bytes);
  }
  CURLcode rc = configure(handle, settings, authority, from, upload, exchange, errorBuffer);
  if (rc != CURLE_OK) {
    return fail(std::string("The mail connection could not be set up: ") + curl_easy_strerror(rc), rc);
  }
  rc = curl_easy_perform(handle.curl);
  if (rc == CURLE_OK) return true;
  // Whatever ran out is named, with the setting that bounds it.
  const std::string answerTime = std::to_string(settings.responseTimeoutSeconds) + " s";
  if (exchange.timedOut || (rc == CURLE_OPERATION_TIMEDOUT && exchange.lastTraffic)) {
    return fail("The mail server did not answer within " + answerTime + " (the SMTP time-out)",
                CURLE_OPERATION_TIMEDOUT);
  }
  // A cancelled submission is reported as such, whichever step its shut connection failed.
  if (rc == CURLE_ABORTED_BY_CALLBACK || exchange.aborting) {
    if (error) {
      *error = sendFailed("The send was cancelled", rc);
      error->code = static_cast<int64_t>(SMTPErrorCode::Cancelled);
    }
    return false;
  }

  // libcurl's own words stay as the detail (which address it tried, and how long).
  const std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
  if (auto reason = unreachableReason(handle.curl, rc, exchange.lastTraffic.has_value())) {
    const std::string server = serverAddress(settings);
    return fail("The mail server at " + server + " could not be reached: " + *reason + " (" + detail + ")", rc);
  }

  // A server that said no is quoted; a transport that failed says why in libcurl's words.
  return fail(exchange.refusal.empty() ? detail : "The mail server answered: " + exchange.refusal, rc);
}

void submitMailAsync(const std::shared_ptr<dispatch::Queue>& queue, MailSettings settings, std::string from,
                     std::vector<std::string> recipients, std::string message,
                     std::function<void(std::optional<foundation::Error>)> completion,
                     std::shared_ptr<const std::atomic<bool>> cancelled) {
  queue->async([settings = std::move(settings), from = std::move(from), recipients = std::move(recipients),
                message = std::move(message), completion = std::move(completion),
                cancelled = std::move(cancelled)]() mutable {
    std::optional<foundation::Error> outcome;
    if (foundation::Error failure; !submitMail(settings, from, recipients, message, &failure, cancelled.get())) {
      outcome = std::move(failure);
    }
    dispatch::Queue::main()->async([completion = std::move(completion), outcome = std::move(outcome)] {
      if (completion) completion(outcome);
    });
  });
}

}  // namespace messageui
