#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Error.h"

namespace analytics {

class ZIVLogContext;

// The one error domain of the measurement library.
inline constexpr const char* kZIVErrorDomain = "com.vorare.zoz.measurement.ErrorDomain";
// The userInfo key of an error's monitor context: a short, identifier-free text that the
// monitor may record with the error.
inline constexpr const char* kZIVMonitorContextKey = "ZIVMonitorContext";

// An error of the library's domain with `code`. The description becomes the error's
// localized description and the context its kZIVMonitorContextKey entry, each only when
// it is not empty.
foundation::Error ziv_errorWithCode(int64_t code, std::string_view description,
                                    std::string_view monitorContext = {});

// Store such an error through `errorOut` when it is given; nothing otherwise.
void setErrorOut(foundation::Error* errorOut, int64_t code, std::string_view description);
void setErrorOutWithMonitorContext(foundation::Error* errorOut, int64_t code,
                                   std::string_view description, std::string_view monitorContext);

// Guards for a chain of steps: each answers true when its test holds; otherwise it stores
// the error (no context) through `errorOut` when given and answers false.
[[nodiscard]] bool checkOrSetError(bool condition, foundation::Error* errorOut, int64_t code,
                                   std::string_view description);
// Holds when `present` (the object exists).
[[nodiscard]] bool checkObjectOrSetError(bool present, foundation::Error* errorOut, int64_t code,
                                         std::string_view description);
[[nodiscard]] bool checkPointerOrSetError(const void* pointer, foundation::Error* errorOut, int64_t code,
                                          std::string_view description);
[[nodiscard]] bool checkLengthOrSetError(uint64_t length, foundation::Error* errorOut, int64_t code,
                                         std::string_view description);

// The monitor contexts of the library-domain errors among `objects`, in order, joined
// with ","; errors of other domains, errors without a context and other objects are
// skipped. The empty string when none is found.
std::string monitorContextsOfErrors(const std::vector<ZIVLogContext>& objects);
std::string monitorContextsOfErrors(const std::vector<foundation::Error>& errors);

}  // namespace analytics
