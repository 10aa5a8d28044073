#include "platform/coredata/CoreDataError.h"

namespace coredata {

foundation::Error makeError(int64_t code, const std::string& reason, std::map<std::string, std::string> userInfo) {
  foundation::Error error;
  error.domain = kCoreDataErrorDomain;
  error.code = code;
  error.localizedDescription = reason;
  userInfo["reason"] = reason;
  error.userInfo = std::move(userInfo);
  return error;
}

}  // namespace coredata
