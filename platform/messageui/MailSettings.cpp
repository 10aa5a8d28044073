#include "platform/messageui/MailSettings.h"

#include <sys/stat.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/console/Console.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/messageui/MailAddress.h"

namespace messageui {

namespace {

// The values as written, before their check.
struct Written {
  std::string host, port, security, user, password, from, caFile, timeout;
};

std::string env(const char* name) {
  const char* value = foundation::FileManager::nonEmptyEnvironmentValue(name);
  return value ? value : "";
}

std::optional<Written> readEnvironment() {
  Written w;
  w.host = env("TALLIFY_SMTP_HOST");
  if (w.host.empty()) return std::nullopt;
  w.port = env("TALLIFY_SMTP_PORT");
  w.security = env("TALLIFY_SMTP_SECURITY");
  w.user = env("TALLIFY_SMTP_USER");
  w.password = env("TALLIFY_SMTP_PASSWORD");
  w.from = env("TALLIFY_SMTP_FROM");
  w.caFile = env("TALLIFY_SMTP_CA_FILE");
  w.timeout = env("TALLIFY_SMTP_TIMEOUT");
  return w;
}

// Nothing when there is no file; `reason` filled when there is one that cannot be used.
std::optional<Written> readFile(std::string& reason) {
  const std::filesystem::path file = MailSettings::settingsFile();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  foundation::Error error;
  auto bytes = foundation::FileManager::contentsAtPath(file, &error);
  if (!bytes) {
    reason = "cannot read " + file.string() + ": " + error.localizedDescription;
    return std::nullopt;
  }
  nlohmann::json json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    reason = file.string() + " is not a JSON object";
    return std::nullopt;
  }
  Written w;
  auto text = [&](const char* key, std::string& out) {
    if (!json.contains(key)) return true;
    const auto& value = json[key];
    if (value.is_string()) {
      out = value.get<std::string>();
    } else if (value.is_number_unsigned() || value.is_number_integer()) {
      out = std::to_string(value.get<long long>());
    } else if (value.is_number_float()) {
      // Kept as written, for the check to say what a number of this key must be.
      out = value.dump();
    } else {
      reason = std::string("the value of \"") + key + "\" in " + file.string() + " is not a text";
      return false;
    }
    return true;
  };
  if (!text("host", w.host) || !text("port", w.port) || !text("security", w.security) || !text("user", w.user) ||
      !text("password", w.password) || !text("from", w.from) || !text("caFile", w.caFile) ||
      !text("timeout", w.timeout)) {
    return std::nullopt;
  }
  if (!w.password.empty() && (info.st_mode & (S_IRGRP | S_IROTH))) {
    reason = file.string() + " holds a password and may be read by others; make it readable by its owner only";
    return std::nullopt;
  }
  if (w.host.empty()) {
    reason = file.string() + " names no host";
    return std::nullopt;
  }
  return w;
}

bool validHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

std::optional<MailSettings> check(const Written& w, std::string& reason) {
  MailSettings s;
  s.host = w.host;
  if (!validHost(s.host)) {
    reason = "the SMTP host \"" + s.host + "\" is not a host name";
    return std::nullopt;
  }
  if (w.security.empty() || w.security == "starttls") {
    s.security = MailSecurity::StartTLS;
    s.port = 587;
  } else if (w.security == "tls") {
    s.security = MailSecurity::TLS;
    s.port = 465;
  } else if (w.security == "none") {
    s.security = MailSecurity::None;
    s.port = 25;
    if (!isLoopbackHost(s.host)) {
      reason = "security \"none\" is allowed only for a loopback host, not " + s.host;
      return std::nullopt;
    }
  } else {
    reason = "unknown SMTP security \"" + w.security + "\" (starttls, tls or none)";
    return std::nullopt;
  }
  if (!w.port.empty()) {
    int port = 0;
    auto [end, ec] = std::from_chars(w.port.data(), w.port.data() + w.port.size(), port);
    if (ec != std::errc() || end != w.port.data() + w.port.size() || port < 1 || port > 65535) {
      reason = "the SMTP port \"" + w.port + "\" must be a whole number from 1 to 65535";
      return std::nullopt;
    }
    s.port = port;
  }
  s.from = w.from;
  if (s.from.empty()) {
    reason = "no sender address (from) is set";
    return std::nullopt;
  }
  if (!isPlainMailAddress(s.from)) {
    reason = "the sender address \"" + s.from + "\" is not a plain e-mail address";
    return std::nullopt;
  }
  s.user = w.user;
  s.password = w.password;
  if (s.user.empty() && !s.password.empty()) {
    reason = "a password is set without a user";
    return std::nullopt;
  }
  s.caFile = w.caFile;
  if (!s.caFile.empty() && !foundation::FileManager::fileExistsAtPath(s.caFile)) {
    reason = "the CA file " + s.caFile + " does not exist";
    return std::nullopt;
  }
  if (!w.timeout.empty()) {
    int seconds = 0;
    auto [end, ec] = std::from_chars(w.timeout.data(), w.timeout.data() + w.timeout.size(), seconds);
    if (ec != std::errc() || end != w.timeout.data() + w.timeout.size() || seconds < 1 || seconds > 600) {
      reason = "the SMTP time-out \"" + w.timeout + "\" must be a whole number of seconds from 1 to 600";
      return std::nullopt;
    }
    s.responseTimeoutSeconds = seconds;
  }
  return s;
}

}  // namespace

std::filesystem::path MailSettings::settingsFile() {
  return foundation::AppHome::current().pathFor(foundation::AppHome::Directory::ApplicationSupport) / "smtp.json";
}

std::optional<MailSettings> MailSettings::current(std::string* reason) {
  std::string why;
  std::optional<Written> written = readEnvironment();
  if (!written) written = readFile(why);
  std::optional<MailSettings> settings;
  if (written) settings = check(*written, why);
  if (reason) *reason = settings ? "" : why;
  return settings;
}

bool canSendMail() {
  std::string reason;
  bool ok = MailSettings::current(&reason).has_value();
  if (!ok && !reason.empty()) console::writeLine(console::Channel::StandardError, "Mail is not set up: " + reason);
  return ok;
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  size_t start = 0;
  while (start <= host.size()) {
    size_t dot = host.find('.', start);
    if (dot == std::string::npos) dot = host.size();
    std::string_view part(host.data() + start, dot - start);
    int value = -1;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 255) return false;
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace messageui
