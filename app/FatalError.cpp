/*
 * Ends the process on a fatal error through one replaceable handler, and writes the words that
 * tell the user how to mend a store or file that could not be opened or written. Each public end
 * goes through endProcess, which runs the handler first and then writes the message and any advice
 * to standard error. An end that has advice flushes its output and leaves with EXIT_FAILURE; an
 * end without advice aborts. storeRemedy passes the store's write faults on to writeRemedy as
 * system error codes.
 */
#include "app/FatalError.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/base/ResourceLimits.h"
#include "platform/console/Console.h"
#include "platform/coredata/CoreDataError.h"

namespace tallify {

namespace {

// A function-local static, so the handler exists at its first use, even from start-up code. It
// starts empty, and endProcess takes an empty handler as the default one.
FatalErrorHandler& handler() {
  static FatalErrorHandler h;
  return h;
}

// `bytes` in KiB when it is whole ones (as `ulimit -f` sets it), else in bytes.
std::string sizeText(uint64_t bytes) {
  // 4194304 gives "4096 KiB"; 1000 gives "1000 bytes".
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
}

[[noreturn]] void endProcess(const std::optional<std::string>& message, const std::optional<std::string>& advice = {}) {
  // A copy of the handler is tested and then called, and an empty one is skipped. A test handler
  // that throws leaves from here, so nothing below runs; a handler that returns is followed by the
  // default steps.
  if (FatalErrorHandler h = handler()) h(message);
  if (message) console::writeLine(console::Channel::StandardError, *message);
  // Without advice (fatalError, abortWithoutMessage) the process aborts.
  if (!advice) std::abort();
  console::writeLine(console::Channel::StandardError, *advice);
  // The other threads (the server, the analytics queues) may still run: ending here without
  // the static destructors leaves none of them using what is torn down.
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

FatalErrorHandler setFatalErrorHandler(FatalErrorHandler h) { return std::exchange(handler(), std::move(h)); }

void fatalError(const std::string& message) { endProcess(message); }

void abortWithoutMessage() { endProcess(std::nullopt); }

void fatalStoreError(const foundation::Error& error, const std::filesystem::path& store, StoreAccess access) {
  const std::string what = access == StoreAccess::Open ? "open its store " : "save to its store ";
  endProcess(unresolvedErrorMessage(error),
             "Tallify cannot " + what + store.string() + ". " + storeRemedy(error) + ", then start Tallify again.");
}

bool isStoreWriteFailure(const foundation::Error& error) {
  return error.domain == coredata::kCoreDataErrorDomain && error.code == coredata::kPersistentStoreSaveError;
}

std::string storeRemedy(const foundation::Error& error) {
  switch (coredata::storeFaultOf(error)) {
    case coredata::StoreFault::Damaged:
      return "It is damaged: move it aside (the next start makes a new, empty store) or put back a copy of it";
    case coredata::StoreFault::NoRoomInTable:
      return "Its table " + error.userInfo.at(coredata::kTableWithoutRoomKey) +
             " holds the largest key there is and takes no new entries: put back a copy of the store from before, or "
             "move it aside (the next start makes a new, empty store)";
    case coredata::StoreFault::Newer:
      return "It was written by another or newer version of Tallify: use that version, or move it aside (the next "
             "start makes a new, empty store)";
    // The three limit faults become the system errors that writeRemedy words; any other fault gets
    // its general advice, through code 0.
    case coredata::StoreFault::FileSizeLimit: return writeRemedy(EFBIG);
    case coredata::StoreFault::OpenFilesLimit: return writeRemedy(EMFILE);
    case coredata::StoreFault::SystemOpenFilesLimit: return writeRemedy(ENFILE);
    default: return writeRemedy(0);
  }
}

std::string writeRemedy(int code) {
  switch (code) {
    case EFBIG:
      // The limit is read at each call, so a limit raised since start-up shows. When no limit is
      // answered, the file system's own largest file is blamed instead.
      if (const auto limit = foundation::processLimit(RLIMIT_FSIZE)) {
        return "Writing it passed Tallify's file-size limit (ulimit -f), which allows files of at most " +
               sizeText(*limit) + ". Raise that limit";
      }
      return "Writing it passed the largest file its file system takes: move Tallify's home (--home) to a disk that "
             "takes larger files";
    case EMFILE: return "Tallify has " + foundation::failureReason(EMFILE) + ". Raise that limit";
    case ENFILE: return "The system has too many open files: end some other programs";
    default: return "Free some space on its disk and make sure the folder is yours and writable";
  }
}

std::string unresolvedErrorMessage(const foundation::Error& error) {
  return "Unresolved error " + error.description() + ", " + error.userInfoDescription();
}

}  // namespace tallify
