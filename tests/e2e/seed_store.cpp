// Writes the browser tests' store into an app home through the application's own code:
// the first-run seeding (currencies, expense types, "firstRun"), then three trips.
//
//   e2e_seed_store --home DIR [--extra N] [--expenses N] [--set list|rome|report|long|wide|rtl|rtlpay|rows]
//                  [--fixtures DIR]
//
// With --expenses N (the list set), "Alps" holds N more expenses "Expense 1" .. "Expense N",
// one a day back from 2026-01-09, each paid by Anna and shared by Anna and Bert.
// With --extra N, N more trips "Trip 1" .. "Trip N" (EUR, no members, no expenses) changed
// before the three, so they follow them in the list. With --fixtures DIR, the photo files
// the expense flows upload are written there: "photo.jpg" (640x480 JPEG), "photo.png"
// (320x240 PNG) and "text.jpg" (plain text under an image's name).
//
// --set rome (the expense flows): one trip "Rome" in EUR, trip members Anna (weight 1),
// Bert (1) and Carla (2), rates 1 EUR = 1.25 USD = 0.8 GBP, no expenses.
//
// --set report (the report flows): one trip "Paris" in EUR, 1 EUR = 1.25 USD; the group
// "Family" of Anna (anna@example.org, weight 1) and Bert (bert@example.org, 1), then Carla
// (carla@example.org, 2) and Dan (dan@example.org, 1), each a trip member by that weight:
//   "Hotel"   2026-01-10, Anna pays 300 EUR, all four share by weight (60 per unit)
//   "Museum"  2026-01-11, Carla pays 50 USD (40 EUR), all four share by weight (8 EUR per
//             unit), commented "Tickets for everyone"
// -> spent 340 EUR, 85 EUR per person; balances Family 164, Carla -96, Dan -68 EUR.
//
// --set long (the long-names flow): the report set, with the trip, Carla and the museum
// named by 200 characters each: the first name followed by one unbroken word (longName).
//
// --set wide (names and amounts at their widest, as people type them): one trip "Grand tour
// of the lakes ..." (200 characters in words) in EUR, 1 EUR = 1.25 USD, with the group
// "Family" of Anna and Bert, then Dan and "Maximilian Alexander Fitzgerald-Montgomery von
// Hohenbergheim" (60 characters), each of weight 1:
//   "Hotel"   2026-01-10, Anna pays 300 EUR, all four share
//   "Villa"   2026-01-11, Maximilian pays 123456789012.34 EUR, all four share
//   "Ferry"   2026-01-12, Dan pays 99999999.99 USD, all four share
// -> balances and both suggested payments (Family and Dan pay Maximilian) of 11 digits.
//
// --set rtl (a right-to-left name where rows are narrow): one trip "Cairo" in EUR with the
// trip members "محمد عبد الله" (weight 1) and Anna (1):
//   "Hotel"   2026-01-10, محمد عبد الله pays 123456789012.34 EUR, both share
//
// --set rtlpay (who pays whom with right-to-left names): one trip "Doha" in EUR with the
// trip members "محمد عبد الله الكبير", "علي حسن" and "Alice Martin" (weight 1 each):
//   "Dinner"  2026-01-10, Alice Martin pays 300 EUR, all three share
//   "Taxi"    2026-01-11, محمد عبد الله الكبير and علي حسن pay 30 EUR each, all three share
// -> balances Alice Martin 180, the other two -90 EUR each; suggested payments: each of
//    the two pays Alice Martin 90 EUR.
//
// --set rows (rows deleted from editing tables): one trip "Oslo" in EUR with the trip
// members Anna, Bert, Carla and Dan (weight 1 each), rates 1 EUR = 1.25 USD = 0.8 GBP =
// 160 JPY = 11 SEK:
//   "Dinner"  2026-01-10, Anna, Bert, Carla and Dan pay 10 EUR each, all four share
//   "Ferry" and "Museum" two days and a day after, "Taxi" and "Lunch" a day and two days
//   before, Anna pays 10 EUR of each, all four share
//
// --set list (the default), newest change first (as the list must show them):
//   "<b>&amp;"  2026-01-10 11:00 UTC, USD, no members, no expenses    -> 0 USD, count 0
//   "Alps"      2026-01-10 10:00 UTC, EUR, Anna and Bert, two expenses
//               (120.50 + 30) and one repayment of 20                -> 150.5 EUR, count 3
//   "Lisbon"    2026-01-10 09:00 UTC, EUR, Carla, one expense of 12.345 -> 12.35 EUR, count 1

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "model/Expense.h"
#include "model/ExpenseType.h"
#include "model/Group.h"
#include "model/Member.h"
#include "model/TripMember.h"
#include "platform/foundation/AppHome.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/TripBuilder.h"

using namespace tallify;
using testsupport::TripBuilder;

namespace {

coredata::ManagedObjectContext* context = nullptr;

// 2026-01-10 at `hour`:00 UTC.
foundation::Date at(int hour) { return foundation::Date::fromTimeIntervalSince1970(1768003200.0 + hour * 3600.0); }

// A trip in the seeded currency `code`, created and changed at `hour`.
TripBuilder trip(const std::string& name, int hour, const std::string& code) {
  Currency* main = TripBuilder::findCurrency(*context, code);
  if (!main) {
    std::fprintf(stderr, "seed: no currency %s\n", code.c_str());
    std::exit(1);
  }
  TripBuilder built(*context, name, main);
  built.createdAt(at(hour)).changedAt(at(hour));
  return built;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "seed: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

void writeFixtures(const std::string& dir) {
  writeFile(dir + "/photo.jpg", testsupport::makeJpeg(640, 480, 200, 60, 40));
  writeFile(dir + "/photo.png", testsupport::makePng(320, 240));
  const std::string text = "not a picture\n";
  writeFile(dir + "/text.jpg", std::vector<uint8_t>(text.begin(), text.end()));
}

void seedRome() {
  TripBuilder rome = trip("Rome", 10, "EUR");
  rome.member("Anna", "1");
  rome.member("Bert", "1");
  rome.member("Carla", "2");
  rome.rate("USD", "1.25");
  rome.rate("GBP", "0.8");
  rome.changedAt(at(10));
}

// `name` made 200 characters long by one word of letters after it.
std::string longName(const std::string& name) {
  std::string out = name + " ";
  for (size_t i = 0; out.size() < 200; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

void seedReport(bool longNames) {
  const auto name = [&](const std::string& n) { return longNames ? longName(n) : n; };
  TripBuilder paris = trip(name("Paris"), 10, "EUR");
  Currency* usd = paris.currency("USD");
  paris.rate(usd, "1.25");
  Group* family = paris.group("Family");
  auto member = [&](const std::string& name, const char* weight, Group* group, const std::string& email) {
    TripMember* added = paris.member(name, weight, group);
    added->member()->setEmail(email);
    return added;
  };
  TripMember* anna = member("Anna", "1", family, "anna@example.org");
  TripMember* bert = member("Bert", "1", family, "bert@example.org");
  TripMember* carla = member(name("Carla"), "2", nullptr, "carla@example.org");
  TripMember* dan = member("Dan", "1", nullptr, "dan@example.org");
  const std::vector<TripBuilder::Share> everyone = {{anna, "1"}, {bert, "1"}, {carla, "2"}, {dan, "1"}};
  Expense* hotel = paris.expense({{anna, "300"}}, everyone);
  hotel->setName("Hotel");
  hotel->setCreationDate(at(10));
  hotel->setExpenseDate(at(10));
  Expense* museum = paris.expense({{carla, "50", usd}}, everyone);
  museum->setName(name("Museum"));
  museum->setComment("Tickets for everyone");
  museum->setCreationDate(at(24 + 10));
  museum->setExpenseDate(at(24 + 10));
  paris.changedAt(at(10));
}

// `first` followed by words up to `length` characters.
std::string wordyName(const std::string& first, size_t length) {
  static const char* const words[] = {"of", "the", "lakes", "and", "mountains", "with", "friends", "by", "train"};
  std::string out = first;
  for (size_t i = 0; out.size() < length; ++i) out += std::string(" ") + words[i % std::size(words)];
  out.resize(length);
  return out;
}

void seedWide() {
  TripBuilder tour = trip(wordyName("Grand tour", 200), 10, "EUR");
  Currency* usd = tour.currency("USD");
  tour.rate(usd, "1.25");
  Group* family = tour.group("Family");
  TripMember* anna = tour.member("Anna", "1", family);
  TripMember* bert = tour.member("Bert", "1", family);
  TripMember* dan = tour.member("Dan", "1");
  TripMember* max = tour.member("Maximilian Alexander Fitzgerald-Montgomery von Hohenbergheim", "1");
  const std::vector<TripBuilder::Share> everyone = {{anna, "1"}, {bert, "1"}, {dan, "1"}, {max, "1"}};
  const struct {
    const char* name;
    TripMember* payer;
    const char* amount;
    Currency* currency;
    int day;
  } expenses[] = {{"Hotel", anna, "300", nullptr, 0}, {"Villa", max, "123456789012.34", nullptr, 1},
                  {"Ferry", dan, "99999999.99", usd, 2}};
  for (const auto& e : expenses) {
    Expense* added = tour.expense({{e.payer, e.amount, e.currency}}, everyone);
    added->setName(e.name);
    added->setCreationDate(at(24 * e.day + 10));
    added->setExpenseDate(at(24 * e.day + 10));
  }
  tour.changedAt(at(10));
}

// An Arabic name: "Muhammad Abd Allah", written right to left.
void seedRightToLeft() {
  TripBuilder cairo = trip("Cairo", 10, "EUR");
  TripMember* muhammad = cairo.member("\u0645\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0644\u0647", "1");
  TripMember* anna = cairo.member("Anna", "1");
  Expense* hotel = cairo.expense({{muhammad, "123456789012.34"}}, {{muhammad, "1"}, {anna, "1"}});
  hotel->setName("Hotel");
  hotel->setCreationDate(at(10));
  hotel->setExpenseDate(at(10));
  cairo.changedAt(at(10));
}

// Two Arabic names ("Muhammad Abd Allah al-Kabir", "Ali Hassan") and a Latin one.
void seedRightToLeftPayments() {
  TripBuilder doha = trip("Doha", 10, "EUR");
  TripMember* muhammad = doha.member(
      "\u0645\u062d\u0645\u062f \u0639\u0628\u062f \u0627\u0644\u0644\u0647 \u0627\u0644\u0643\u0628\u064a\u0631", "1");
  TripMember* ali = doha.member("\u0639\u0644\u064a \u062d\u0633\u0646", "1");
  TripMember* alice = doha.member("Alice Martin", "1");
  Expense* dinner = doha.expense({{alice, "300"}}, {{muhammad, "1"}, {ali, "1"}, {alice, "1"}});
  dinner->setName("Dinner");
  dinner->setCreationDate(at(10));
  dinner->setExpenseDate(at(10));
  Expense* taxi = doha.expense({{muhammad, "30"}, {ali, "30"}}, {{muhammad, "1"}, {ali, "1"}, {alice, "1"}});
  taxi->setName("Taxi");
  taxi->setCreationDate(at(34));
  taxi->setExpenseDate(at(34));
  doha.changedAt(at(34));
}

void seedRows() {
  TripBuilder oslo = trip("Oslo", 10, "EUR");
  std::vector<TripBuilder::Share> everyone;
  std::vector<TripBuilder::Paid> payers;
  for (const char* name : {"Anna", "Bert", "Carla", "Dan"}) {
    TripMember* added = oslo.member(name, "1");
    everyone.push_back({added, "1"});
    payers.push_back({added, "10"});
  }
  const struct {
    const char* code;
    const char* rate;
  } rates[] = {{"USD", "1.25"}, {"GBP", "0.8"}, {"JPY", "160"}, {"SEK", "11"}};
  for (const auto& r : rates) oslo.rate(r.code, r.rate);
  Expense* dinner = oslo.expense(payers, everyone);
  dinner->setName("Dinner");
  dinner->setCreationDate(at(10));
  dinner->setExpenseDate(at(10));
  const struct {
    const char* name;
    int day;
  } others[] = {{"Ferry", 2}, {"Museum", 1}, {"Taxi", -1}, {"Lunch", -2}};
  for (const auto& o : others) {
    Expense* added = oslo.expense({payers[0]}, everyone);
    added->setName(o.name);
    added->setCreationDate(at(24 * o.day + 10));
    added->setExpenseDate(at(24 * o.day + 10));
  }
  oslo.changedAt(at(10));
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  std::string set = "list";
  std::string fixtures;
  int extra = 0;
  int expenses = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0) home = argv[i + 1];
    if (std::strcmp(argv[i], "--extra") == 0) extra = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--expenses") == 0) expenses = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--set") == 0) set = argv[i + 1];
    if (std::strcmp(argv[i], "--fixtures") == 0) fixtures = argv[i + 1];
  }
  if (set != "list" && set != "rome" && set != "report" && set != "long" && set != "wide" && set != "rtl" &&
      set != "rtlpay" && set != "rows") {
    std::fprintf(stderr, "seed: unknown set %s\n", set.c_str());
    return 2;
  }
  if (home.empty()) {
    std::fprintf(stderr, "usage: e2e_seed_store --home DIR\n");
    return 2;
  }
  foundation::AppHome::setCurrent(home);
  auto delegate = std::make_shared<AppDelegate>();
  delegate->runFirstRunStep();
  context = delegate->persistentContainer()->viewContext().get();
  if (!fixtures.empty()) writeFixtures(fixtures);

  if (set == "rome") {
    seedRome();
    delegate->saveContext();
    std::printf("seeded Rome into %s\n", home.c_str());
    return 0;
  }

  if (set == "report" || set == "long") {
    seedReport(set == "long");
    delegate->saveContext();
    std::printf("seeded Paris into %s\n", home.c_str());
    return 0;
  }

  if (set == "wide") {
    seedWide();
    delegate->saveContext();
    std::printf("seeded the grand tour into %s\n", home.c_str());
    return 0;
  }

  if (set == "rtl") {
    seedRightToLeft();
    delegate->saveContext();
    std::printf("seeded Cairo into %s\n", home.c_str());
    return 0;
  }

  if (set == "rtlpay") {
    seedRightToLeftPayments();
    delegate->saveContext();
    std::printf("seeded Doha into %s\n", home.c_str());
    return 0;
  }

  if (set == "rows") {
    seedRows();
    delegate->saveContext();
    std::printf("seeded Oslo into %s\n", home.c_str());
    return 0;
  }

  trip("<b>&amp;", 11, "USD");

  TripBuilder alps = trip("Alps", 10, "EUR");
  TripMember* anna = alps.member("Anna");
  TripMember* bert = alps.member("Bert");
  alps.editorExpense("Hotel", anna, "120.50");
  alps.editorExpense("Dinner", bert, "30");
  alps.editorExpense("Repayment", bert, "20", /*repayment=*/true);
  for (int i = 1; i <= expenses; ++i) {
    const std::string amount = std::to_string(i % 90 + 10) + ".25";
    Expense* added = alps.expense({{anna, amount.c_str()}}, {{anna, "1"}, {bert, "1"}});
    added->setName("Expense " + std::to_string(i));
    added->setCreationDate(at(-24 * i));
    added->setExpenseDate(at(-24 * i));
  }

  TripBuilder lisbon = trip("Lisbon", 9, "EUR");
  lisbon.editorExpense("Tram", lisbon.member("Carla"), "12.345");

  std::vector<TripBuilder> more;
  for (int i = 1; i <= extra; ++i) more.push_back(trip("Trip " + std::to_string(i), 8 - i, "EUR"));

  // The factories date what they make "now": keep the trips' own change dates.
  alps.changedAt(at(10));
  lisbon.changedAt(at(9));
  for (int i = 1; i <= extra; ++i) more[static_cast<size_t>(i - 1)].changedAt(at(8 - i));
  delegate->saveContext();
  std::printf("seeded %d trips into %s\n", 3 + extra, home.c_str());
  return 0;
}
