#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/UIKit.h"

namespace testsupport {

// Every UI test starts with a fresh application and storyboard registry and an empty
// main queue, so nothing leaks between tests.
class UIKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::drainMainQueue();
    uikit::UIApplication::setShared(std::make_shared<uikit::UIApplication>());
    uikit::UIStoryboard::resetRegistry();
  }
  void TearDown() override {
    dispatch::drainMainQueue();
    uikit::UIStoryboard::resetRegistry();
    uikit::UIApplication::setShared(nullptr);
  }
};

// A screen that writes its life-cycle callbacks to a shared log as "<name>.<callback>".
class LoggingController : public uikit::UIViewController {
 public:
  LoggingController(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name_(std::move(name)), log_(std::move(log)) {
    setTitle(name_);
  }
  void viewDidLoad() override { log_->push_back(name_ + ".viewDidLoad"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + ".viewWillAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".viewDidAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".viewWillDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".viewDidDisappear"); }

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
};

using Log = std::vector<std::string>;

}  // namespace testsupport
