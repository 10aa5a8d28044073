#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Error.h"

namespace coredata {

// The domain of every error this layer reports.
inline constexpr const char* kCoreDataErrorDomain = "CoreDataErrorDomain";

// Error codes (foundation::Error::code), the platform's numbering.
enum ErrorCode : int64_t {
  kValidationError = 1550,                           // an argument or request is not valid
  kPersistentStoreSaveError = 134030,                // the store could not be written
  kPersistentStoreOpenError = 134080,                // the store file could not be opened or read
  kPersistentStoreIncompatibleVersionError = 134100, // written by a newer or other model
  kPersistentStoreIncompatibleSchemaError = 134020,  // not a store of this layer
  kSQLiteError = 134180,                             // an unexpected SQLite failure
};

// userInfo key of a save refused because a table could give no key for a new object: the
// table's (root entity's) name.
inline constexpr const char* kTableWithoutRoomKey = "tableWithoutRoom";

// An error of this domain. `reason` is the description; userInfo gets "reason" and the
// given extra entries.
foundation::Error makeError(int64_t code, const std::string& reason,
                            std::map<std::string, std::string> userInfo = {});

// What an error of this layer says of the store, for telling the user what to do: by the
// error's code, then by what SQLite (sqlite::kExtendedCodeKey) and the system beneath it
// (sqlite::kSystemErrnoKey) reported.
enum class StoreFault {
  Other,                 // anything else (a full disk, an I/O error, a lock held elsewhere, ...)
  Damaged,               // the file is no database, a damaged one, or not laid out as a store
  Newer,                 // written by a newer version of the model, or another one
  ReadOnly,              // the file or its folder may not be written
  NoRoomInTable,         // a table can give no further key (kTableWithoutRoomKey names it)
  FileSizeLimit,         // a write passed the largest file the process may write (EFBIG)
  OpenFilesLimit,        // a file could not be opened: the process has as many open as it may (EMFILE)
  SystemOpenFilesLimit,  // the same for the whole system (ENFILE)
};
StoreFault storeFaultOf(const foundation::Error& error);

}  // namespace coredata
