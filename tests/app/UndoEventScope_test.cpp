#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/UndoEventScope.h"
#include "model/Trip.h"
#include "platform/foundation/Decimal.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/Session.h"
#include "tests/support/ScreenServices.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

using nlohmann::json;

// The view context as the application makes it: over a store, with an undo manager.
class UndoEventScopeTest : public ::testing::Test {
 protected:
  testsupport::ScopedTestEnvironment env;
  testsupport::ScopedScreenServices services;
  std::shared_ptr<coredata::ManagedObjectContext> context = services.context();
  std::shared_ptr<coredata::UndoManager> undo = context->undoManager();
  UndoEventScope scope{[this] { return context->undoManager(); }};

  // Runs one event's handler inside the scope as the session does; answers whether the
  // scope took it back (false also when the handler did not throw).
  bool event(const std::function<void()>& handler) {
    scope.beginEvent();
    try {
      handler();
    } catch (const std::runtime_error&) {
      return scope.cancelEvent();
    }
    scope.endEvent();
    return false;
  }
  std::vector<std::string> tripNames() const {
    std::vector<std::string> out;
    for (auto& trip : context->fetch<Trip>(Trip::fetchRequest())) out.push_back(trip->name().value_or("?"));
    return out;
  }
  std::shared_ptr<Trip> savedTrip(const std::string& name) {
    auto trip = Trip::initWithContext(context.get());
    trip->setName(name);
    EXPECT_TRUE(context->save());
    return trip;
  }
  static void fail() { throw std::runtime_error("store error"); }
};

// A screen whose button renames the trip and then fails, and whose other button renames it
// and succeeds.
class RenamingScreen : public uikit::UIViewController {
 public:
  std::shared_ptr<Trip> trip;
  std::shared_ptr<uikit::UIButton> failing, working;
  void viewDidLoad() override {
    failing = uikit::make<uikit::UIButton>();
    failing->addTarget([this](uikit::UIControl&) {
      trip->setName("half an event");
      throw foundation::DecimalError(foundation::DecimalError::Kind::Overflow, "the amount is out of range");
    }, uikit::UIControlEvents::TouchUpInside);
    working = uikit::make<uikit::UIButton>();
    working->addTarget([this](uikit::UIControl&) { trip->setName("renamed"); }, uikit::UIControlEvents::TouchUpInside);
    view()->addSubview(failing);
    view()->addSubview(working);
  }
};

TEST_F(UndoEventScopeTest, AFailingEventIsAnsweredTakenBackAndNeverSaved) {
  auto screen = std::make_shared<RenamingScreen>();
  screen->trip = savedTrip("Lisbon");
  auto window = uikit::make<uikit::UIWindow>();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  web::Session session(window, std::make_shared<UndoEventScope>([this] { return context->undoManager(); }));
  auto tap = [&](const std::shared_ptr<uikit::UIButton>& button) {
    const uint64_t v = json::parse(session.currentTree())["v"];
    return session.apply(json{{"v", v}, {"id", button->viewId()}, {"kind", "tap"}});
  };

  auto outcome = tap(screen->failing);
  EXPECT_EQ(outcome.status, 500);
  EXPECT_EQ(outcome.error, "the screen failed: the amount is out of range");
  EXPECT_EQ(screen->trip->name(), "Lisbon");
  EXPECT_EQ(undo->groupingLevel(), 0);
  EXPECT_NE(env.err.text().find("its changes were taken back"), std::string::npos);

  // The next event works, and a save stores it without the failed one.
  EXPECT_EQ(tap(screen->working).status, 200);
  EXPECT_EQ(screen->trip->name(), "renamed");
  ASSERT_TRUE(context->save());
  auto again = services.openAgain()->viewContext()->fetch<Trip>(Trip::fetchRequest());
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->name(), "renamed");
}

TEST_F(UndoEventScopeTest, AnEditorsGroupAcrossEventsIsLeftToTheEditor) {
  // Each step is one event; the editor opens its group in one and closes it in another.
  std::shared_ptr<Trip> trip;
  auto open = [&] {
    context->processPendingChanges();
    undo->beginUndoGrouping();
    trip = Trip::initWithContext(context.get());
    trip->setName("New");
  };
  auto type = [&](const char* name) { return [&trip, name] { trip->setName(name); }; };
  auto cancel = [&] {
    context->processPendingChanges();
    undo->endUndoGrouping();
    undo->undoNestedGroup();
  };
  auto save = [&] {
    context->processPendingChanges();
    undo->endUndoGrouping();
    ASSERT_TRUE(context->save());
  };

  // Cancel takes back everything since the editor opened.
  savedTrip("Kept");
  event(open);
  event(type("Porto"));
  event(cancel);
  EXPECT_EQ(tripNames(), std::vector<std::string>{"Kept"});
  EXPECT_EQ(undo->groupingLevel(), 0);

  // Save keeps it; a later editor's Cancel does not reach it.
  event(open);
  event(type("Porto"));
  event(save);
  EXPECT_EQ(undo->groupingLevel(), 0);
  event(open);
  event(cancel);
  EXPECT_EQ(tripNames(), (std::vector<std::string>{"Kept", "Porto"}));
  EXPECT_EQ(undo->groupingLevel(), 0);
}

TEST_F(UndoEventScopeTest, AFailedEventInsideAnEditorTakesBackOnlyThatEvent) {
  std::shared_ptr<Trip> trip;
  event([&] {
    undo->beginUndoGrouping();
    trip = Trip::initWithContext(context.get());
    trip->setName("New");
  });
  event([&] { trip->setName("Porto"); });
  // Renames, opens a group of its own inside the editor's, renames again, fails.
  EXPECT_TRUE(event([&] {
    trip->setName("Braga");
    undo->beginUndoGrouping();
    trip->setName("Faro");
    fail();
  }));
  EXPECT_EQ(trip->name(), "Porto");
  EXPECT_EQ(undo->groupingLevel(), 2);  // the scope's outermost group and the editor's
  // The editor's Cancel still takes back what it made.
  event([&] {
    undo->endUndoGrouping();
    undo->undoNestedGroup();
  });
  EXPECT_TRUE(tripNames().empty());
  EXPECT_EQ(undo->groupingLevel(), 0);
}

TEST_F(UndoEventScopeTest, AFailedEventThatOpenedAnEditorTakesBackTheEditorToo) {
  auto kept = savedTrip("Kept");
  EXPECT_TRUE(event([&] {
    kept->setName("Changed");
    undo->beginUndoGrouping();
    Trip::initWithContext(context.get())->setName("New");
    fail();
  }));
  EXPECT_EQ(tripNames(), std::vector<std::string>{"Kept"});
  EXPECT_EQ(undo->groupingLevel(), 0);
  // An ordinary event afterwards still records and closes its bracket.
  event([&] { kept->setName("Later"); });
  EXPECT_EQ(undo->groupingLevel(), 0);
  EXPECT_EQ(kept->name(), "Later");
}

TEST_F(UndoEventScopeTest, WhatCannotBeTakenBackIsSaidSo) {
  auto trip = savedTrip("Kept");
  // Registration switched off: nothing was recorded.
  undo->disableUndoRegistration();
  EXPECT_FALSE(event([&] {
    trip->setName("Changed");
    fail();
  }));
  undo->enableUndoRegistration();
  EXPECT_EQ(undo->groupingLevel(), 0);
  // An event that closes the editor's group and then fails leaves the group closed.
  event([&] { undo->beginUndoGrouping(); });
  EXPECT_FALSE(event([&] {
    undo->endUndoGrouping();
    fail();
  }));
  EXPECT_EQ(undo->groupingLevel(), 0);
  // No undo manager at all.
  context->setUndoManager(nullptr);
  EXPECT_FALSE(event([&] { fail(); }));
  context->setUndoManager(undo);
}

}  // namespace
}  // namespace tallify
