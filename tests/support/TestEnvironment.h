#pragma once

// The process-wide state one test runs in, set up for the life of one object and put back
// after, in place of fixtures that reset each singleton by hand. Header-only; a target that
// uses it links the UI layer (tf_uikit). A program that includes it runs in temporary app
// and keychain homes for its whole run (TemporaryHomesForTheRun.h).

#include <memory>
#include <optional>

#include "platform/console/Console.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIStoryboard.h"
#include "tests/support/TemporaryAppHome.h"
#include "tests/support/TemporaryHomesForTheRun.h"

namespace testsupport {

// While alive:
//  - the app home is a fresh empty directory (`home`), with fresh user defaults;
//  - the process clock is `clock`, a manual clock at its default start;
//  - the shared application is `application`, a new one, with an empty storyboard
//    registry and an empty main queue;
//  - what is written to standard output and standard error is captured (`out`, `err`);
//  - setLocale and setStringTable install a locale and a string table.
// At the end the main queue is drained, the registry emptied, the shared application let go
// (the next shared() makes a new one), the bar appearance reset, the clock, locale and
// string table put back, the console released and the app home restored and deleted.
// Main thread only; one at a time.
class ScopedTestEnvironment {
 public:
  ScopedTestEnvironment() : previousClock_(foundation::Clock::current()) {
    dispatch::drainMainQueue();
    uikit::UIStoryboard::resetRegistry();
    uikit::UIApplication::setShared(application);
    foundation::Clock::setCurrent(clock);
  }

  ~ScopedTestEnvironment() {
    dispatch::drainMainQueue();
    uikit::UIStoryboard::resetRegistry();
    uikit::UIApplication::setShared(nullptr);
    uikit::UIAppearance::shared().reset();
    foundation::Clock::setCurrent(previousClock_);
    if (localeSet_) foundation::Locale::resetCurrent();
    if (stringTableSet_) foundation::StringTable::setShared(nullptr);
  }

  ScopedTestEnvironment(const ScopedTestEnvironment&) = delete;
  ScopedTestEnvironment& operator=(const ScopedTestEnvironment&) = delete;

  // Until the end: `locale` is the current locale, then the process's own again.
  void setLocale(const foundation::Locale& locale) {
    foundation::Locale::setCurrent(locale);
    localeSet_ = true;
  }
  // Until the end: `table` is the application's string table, then the bundle's again.
  void setStringTable(std::shared_ptr<const foundation::StringTable> table) {
    foundation::StringTable::setShared(std::move(table));
    stringTableSet_ = true;
  }

  ScopedTemporaryAppHome home;
  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>();
  std::shared_ptr<uikit::UIApplication> application = std::make_shared<uikit::UIApplication>();
  console::ScopedCapture out{console::Channel::StandardOutput};
  console::ScopedCapture err{console::Channel::StandardError};

 private:
  std::shared_ptr<foundation::Clock> previousClock_;
  bool localeSet_ = false;
  bool stringTableSet_ = false;
};

}  // namespace testsupport
