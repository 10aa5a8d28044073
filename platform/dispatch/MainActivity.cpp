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

std::atomic<const Activity*> current{&kStarting};
std::atomic<uint64_t> blocks{0};
std::atomic<bool> lastSave{false};

// Guards `current` and `blocks` against a forced end claimed between a look and its claim:
// even while they stand, odd while one of them changes, kEnded once the watchdog took the
// program's end.
std::atomic<uint64_t> stamp{0};
constexpr uint64_t kChanging = 1;
constexpr uint64_t kEnded = uint64_t{1} << 63;

// The main thread, once the watchdog ends the process: waits for that end.
[[noreturn]] void waitForTheEnd() {
  for (;;) ::pause();
}

// Begins a change of what the main thread does; answers the stamp it stood at. Never
// returns once the end was claimed.
uint64_t beginChange() {
  uint64_t seen = stamp.load();
  for (;;) {
    if (seen & kEnded) waitForTheEnd();
    if (seen & kChanging) {
      std::this_thread::yield();
      seen = stamp.load();
      continue;
    }
    if (stamp.compare_exchange_weak(seen, seen + kChanging)) return seen;
  }
}

void endChange(uint64_t before) { stamp.store(before + 2); }

// Replaces the current activity by `next` unless the end was claimed; answers the one it
// replaced.
const Activity* exchangeActivity(const Activity& next) {
  const uint64_t before = beginChange();
  const Activity* seen = current.exchange(&next);
  if (next.kind == ActivityKind::LastSave) lastSave.store(true);
  endChange(before);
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

MainThreadLook lookAtMainThread() {
  for (;;) {
    const uint64_t before = stamp.load();
    if (before & kChanging) {
      std::this_thread::yield();
      continue;
    }
    MainThreadLook look{current.load(), blocks.load(), before};
    if (stamp.load() == before) return look;
  }
}

bool claimForcedEnd(const MainThreadLook& seen) {
  uint64_t expected = seen.stamp;
  return !(expected & kEnded) && stamp.compare_exchange_strong(expected, expected | kEnded);
}

void noteMainBlockBoundary() {
  const uint64_t before = beginChange();
  blocks.store(blocks.load() + 1);
  endChange(before);
}

}  // namespace detail

}  // namespace dispatch
