#include "platform/dispatch/MainActivity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <cerrno>
#include <cstdlib>

#include "platform/dispatch/StopSignals.h"

namespace dispatch {
namespace {

constexpr Activity kStarting{"starting", ActivityKind::Busy};
// Stands for the end taken over by the watchdog: the main thread may not go on past it.
constexpr Activity kEnding{"ending", ActivityKind::Busy};

std::atomic<const Activity*> current{&kStarting};
std::atomic<bool> lastSave{false};

// The main thread, once the watchdog ends the process: waits for that end.
[[noreturn]] void waitForTheEnd() {
  for (;;) ::pause();
}

// Replaces the current activity by `next` unless the end was claimed; answers the one it
// replaced.
const Activity* exchangeActivity(const Activity& next) {
  const Activity* seen = current.load();
  for (;;) {
    if (seen == &kEnding) waitForTheEnd();
    if (current.compare_exchange_weak(seen, &next)) break;
  }
  if (next.kind == ActivityKind::LastSave) lastSave.store(true);
  return seen;
}

// The Busy activity with the words of the Responsive `activity`, made once for each and
// kept for the process: the watchdog may read one up to the end.
const Activity& busyTwinOf(const Activity& activity) {
  static std::mutex mutex;
  static auto* twins = new std::map<const Activity*, std::unique_ptr<const Activity>>;
  std::lock_guard lock(mutex);
  auto& twin = (*twins)[&activity];
  if (!twin) twin = std::make_unique<const Activity>(Activity{activity.description, ActivityKind::Busy});
  return *twin;
}

// Whether the comma-separated `list` holds `step`.
bool listHolds(std::string_view list, std::string_view step) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == step) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

void setMainActivity(const Activity& activity) { (void)exchangeActivity(activity); }

MainActivityScope::MainActivityScope(const Activity& activity) : previous_(exchangeActivity(activity)) {}

MainActivityScope::~MainActivityScope() { (void)exchangeActivity(*previous_); }

BusyItselfScope::BusyItselfScope() {
  const Activity* now = current.load();
  if (now->kind == ActivityKind::Responsive) previous_ = exchangeActivity(busyTwinOf(*now));
}

BusyItselfScope::~BusyItselfScope() {
  if (previous_) (void)exchangeActivity(*previous_);
}

void holdIfTestAsks(const char* step) {
  static const char* const at = std::getenv("TALLIFY_TEST_HOLD_AT");
  static const char* const fifo = std::getenv("TALLIFY_TEST_HOLD_FIFO");
  if (!at || !fifo || !listHolds(at, step)) return;
  struct stat facts {};
  if (::lstat(fifo, &facts) != 0 || !S_ISFIFO(facts.st_mode)) return;
  const int fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte = 0;
  while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
  // 's': the test sent a stop signal before it released the hold; wait until the signal
  // has reached its handler, so that what follows sees it as a step that overran would.
  if (byte == 's') {
    while (stopSignalsReceived() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

namespace detail {

const Activity* currentMainActivity() { return current.load(); }

bool lastSaveReached() { return lastSave.load(); }

bool claimForcedEnd(const Activity* seen) { return current.compare_exchange_strong(seen, &kEnding); }

}  // namespace detail

}  // namespace dispatch
