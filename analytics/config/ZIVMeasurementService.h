#pragma once

#include <optional>
#include <string>

#include "platform/vorareutilities/ZUZNetwork.h"

namespace analytics {

// Where the measurement service is: the https base address "MEASUREMENT_SERVICE_URL" of
// the service-info plist (ZIVInfoPlistFileUtil). Every request of the library (the
// configuration fetch, the upload, the experiments) goes to a path under this one base.
// Read at each call; nothing is logged except by measurementServiceTestOptions.

// The service-info plist key of the base address.
inline constexpr const char* kMeasurementServiceURLKey = "MEASUREMENT_SERVICE_URL";
// The environment variable naming a PEM file of the certificate authorities a loopback
// service is trusted with (tests of the running program).
inline constexpr const char* kMeasurementTestCAFileVariable = "TALLIFY_MEASUREMENT_TEST_CA_FILE";

// The base address without a trailing "/" (a path may follow the host); nothing when the
// key is missing or is not an https address with a host and without a query, fragment,
// blank or control character.
[[nodiscard]] std::optional<std::string> measurementServiceBaseURL();
// Whether the plist names a base address at all, valid or not.
bool hasMeasurementServiceURLKey();
// The host of a base address as measurementServiceBaseURL gives it: without user
// information and port, lower case, an IPv6 literal in its brackets ("[::1]"). Nothing when
// there is none.
[[nodiscard]] std::optional<std::string> measurementServiceHost(const std::string& baseURL);
// Where batches are posted: the base address followed by "/a"; nothing without a base.
[[nodiscard]] std::optional<std::string> measurementServiceUploadURL();

// The client options of the running program: the file named by
// TALLIFY_MEASUREMENT_TEST_CA_FILE becomes the trusted authorities, only when the base
// address's host is 127.0.0.1 or [::1]; for any other host the variable is ignored with
// 3/kZIVTestCAUsedOnlyLoopback "The test CA is used only with a loopback measurement service". Nothing when
// the variable is unset or empty, or there is no base address.
[[nodiscard]] std::optional<vorare::ZUZNetwork::TestOptions> measurementServiceTestOptions();

}  // namespace analytics
