#include "platform/coredata/CoreDataError.h"

#include <sqlite3.h>

#include <cerrno>

#include "platform/sqlite/SQLiteError.h"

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

StoreFault storeFaultOf(const foundation::Error& error) {
  if (error.domain != kCoreDataErrorDomain) return StoreFault::Other;
  if (error.userInfo.count(kTableWithoutRoomKey)) return StoreFault::NoRoomInTable;
  if (error.code == kPersistentStoreIncompatibleSchemaError) return StoreFault::Damaged;
  if (error.code == kPersistentStoreIncompatibleVersionError) return StoreFault::Newer;
  // What SQLite said, kept from the failure underneath.
  auto cause = error.userInfo.find(sqlite::kExtendedCodeKey);
  int code = 0;
  if (cause != error.userInfo.end()) {
    try {
      code = std::stoi(cause->second) & 0xff;
    } catch (...) {
      code = 0;
    }
  }
  switch (code) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return StoreFault::Damaged;
    case SQLITE_READONLY: return StoreFault::ReadOnly;
    default: break;
  }
  // What the system said beneath it (an I/O error, a file that could not be opened, or a
  // system call of this layer's own).
  switch (sqlite::systemErrno(error)) {
    case EFBIG: return StoreFault::FileSizeLimit;
    case EMFILE: return StoreFault::OpenFilesLimit;
    case ENFILE: return StoreFault::SystemOpenFilesLimit;
    default: return StoreFault::Other;
  }
}

}  // namespace coredata
