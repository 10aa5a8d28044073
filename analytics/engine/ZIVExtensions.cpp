/*
 * Keeps the process's one installed ZIVExtensions behind a mutex, as a shared pointer to const, so
 * readers get a snapshot that a later install cannot change. install and the test scope both go
 * through exchange, which swaps in the new set and hands back the old one.
 */
#include "analytics/engine/ZIVExtensions.h"

#include <mutex>

namespace analytics {

namespace {

std::mutex& extensionsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const ZIVExtensions>& installedExtensions() {
  static std::shared_ptr<const ZIVExtensions> extensions = std::make_shared<const ZIVExtensions>();
  return extensions;
}

std::shared_ptr<const ZIVExtensions> exchange(std::shared_ptr<const ZIVExtensions> next) {
  std::lock_guard lock(extensionsMutex());
  installedExtensions().swap(next);
  return next;
}

}  // namespace

void ZIVExtensions::install(ZIVExtensions extensions) {
  (void)exchange(std::make_shared<const ZIVExtensions>(std::move(extensions)));
}

std::shared_ptr<const ZIVExtensions> ZIVExtensions::current() {
  std::lock_guard lock(extensionsMutex());
  return installedExtensions();
}

ZIVExtensions::ScopeForTesting::ScopeForTesting(ZIVExtensions extensions)
    : previous_(exchange(std::make_shared<const ZIVExtensions>(std::move(extensions)))) {}

ZIVExtensions::ScopeForTesting::ScopeForTesting(const std::function<void(ZIVExtensions&)>& change)
    : ScopeForTesting([&] {
        // Copies the current set, so `change` edits the copy and never the installed one.
        ZIVExtensions extensions = *current();
        change(extensions);
        return extensions;
      }()) {}

ZIVExtensions::ScopeForTesting::~ScopeForTesting() { (void)exchange(std::move(previous_)); }

}  // namespace analytics
