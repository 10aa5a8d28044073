#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/dispatch/RunLoop.h"
#include "platform/base/Clock.h"

namespace testsupport {

// Installs a fresh ManualClock for each test and, at the end, lets every queue go idle
// before the system clock comes back.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<foundation::ManualClock>();
    foundation::Clock::setCurrent(clock_);
  }
  void TearDown() override {
    dispatch::runUntilIdle();
    foundation::Clock::setCurrent(nullptr);
  }
  // Seconds since the test began.
  double elapsed() const { return static_cast<double>(clock_->monotonic().count()) / 1e9; }

  std::shared_ptr<foundation::ManualClock> clock_;
};

}  // namespace testsupport
