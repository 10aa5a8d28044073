/*
 * Builds errors in the library's domain, optionally tagged with a monitor context in userInfo, and
 * offers guards that report failure through an optional out-parameter. Every check* guard funnels
 * into checkOrSetError, then setErrorOut, then ziv_errorWithCode, so guards never attach a
 * context. monitorContextsOfErrors reads those contexts back through libraryContext, either from
 * plain errors or from log contexts that wrap an error.
 */
#include "analytics/config/ZIVError.h"

#include "analytics/config/ZIVLogContext.h"

namespace analytics {

namespace {

// The context of a library-domain error, or nullptr.
const std::string* libraryContext(const foundation::Error& error) {
  // Errors of any other domain are ignored, even when they carry the same userInfo key.
  if (error.domain != kZIVErrorDomain) return nullptr;
  auto found = error.userInfo.find(kZIVMonitorContextKey);
  // A present but empty context counts as none, which matches ziv_errorWithCode: it never stores
  // an empty one.
  if (found == error.userInfo.end() || found->second.empty()) return nullptr;
  return &found->second;
}

void appendJoined(std::string& joined, const std::string& part) {
  // The comma goes only between parts: contexts "a" then "b" give "a,b", with no leading or
  // trailing comma.
  if (!joined.empty()) joined += ',';
  joined += part;
}

}  // namespace

foundation::Error ziv_errorWithCode(int64_t code, std::string_view description,
                                    std::string_view monitorContext) {
  foundation::Error error;
  error.domain = kZIVErrorDomain;
  error.code = code;
  error.localizedDescription = std::string(description);
  // Leaving out an empty context lets readers treat absence and emptiness alike.
  if (!monitorContext.empty()) {
    error.userInfo.emplace(kZIVMonitorContextKey, std::string(monitorContext));
  }
  return error;
}

void setErrorOut(foundation::Error* errorOut, int64_t code, std::string_view description) {
  // With a null errorOut the error is dropped, and the caller learns of the failure only from a
  // guard's return value.
  if (errorOut) *errorOut = ziv_errorWithCode(code, description);
}

void setErrorOutWithMonitorContext(foundation::Error* errorOut, int64_t code,
                                   std::string_view description, std::string_view monitorContext) {
  if (errorOut) *errorOut = ziv_errorWithCode(code, description, monitorContext);
}

bool checkOrSetError(bool condition, foundation::Error* errorOut, int64_t code,
                     std::string_view description) {
  // The condition is returned unchanged, so in a chain written as a && b && c the first failing
  // guard stores its error and short-circuiting skips the rest.
  if (!condition) setErrorOut(errorOut, code, description);
  return condition;
}

bool checkObjectOrSetError(bool present, foundation::Error* errorOut, int64_t code,
                           std::string_view description) {
  return checkOrSetError(present, errorOut, code, description);
}

bool checkPointerOrSetError(const void* pointer, foundation::Error* errorOut, int64_t code,
                            std::string_view description) {
  return checkOrSetError(pointer != nullptr, errorOut, code, description);
}

bool checkLengthOrSetError(uint64_t length, foundation::Error* errorOut, int64_t code,
                           std::string_view description) {
  // Only zero fails; every nonzero length passes.
  return checkOrSetError(length != 0, errorOut, code, description);
}

std::string monitorContextsOfErrors(const std::vector<ZIVLogContext>& objects) {
  std::string joined;
  for (const auto& object : objects) {
    // A log context whose asError gives nullptr is skipped.
    const foundation::Error* error = object.asError();
    const std::string* context = error ? libraryContext(*error) : nullptr;
    if (context) appendJoined(joined, *context);
  }
  return joined;
}

std::string monitorContextsOfErrors(const std::vector<foundation::Error>& errors) {
  std::string joined;
  for (const auto& error : errors) {
    if (const std::string* context = libraryContext(error)) appendJoined(joined, *context);
  }
  return joined;
}

}  // namespace analytics
