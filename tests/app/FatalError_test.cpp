#include "app/FatalError.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>

#include "platform/coredata/CoreDataError.h"
#include "platform/sqlite/SQLiteError.h"
#include "tests/support/FileSizeLimit.h"

namespace tallify {
namespace {

// A save that failed with `code` beneath it.
foundation::Error failedWith(int code) {
  return coredata::makeError(coredata::kPersistentStoreSaveError, "The store could not run: COMMIT",
                             {{sqlite::kSystemErrnoKey, std::to_string(code)}});
}

// What to do about a store that met a limit of the process names that limit, its value as
// the process has it when told (KiB when whole ones, else bytes) and to raise it; a limit
// of the whole system, to end other programs; never the full disk's advice, which stays for
// the rest.
TEST(StoreRemedyTest, ALimitTheStoreMetIsNamedWithItsValue) {
  rlimit files = {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  rlimit sizes = {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &sizes), 0);
  struct Case {
    int code;
    rlim_t fileSize;
    std::string remedy;
  };
  const Case cases[] = {
      {EFBIG, 16384,
       "Writing it passed Tallify's file-size limit (ulimit -f), which allows files of at most 16 KiB. Raise that limit"},
      {EFBIG, 10000,
       "Writing it passed Tallify's file-size limit (ulimit -f), which allows files of at most 10000 bytes. Raise that "
       "limit"},
      {EFBIG, RLIM_INFINITY,
       "Writing it passed the largest file its file system takes: move Tallify's home (--home) to a disk that takes "
       "larger files"},
      {EMFILE, sizes.rlim_cur,
       "Tallify has too many open files; the limit on open files (ulimit -n) is " + std::to_string(files.rlim_cur) +
           ". Raise that limit"},
      {ENFILE, sizes.rlim_cur, "The system has too many open files: end some other programs"},
      {ENOSPC, sizes.rlim_cur, "Free some space on its disk and make sure the folder is yours and writable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remedy);
    testsupport::ScopedFileSizeLimit limit(c.fileSize);
    if (!limit.set()) continue;  // a hard limit below it: that case cannot be made here
    EXPECT_EQ(storeRemedy(failedWith(c.code)), c.remedy);
  }
}

}  // namespace
}  // namespace tallify
