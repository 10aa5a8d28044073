#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace messageui {

// How the SMTP connection is protected.
enum class MailSecurity {
  StartTLS,  // "starttls": plain connection upgraded with STARTTLS, required (port 587)
  TLS,       // "tls": TLS from the first byte, smtps (port 465)
  None,      // "none": no encryption, only to a loopback host (port 25)
};

// The SMTP server the report e-mail is submitted to, read afresh at each use from:
//  - the environment, when TALLIFY_SMTP_HOST is set and not empty, and then the
//    environment alone: TALLIFY_SMTP_HOST, _PORT, _SECURITY, _USER, _PASSWORD, _FROM,
//    _CA_FILE, _TIMEOUT;
//  - otherwise the JSON file "smtp.json" in the app home's Library/Application Support,
//    with the keys host, port, security, user, password, from, caFile, timeout, each a
//    text or a number (a number is checked, and quoted, as it is written); a file
//    holding a password must not be readable by group or others. The file (which may be
//    a link) is read as foundation::readSettingsFile reads: what is not a regular file of
//    at most 1 MiB is refused at once, never waited on.
// Valid settings have a host name (letters, digits, ".", "-", ":", "[", "]"), a port
// 1-65535 (default by security), a security of "starttls" (default), "tls" or "none"
// ("none" only for localhost, 127.0.0.0/8 or ::1), a plain "from" address, a password only
// with a user, a CA file, when one is named, that is a regular file of at most 1 MiB
// (read the same way), and a time-out of 1 to 600 seconds (default 30). The password is
// never logged.
struct MailSettings {
  std::string host;
  int port = 587;
  MailSecurity security = MailSecurity::StartTLS;
  std::string user;      // empty: no authentication
  std::string password;
  std::string from;
  std::string caFile;    // empty: the system's trusted certificates only
  // How long the server may take to answer any one step (the greeting, each command, the
  // end of the message, the goodbye); a server that stalls longer fails the send.
  int responseTimeoutSeconds = 30;

  // Where the settings file is looked for in the current app home.
  static std::filesystem::path settingsFile();

  // The current settings. Nothing when none are set up (no environment host and no
  // file) or when they are invalid; `reason` (when given) then says why, "" when nothing
  // is set up at all.
  [[nodiscard]] static std::optional<MailSettings> current(std::string* reason = nullptr);
};

// Whether mail can be sent: valid settings are set up now. Invalid settings write their
// reason (never the password) to standard error.
bool canSendMail();

// Whether `host` names this machine's loopback interface.
bool isLoopbackHost(const std::string& host);

}  // namespace messageui
