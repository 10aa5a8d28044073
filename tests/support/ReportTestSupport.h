#pragma once

// The trips the report tests read: a store-less context with the expense types, built
// with the shared trip builder; texts are their keys (the empty string table) and the
// locale is chosen by the test.

#include <memory>
#include <string>

#include "model/ExpenseType.h"
#include "model/TallifyModel.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/base/Date.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/StringTable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TripBuilder.h"

namespace testsupport {

// 5, 6 and 7 January 2026, noon UTC (the tests run with TZ=UTC).
inline foundation::Date day(int n) { return foundation::Date::fromTimeIntervalSince1970(1767614400.0 + (n - 5) * 86400.0); }

// A test's process state: en_US (or the given locale), keys as texts, a fresh context.
struct ReportEnvironment {
  explicit ReportEnvironment(const char* locale = "en_US") {
    env.setLocale(foundation::Locale(locale));
    env.setStringTable(std::make_shared<foundation::StringTable>());
    tallify::ExpenseType::preloadTypes(context.get());
  }
  // The application's own texts in place of the keys, as a user's report has them; false
  // when resources/Localizable.strings cannot be read.
  [[nodiscard]] bool useApplicationTexts() {
    auto texts = foundation::StringTable::load("resources/Localizable.strings");
    if (!texts) return false;
    env.setStringTable(std::make_shared<foundation::StringTable>(*texts));
    return true;
  }
  ScopedTestEnvironment env;
  std::shared_ptr<coredata::ManagedObjectContext> context =
      coredata::ManagedObjectContext::create(tallify::TallifyModel::shared());
};

// The names a trip of the tests is written with; the escaping tests replace them.
struct Names {
  std::string trip = "Rome";
  std::string group = "Family";
  std::string member = "Ann";
  std::string expense = "Dinner";
  std::string comment = "Good\nfood";
};

// Trip "Rome" in EUR with a USD rate of 1.25:
//  - the group Family (Ann a@example.com, Ben b@example.com) and Cid c@example.com alone;
//  - Dinner (6 Jan, comment "Good\nfood"): Ann pays 30 EUR for Ann, Ben and Cid;
//  - Taxi (5 Jan): Cid pays 10 USD (8 EUR) for Ann and Cid;
//  - Back (7 Jan), a repayment: Ben pays Cid 5 EUR.
// Balances in EUR: Family 11, Cid -11.
struct RichTrip : TripBuilder {
  explicit RichTrip(coredata::ManagedObjectContext& context, const Names& names = {})
      : TripBuilder(context, names.trip, "EUR") {
    rate("USD", "1.25");
    tallify::Group* family = group(names.group);
    ann = member(names.member, "1", family);
    ben = member("Ben", "1", family);
    cid = member("Cid");
    ann->member()->setEmail("a@example.com");
    ben->member()->setEmail("b@example.com");
    cid->member()->setEmail("c@example.com");
    dinner = expense({{ann, "30"}}, {{ann}, {ben}, {cid}});
    dinner->setName(names.expense);
    dinner->setExpenseDate(day(6));
    dinner->setComment(names.comment);
    taxi = expense({{cid, "10", currency("USD")}}, {{ann}, {cid}});
    taxi->setName("Taxi");
    taxi->setExpenseDate(day(5));
    back = expense({{ben, "5"}}, {{cid}}, tallify::ExpenseType::kDebtTransferCode);
    back->setName("Back");
    back->setExpenseDate(day(7));
  }
  tallify::TripMember* ann;
  tallify::TripMember* ben;
  tallify::TripMember* cid;
  tallify::Expense* dinner;
  tallify::Expense* taxi;
  tallify::Expense* back;
};

}  // namespace testsupport
