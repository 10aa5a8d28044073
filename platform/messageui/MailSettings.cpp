#include "platform/messageui/MailSettings.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/Console.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SettingsFile.h"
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

// What the port and the time-out must be, as the checks say it.
constexpr const char* kPortRule = "a whole number from 1 to 65535";
constexpr const char* kTimeoutRule = "a whole number of seconds from 1 to 600";

// Builds the settings file's JSON with every number kept as the text it is written as
// ("1e2", "99999999999999999999"), so that the checks quote the file rather than a number
// the parser made of it, and take a number and a text alike, as the environment's values
// are all texts.
class NumbersAsWritten : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
 public:
  using json_sax_dom_parser::json_sax_dom_parser;

  bool number_integer(number_integer_t value) {
    string_t text = std::to_string(value);
    return string(text);
  }
  bool number_unsigned(number_unsigned_t value) {
    string_t text = std::to_string(value);
    return string(text);
  }
  bool number_float(number_float_t, const string_t& written) {
    string_t text = written;
    return string(text);
  }
};

// Whether `number`, written as JSON writes one, is too large for a double: the parser
// refuses such a number outright (1e400, -1e400, a whole number of 400 digits).
bool tooLargeForADouble(std::string_view number) {
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc::result_out_of_range) {
    return false;
  }
  // Out of range either way: too large, or too close to zero (1e-400), which the parser
  // takes as it comes. The power of ten of the first significant digit tells them apart.
  if (number.front() == '-') number.remove_prefix(1);
  const size_t mantissaEnd = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, mantissaEnd);
  int64_t exponent = 0;
  if (mantissaEnd < number.size()) {
    std::string_view digits = number.substr(mantissaEnd + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const int64_t power = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
  return power + exponent > 0;
}

// Whether `text` is one number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJSONNumber(std::string_view text) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// `text` with every number too large for a double put in quotes, in one pass over it, so
// that it keeps its text as written instead of failing the parse. Only a number where a
// value belongs: one where a key belongs, or one the grammar refuses, stays as it is for the
// parser to refuse, as it would refuse it in quotes too.
std::string quoteNumbersTooLarge(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  std::vector<char> open;  // the lists and objects the scan is in, innermost last
  bool keyNext = false;    // whether what comes next is an object's key
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, text.size());
      quoted.append(text.substr(i, end - i));
      keyNext = false;
      i = end;
      continue;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t end = std::min(text.find_first_not_of("0123456789+-.eE", i), text.size());
      const std::string_view number = text.substr(i, end - i);
      const bool quote = !keyNext && isJSONNumber(number) && tooLargeForADouble(number);
      if (quote) quoted += '"';
      quoted.append(number);
      if (quote) quoted += '"';
      i = end;
      continue;
    }
    if (c == '{' || c == '[') open.push_back(c);
    if ((c == '}' || c == ']') && !open.empty()) open.pop_back();
    if (c == '{' || c == '[' || c == '}' || c == ']' || c == ':' || c == ',') {
      keyNext = c == '{' || (c == ',' && !open.empty() && open.back() == '{');
    }
    quoted += c;
    ++i;
  }
  return quoted;
}

// The settings file's JSON (see NumbersAsWritten); discarded when it is not JSON. A number
// too large for a double is put in quotes, which keeps it as written too.
nlohmann::json parseSettings(std::string_view text) {
  nlohmann::json json;
  NumbersAsWritten builder(json, false);
  if (nlohmann::json::sax_parse(quoteNumbersTooLarge(text), &builder)) return json;
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

// What the file says where a text or a number belongs: a word of JSON as written, or the
// kind of a list or an object.
std::string writtenValue(const nlohmann::json& value) {
  if (value.is_array()) return "a list";
  if (value.is_object()) return "an object";
  return value.dump();
}

// Nothing when there is no file; `reason` filled when there is one that cannot be used.
std::optional<Written> readFile(std::string& reason) {
  const std::filesystem::path file = MailSettings::settingsFile();
  const foundation::SettingsFile read = foundation::readSettingsFile(file);
  if (read.outcome == foundation::SettingsFile::Outcome::Missing) return std::nullopt;
  if (!read.read()) {
    reason = read.reason;
    return std::nullopt;
  }
  nlohmann::json json = parseSettings(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
  if (json.is_discarded() || !json.is_object()) {
    reason = file.string() + " is not a JSON object";
    return std::nullopt;
  }
  Written w;
  auto text = [&](const char* key, std::string& out, const char* rule = "a text") {
    if (!json.contains(key)) return true;
    const auto& value = json[key];
    if (!value.is_string()) {
      reason = std::string("the value of \"") + key + "\" in " + file.string() + " is " + writtenValue(value) +
               "; it must be " + rule;
      return false;
    }
    out = value.get<std::string>();
    return true;
  };
  if (!text("host", w.host) || !text("port", w.port, kPortRule) || !text("security", w.security) ||
      !text("user", w.user) || !text("password", w.password) || !text("from", w.from) || !text("caFile", w.caFile) ||
      !text("timeout", w.timeout, kTimeoutRule)) {
    return std::nullopt;
  }
  if (!w.password.empty() && (read.mode & (S_IRGRP | S_IROTH))) {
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

// `text` as a whole number from `low` to `high`. Nothing when it is not one, with `reason`
// saying that `what` (as written) must be `rule`, and that it is out of range when it is a
// number beyond them, however large.
std::optional<int> wholeNumber(const std::string& text, int low, int high, const std::string& what,
                               const std::string& rule, std::string& reason) {
  const char* end = text.data() + text.size();
  int value = 0;
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && stop == end && value >= low && value <= high) return value;
  double number = 0;
  auto [numberStop, numberEc] = std::from_chars(text.data(), end, number);
  const bool outOfRange = numberStop == end && (numberEc == std::errc::result_out_of_range ||
                                                (numberEc == std::errc() && (number < low || number > high)));
  reason = what + " \"" + text + "\" " + (outOfRange ? "is out of range: it must be " : "must be ") + rule;
  return std::nullopt;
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
    auto port = wholeNumber(w.port, 1, 65535, "the SMTP port", kPortRule, reason);
    if (!port) return std::nullopt;
    s.port = *port;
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
  if (!s.caFile.empty()) {
    // Read as the send reads it, so that what cannot be sent with is told now.
    const foundation::SettingsFile authority = foundation::readSettingsFile(s.caFile);
    if (!authority.read()) {
      reason = "the CA file " + authority.reason;
      return std::nullopt;
    }
  }
  if (!w.timeout.empty()) {
    auto seconds = wholeNumber(w.timeout, 1, 600, "the SMTP time-out", kTimeoutRule, reason);
    if (!seconds) return std::nullopt;
    s.responseTimeoutSeconds = *seconds;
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
