#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "model/Currency.h"
#include "model/ExpenseType.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/UIKit.h"
#include "tests/support/ScreenServices.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TripBuilder.h"

namespace tallify::testing {

// Screens under test in a fresh test environment (app home, manual clock, application,
// storyboard registry, console capture), English, a string table that maps every key to
// itself except the formats listed below, and a view context whose pending changes the
// end of each event processes, as in the application. The context, with the expense types
// and the currency EUR, is installed as the screens' AppServices.
//
// This fixture's context has no store and no undo manager: a save with changes fails and
// nothing is undone. StoreScreensTest gives the screens a real store.
class ScreensTest : public ::testing::Test {
 protected:
  testsupport::ScopedTestEnvironment env;
  std::shared_ptr<foundation::ManualClock> clock = env.clock;
  std::unique_ptr<testsupport::ScopedScreenServices> services;
  std::shared_ptr<coredata::ManagedObjectContext> context;
  Currency* eur = nullptr;

  void SetUp() override {
    env.setLocale(foundation::Locale("en_US"));
    env.setStringTable(std::make_shared<foundation::StringTable>(
        std::map<std::string, std::string, std::less<>>{{"TRIP_ITEM_ADDITIONAL_INFO", "%@|%@|%@"}}));
    services = makeServices();
    context = services->context();
    ExpenseType::preloadTypes(context.get());
    auto currency = Currency::initWithContext(context.get());
    currency->setShortName("EUR");
    currency->setName("Euro");
    eur = currency.get();
    context->processPendingChanges();
    std::weak_ptr<coredata::ManagedObjectContext> weak = context;
    env.application->setPendingChangesHook([weak] {
      if (auto c = weak.lock()) c->processPendingChanges();
    });
  }

  // The services the screens reach; here over a store-less context.
  virtual std::unique_ptr<testsupport::ScopedScreenServices> makeServices() {
    return std::make_unique<testsupport::ScopedScreenServices>(
        coredata::ManagedObjectContext::create(TallifyModel::shared()));
  }

  // 2026-01-10 at hh:mm UTC.
  static foundation::Date at(int hour, int minute = 0) {
    return foundation::Date::fromTimeIntervalSince1970(1768003200.0 + hour * 3600.0 + minute * 60.0);
  }

  // A trip in EUR (or `main`) created and changed at `changed`.
  Trip* makeTrip(const std::string& name, foundation::Date changed, Currency* main = nullptr) {
    return testsupport::TripBuilder(*context, name, main ? main : eur).createdAt(changed).changedAt(changed).trip;
  }

  TripMember* addMember(Trip* trip, const std::string& name) {
    return testsupport::TripBuilder(*context, trip).member(name);
  }

  // An expense of `trip` paid by `payer` as the expense editor starts one; a repayment
  // when `repayment`.
  Expense* addExpense(Trip* trip, TripMember* payer, const std::string& amount, bool repayment = false) {
    return testsupport::TripBuilder(*context, trip).editorExpense("expense", payer, amount.c_str(), repayment);
  }

  // The end of a user event: pending changes reported, then the main queue's blocks.
  static void endEvent() { uikit::UIApplication::shared()->finishEvent(); }
};

// ScreensTest over a store made as the application makes it, in the test's app home: the
// view context carries a new undo manager, saves write to "Tallify.sqlite", and
// services->lockStore() makes them fail. The expense types and EUR are saved before the
// test begins, so the context starts without changes and with nothing to undo.
class StoreScreensTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    ASSERT_TRUE(services->services()->trySaveContext());
  }
  std::unique_ptr<testsupport::ScopedScreenServices> makeServices() override {
    return std::make_unique<testsupport::ScopedScreenServices>();
  }
};

}  // namespace tallify::testing
