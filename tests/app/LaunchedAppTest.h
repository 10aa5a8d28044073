#pragma once

// The application launched as main() launches it, in a fresh app home, and driven as the
// page drives it. Header-only; for the application's tests (tf_app).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "platform/foundation/AppHome.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "platform/uikit/Driver.h"
#include "screens/trips/CommonMembersViewController.h"
#include "screens/trips/SettingsTableViewController.h"
#include "screens/trips/TallifyContainer.h"
#include "screens/trips/TripListFabMenuController.h"
#include "screens/trips/TripListRootController.h"
#include "screens/trips/TripListViewController.h"
#include "tests/support/TestEnvironment.h"

namespace tallify::testing {

using uikit::IndexPath;

// The launched application driven as the page drives it: every user action is one event
// inside the bracket the program puts around the renderer's events (the delegate's event
// scope), and what the store holds is read by a second container while the app runs.
class LaunchedAppTest : public ::testing::Test {
 protected:
  testsupport::ScopedTestEnvironment env;
  std::shared_ptr<uikit::UIApplication> application = env.application;
  std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
  std::unique_ptr<uikit::Driver> driver;
  std::shared_ptr<web::EventScope> scope;

  void SetUp() override {
    AppDelegate::setShared(delegate);
    ASSERT_TRUE(application->launch({}));
    driver = std::make_unique<uikit::Driver>(delegate->window());
    scope = delegate->makeEventScope();
  }
  void TearDown() override {
    uikit::UIApplication::removeAllDelegateInterceptors();
    AppDelegate::setShared(nullptr);
    hostframework::RAVApp::reset();
    ratingprompt::Appirater::reset();
  }

  // One user event, bracketed as the renderer brackets it; then what it left for later on
  // the main queue runs, as the program's main loop runs it after the event.
  uikit::Driver::Result event(const std::function<uikit::Driver::Result()>& action) {
    scope->beginEvent();
    auto result = action();
    scope->endEvent();
    driver->runUntilIdle();
    return result;
  }
  // A tap or a row's selection as one event, which the test expects to be taken.
  void tap(const std::shared_ptr<uikit::UIBarButtonItem>& item) {
    ASSERT_TRUE(event([&] { return driver->tap(item); }));
  }
  void tap(const std::shared_ptr<uikit::UIView>& view) {
    ASSERT_TRUE(event([&] { return driver->tap(view); }));
  }
  void select(uikit::UITableViewController& screen, IndexPath path) {
    ASSERT_TRUE(event([&] { return driver->selectRow(screen.tableView(), path); }));
  }
  template <class Screen>
  std::shared_ptr<Screen> top() {
    return std::dynamic_pointer_cast<Screen>(driver->topViewController());
  }
  std::shared_ptr<TripListFabMenuController> tripListFrame() {
    auto root = std::static_pointer_cast<TripListRootController>(delegate->window()->rootViewController());
    return std::static_pointer_cast<TripListFabMenuController>(root->viewControllers().front());
  }
  std::shared_ptr<TripListViewController> tripList() {
    return std::static_pointer_cast<TripListViewController>(tripListFrame()->rootViewController());
  }
  // Opens settings -> members from the trip list.
  std::shared_ptr<CommonMembersViewController> openMembers() {
    auto frame = tripListFrame();
    EXPECT_TRUE(event([&] { return driver->tap(frame->configButton); }));
    auto settings = top<SettingsTableViewController>();
    if (!settings) return nullptr;
    EXPECT_TRUE(event([&] {
      return driver->selectRow(settings->tableView(), IndexPath(0, SettingsTableViewController::kMembersRow));
    }));
    return top<CommonMembersViewController>();
  }
  uikit::Driver::Result retype(const std::shared_ptr<uikit::UITextField>& field, const std::string& text) {
    return event([&] { return driver->replace(field, uikit::TextRange{0, uikit::utf16Length(field->text())}, text); });
  }

  // What `describe` says of each object of `Entity` the store holds now (nothing: left
  // out), sorted, as a second container reads them.
  template <class Entity>
  std::vector<std::string> storedWhere(const std::function<std::optional<std::string>(const Entity&)>& describe) {
    foundation::Error error;
    auto again = TallifyContainer::open(foundation::AppHome::current(), &error);
    EXPECT_TRUE(again) << error.description();
    std::vector<std::string> out;
    if (!again) return out;
    for (auto& object : again->viewContext()->fetch<Entity>(Entity::fetchRequest())) {
      if (auto text = describe(*object)) out.push_back(*text);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // What the store check (the program STORE_CHECK names, as the browser suites run it)
  // finds wrong in the store now: "" when the store is whole.
  std::string storeFaults() {
    const char* checker = std::getenv("STORE_CHECK");
    if (!checker) return "STORE_CHECK names no program";
    const auto store = foundation::AppHome::current().pathFor(foundation::AppHome::Directory::Documents) /
                       TallifyContainer::kStoreFileName;
    const std::string command = std::string(checker) + " '" + store.string() + "' 2>&1";
    std::string said;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return "the store check did not start";
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) said.append(buffer, n);
    const int status = ::pclose(out);
    return status == 0 ? "" : said + "(exit status " + std::to_string(status) + ")";
  }
  // The names the store holds now, sorted.
  template <class Entity>
  std::vector<std::string> storedNames() {
    return storedWhere<Entity>([](const Entity& object) { return object.name().value_or(""); });
  }
};

}  // namespace tallify::testing
