#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Factories.h"
#include "model/Member.h"
#include "model/Payer.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "tests/platform/uikit/UIKitTestSupport.h"

namespace tallify::testing {

// Screens under test: a fresh application and storyboard registry (UIKitTest), English,
// a manual clock, a string table that maps every key to itself except the formats listed
// in `formats`, and a view context without a store whose pending changes the end of each
// event processes, as in the application.
class ScreensTest : public uikit::testing::UIKitTest {
 protected:
  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>();
  std::shared_ptr<coredata::ManagedObjectContext> context;
  Currency* eur = nullptr;

  void SetUp() override {
    UIKitTest::SetUp();
    foundation::Clock::setCurrent(clock);
    foundation::Locale::setCurrent(foundation::Locale("en_US"));
    foundation::StringTable::setShared(std::make_shared<foundation::StringTable>(
        std::map<std::string, std::string, std::less<>>{{"TRIP_ITEM_ADDITIONAL_INFO", "%@|%@|%@"}}));
    context = coredata::ManagedObjectContext::create(TallifyModel::shared());
    ExpenseType::preloadTypes(context.get());
    auto currency = Currency::initWithContext(context.get());
    currency->setShortName("EUR");
    currency->setName("Euro");
    eur = currency.get();
    context->processPendingChanges();
    std::weak_ptr<coredata::ManagedObjectContext> weak = context;
    uikit::UIApplication::shared()->setPendingChangesHook([weak] {
      if (auto c = weak.lock()) c->processPendingChanges();
    });
  }

  void TearDown() override {
    UIKitTest::TearDown();
    foundation::StringTable::setShared(nullptr);
    foundation::Locale::resetCurrent();
    foundation::Clock::setCurrent(nullptr);
  }

  // 2026-01-10 at hh:mm UTC.
  static foundation::Date at(int hour, int minute = 0) {
    return foundation::Date::fromTimeIntervalSince1970(1768003200.0 + hour * 3600.0 + minute * 60.0);
  }

  // A trip in EUR changed at `changed`.
  Trip* makeTrip(const std::string& name, foundation::Date changed, Currency* main = nullptr) {
    auto trip = Trip::initWithContext(context.get());
    trip->setName(name);
    trip->setCreationDate(changed);
    trip->setModificationDate(changed);
    trip->setMainCurrency(main ? main : eur);
    return trip.get();
  }

  TripMember* addMember(Trip* trip, const std::string& name) {
    auto member = Member::initWithContext(context.get());
    member->setName(name);
    member->setDefaultWeight(foundation::Decimal(1));
    return TripMember::initWithMember(member.get(), trip, context.get()).get();
  }

  // An expense of `trip` paid by `payer`; a repayment when `repayment`.
  Expense* addExpense(Trip* trip, TripMember* payer, const std::string& amount, bool repayment = false) {
    auto expense = makeNewExpense("expense", trip, context.get());
    auto p = addPayerToExpense(payer, expense.get(), context.get());
    p->setAmount(foundation::Decimal::parse(amount));
    if (repayment) expense->setExpenseType(ExpenseType::getDebtTransferExpenseType(context.get()).get());
    return expense.get();
  }

  // The end of a user event: pending changes reported, then the main queue's blocks.
  static void endEvent() { uikit::UIApplication::shared()->finishEvent(); }
};

}  // namespace tallify::testing
