/*
 * Reads the measurement service's address from the service-info property list and checks it into a
 * normalised https base URL. The upload URL and the host come from that base URL. Test options
 * take a CA file from the environment only when that host is a loopback literal. Each call reads
 * the file again.
 */
#include "analytics/config/ZIVMeasurementService.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "analytics/config/ZIVInfoPlistFileUtil.h"
#include "analytics/config/ZIVLogCodes.h"
#include "analytics/config/ZIVMonitor.h"

namespace analytics {
namespace {

constexpr std::string_view kScheme = "https://";

std::optional<std::string> baseURLText() {
  auto info = ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist();
  if (!info) return std::nullopt;
  auto found = info->find(kMeasurementServiceURLKey);
  // A key whose value is not a string counts as absent here, while hasMeasurementServiceURLKey
  // checks only that the key is present.
  if (found == info->end() || !found->second.asString()) return std::nullopt;
  return *found->second.asString();
}

}  // namespace

bool hasMeasurementServiceURLKey() {
  auto info = ZIVInfoPlistFileUtil::dictionaryFromVorareServiceInfoPlist();
  return info && info->count(kMeasurementServiceURLKey) > 0;
}

std::optional<std::string> measurementServiceBaseURL() {
  auto text = baseURLText();
  if (!text) return std::nullopt;
  std::string_view base = *text;
  // Only an https scheme written exactly in lowercase is accepted.
  if (!base.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = base.substr(kScheme.size());
  while (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty() || rest.front() == '/' || rest.find_first_of("?# ") != std::string_view::npos) return std::nullopt;
  for (char c : rest) {
    // Control characters and DEL are rejected anywhere after the scheme.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) return std::nullopt;
  }
  return std::string(kScheme) + std::string(rest);
}

std::optional<std::string> measurementServiceHost(const std::string& baseURL) {
  std::string_view rest = baseURL;
  if (!rest.starts_with(kScheme)) return std::nullopt;
  rest.remove_prefix(kScheme.size());
  // The authority ends at the first slash. Any user part before its last '@' is dropped next.
  rest = rest.substr(0, rest.find('/'));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, close + 1);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  if (host.empty() || host == "[]") return std::nullopt;
  std::string lower(host);
  // Lowercasing makes the loopback comparison independent of case.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::optional<std::string> measurementServiceUploadURL() {
  auto base = measurementServiceBaseURL();
  if (!base) return std::nullopt;
  return *base + "/a";
}

std::optional<vorare::ZUZNetwork::TestOptions> measurementServiceTestOptions() {
  const char* file = std::getenv(kMeasurementTestCAFileVariable);
  // An unset or empty variable means no test options.
  if (!file || !*file) return std::nullopt;
  auto base = measurementServiceBaseURL();
  if (!base) return std::nullopt;
  auto host = measurementServiceHost(*base);
  // Only the literal loopback addresses pass. Any other host, such as "localhost", or none at all
  // is logged and refused.
  if (host != "127.0.0.1" && host != "[::1]") {
    ZIVMonitor::shared()->logWithLevel(kZIVTestCAUsedOnlyLoopback);
    return std::nullopt;
  }
  vorare::ZUZNetwork::TestOptions options;
  options.caFile = file;
  return options;
}

}  // namespace analytics
