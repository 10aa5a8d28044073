#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/base/Error.h"
#include "platform/messageui/MailSettings.h"

namespace messageui {

// The error domain of a failed submission; its codes are SMTPErrorCode.
inline constexpr const char* kMailComposeErrorDomain = "MFMailComposeErrorDomain";
enum class SMTPErrorCode { SaveFailed = 0, SendFailed = 1, Cancelled = 2 };

// Submits `message` (formatMailMessage's text) to the server of `settings` over libcurl,
// from `from` to each of `recipients` (the envelope, each address once), and waits for
// the outcome. The connection is "smtps://" for TLS, and for STARTTLS a plain connection
// that must be upgraded before anything else is sent (a server that offers no STARTTLS is
// refused); the peer's certificate and host name are always verified, against the system's
// CA directory and, when the settings name one, their CA file (which takes the place of the
// system's bundle file; read as MailSettings reads it, so a file that is not a regular file
// of at most 1 MiB fails the submission at once, naming what it is). The user and password
// go to libcurl as login options, never in an address, and nothing of the exchange is
// logged. Connect timeout 15 s; then the
// server may be silent at most settings.responseTimeoutSeconds (measured on the Clock's
// monotonic time) for each answer, however long the whole submission takes; a server that
// stays silent longer ends the submission at once (within about a second), without the
// goodbye (QUIT) and a second wait for it. The time-outs' failures name what ran out.
//
// When `cancelled` (if given) becomes true while the submission runs, it is aborted within
// about a second, without waiting for the server's goodbye: false, with *error of code
// Cancelled.
//
// True when the server accepted the message. Otherwise false, with *error (when given) of
// domain kMailComposeErrorDomain, code SendFailed, whose description holds the server's
// failing reply ("550 5.1.1 no such user") when there was one; for a server no connection
// was made to, that the mail server at host:port could not be reached and why (it refused
// the connection, did not answer, has a name that is not known, has no route to it), with
// libcurl's words after it in brackets; else libcurl's reason (a certificate that did not
// verify). Blocks: call it off the main thread.
[[nodiscard]] bool submitMail(const MailSettings& settings, const std::string& from,
                              const std::vector<std::string>& recipients, const std::string& message,
                              foundation::Error* error = nullptr, const std::atomic<bool>* cancelled = nullptr);

// submitMail run as a block of `queue` (a serial queue of the caller's), then `completion`
// as a block of the main queue with nothing when the server accepted the message, else the
// error (the nullable error of a platform completion handler). Setting `*cancelled` (when
// given) aborts it as in submitMail.
void submitMailAsync(const std::shared_ptr<dispatch::Queue>& queue, MailSettings settings, std::string from,
                     std::vector<std::string> recipients, std::string message,
                     std::function<void(std::optional<foundation::Error>)> completion,
                     std::shared_ptr<const std::atomic<bool>> cancelled = nullptr);

}  // namespace messageui
