#pragma once

// The large trip of the money and report benchmarks, made with the tests' trip builder:
// 50 members (five groups of five; weights 1-3) in a EUR trip with USD and JPY rates, and
// `expenses` expenses, each paid by two members (one in EUR, one in USD) and shared by
// everyone in JPY, every tenth with one direct share. With `reportDetails`, every
// fiftieth expense is instead a repayment from one member to another, and every expense
// is named and dated, as the report shows them.

#include <memory>
#include <string>
#include <vector>

#include "model/Currency.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/TallifyModel.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/base/Date.h"
#include "platform/foundation/Decimal.h"
#include "tests/support/TripBuilder.h"

namespace benchsupport {

inline constexpr int kMembers = 50;
inline constexpr int kGroups = 5;
inline constexpr int kMembersPerGroup = 5;

struct LargeTrip {
  std::shared_ptr<coredata::ManagedObjectContext> context;
  std::shared_ptr<tallify::Trip> trip;
  tallify::Currency* main = nullptr;
  tallify::Currency* second = nullptr;
  tallify::Currency* third = nullptr;
};

// "<prefix><n>"; appended rather than `+`, which GCC 12 misreads at -O2 (-Wrestrict).
inline std::string numbered(const char* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

inline LargeTrip buildLargeTrip(int expenses, bool reportDetails) {
  using foundation::Decimal;
  using tallify::TripMember;
  using testsupport::TripBuilder;
  LargeTrip t;
  t.context = coredata::ManagedObjectContext::create(tallify::TallifyModel::shared());
  tallify::ExpenseType::preloadTypes(t.context.get());
  TripBuilder b(*t.context, "Large trip", "EUR");
  t.trip = std::static_pointer_cast<tallify::Trip>(b.trip->sharedFromThis());
  t.main = b.main();
  t.second = b.currency("USD");
  t.third = b.currency("JPY");
  b.rate(t.second, "1.0834");
  b.rate(t.third, "161.37");

  std::vector<tallify::Group*> groups;
  for (int g = 0; g < kGroups; ++g) groups.push_back(b.group(numbered("G", g)));
  std::vector<TripMember*> members;
  for (int i = 0; i < kMembers; ++i) {
    tallify::Group* group = i < kGroups * kMembersPerGroup ? groups[i / kMembersPerGroup] : nullptr;
    members.push_back(b.member(numbered("M", i), Decimal(1 + i % 3), group));
  }

  std::vector<TripBuilder::Paid> paid;
  std::vector<TripBuilder::Share> shares;
  for (int n = 0; n < expenses; ++n) {
    tallify::Expense* e = nullptr;
    if (reportDetails && n % 50 == 49) {
      // A repayment: one member pays another back.
      e = b.expense({{members[n % kMembers], Decimal::fromMantissa(2500 + n % 5000, -2), t.main}},
                    {{members[(n + 17) % kMembers], "1"}}, tallify::ExpenseType::kDebtTransferCode);
    } else {
      paid.clear();
      for (int k = 0; k < 2; ++k) {
        paid.push_back({members[(n * 7 + k * 13) % kMembers],
                        Decimal::fromMantissa(1000 + (n * 37 + k * 101) % 90000, -2), k == 0 ? t.main : t.second});
      }
      shares.clear();
      for (int i = 0; i < kMembers; ++i) {
        bool direct = n % 10 == 0 && i % 25 == n % 25;
        if (direct) {
          shares.push_back({members[i], nullptr, Decimal::fromMantissa(500 + n % 1000, 0), t.third});
        } else {
          shares.push_back({members[i], *members[i]->defaultWeight(), nullptr, t.third});
        }
      }
      e = b.expense(paid, shares);
    }
    if (reportDetails) {
      e->setName(numbered("Expense ", n));
      e->setExpenseDate(foundation::Date::fromTimeIntervalSince1970(1767225600.0 + (n % 400) * 3600.0));
    }
  }
  t.context->processPendingChanges();
  return t;
}

}  // namespace benchsupport
