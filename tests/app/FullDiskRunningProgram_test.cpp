// The running program and a store it cannot write (a full disk, an I/O error): a first start
// whose seeding cannot be saved, and a stop whose last save fails, end with the error and
// what to do, and a failure status, never an abort; the next start with room goes on whole.
// A table with no key left for a new entry refuses that entry, saying so.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;
using testsupport::bytesOf;
using testsupport::kAddressLine;

// The distinct codes of the currency list `file`.
size_t currencyCodes(const fs::path& file) {
  const std::string xml = bytesOf(file), open = "<ALPHABETIC_CODE>", close = "</ALPHABETIC_CODE>";
  std::set<std::string> codes;
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const size_t begin = at + open.size();
    codes.insert(xml.substr(begin, xml.find(close, begin) - begin));
  }
  return codes.size();
}

// Whether `later` follows `earlier` in `text`, both there.
bool saysInOrder(const std::string& text, const std::string& earlier, const std::string& later) {
  const size_t first = text.find(earlier);
  return first != std::string::npos && text.find(later, first + earlier.size()) != std::string::npos;
}

using FullDiskRunningProgram = testsupport::ProgramHomeTest;

// The first start of a fresh home makes its store, then seeds it with the currencies and
// the expense types. Where there is room for the empty store but not for the seeding (here
// the store may not grow beyond the pages it was made with, and the currency list is
// longer than those pages hold), the start says what failed and what to do and exits 1,
// keeping nothing of the seeding and no mark of it; the next start, with room, seeds the
// store whole.
TEST_F(FullDiskRunningProgram, AFirstStartWhoseSeedingCannotBeSavedFailsAndTheNextSeedsWhole) {
  const fs::path resources = root_ / "resources";
  ASSERT_TRUE(testsupport::copyShippedResources(resources));
  const fs::path list = resources / "currencies.xml";
  std::string xml = bytesOf(list);
  const size_t end = xml.rfind("</ISO_CCY_CODES>");
  ASSERT_NE(end, std::string::npos);
  std::string more;
  for (char second = 'A'; second <= 'Z'; ++second) {
    for (char third = 'A'; third <= 'Z'; ++third) {
      const std::string code = std::string("Q") + second + third;
      more += "  <ISO_CURRENCY>\n    <CURRENCY>Currency " + code + " of a test that needs room</CURRENCY>\n"
              "    <ALPHABETIC_CODE>" + code + "</ALPHABETIC_CODE>\n  </ISO_CURRENCY>\n";
    }
  }
  xml.insert(end, more);
  std::ofstream(list, std::ios::binary | std::ios::trunc) << xml;
  const std::string withResources = "TALLIFY_RESOURCES=" + resources.string();
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  const fs::path defaults = home_ / "Library" / "Preferences" / "com.tallify.app.plist";

  {
    TallifyProcess full(home_, {}, {withResources, "TALLIFY_TEST_STORE_MAX_PAGES=1"});
    ASSERT_TRUE(full.started());
    EXPECT_EQ(full.waitForExit(), 1) << "an exit of its own, not an abort: " << full.output();
    const std::string said = full.output();
    EXPECT_TRUE(saysInOrder(said, "Unresolved error Error Domain=CoreDataErrorDomain Code=134030 \"The store could not "
                                  "insert Currency/p",
                            "database or disk is full"))
        << said;
    EXPECT_TRUE(saysInOrder(said, "database or disk is full",
                            "Tallify cannot save to its store " + store.string() +
                                ". Free some space on its disk and make sure the folder is yours and writable, then "
                                "start Tallify again."))
        << said;
    EXPECT_EQ(said.find(kAddressLine), std::string::npos) << said;
  }
  EXPECT_EQ(testsupport::storeRows(home_, "Currency"), 0) << "nothing of the seeding is kept";
  EXPECT_EQ(testsupport::storeRows(home_, "ExpenseType"), 0);
  EXPECT_EQ(bytesOf(defaults).find("firstRun"), std::string::npos) << "the home is not marked as seeded";

  TallifyProcess roomy(home_, {}, {withResources});
  ASSERT_TRUE(roomy.waitForOutput(kAddressLine)) << roomy.output();
  EXPECT_EQ(roomy.stop(), 0) << roomy.output();
  EXPECT_EQ(testsupport::storeRows(home_, "Currency"), static_cast<int64_t>(currencyCodes(list)));
  EXPECT_EQ(testsupport::storeRows(home_, "ExpenseType"), 2);
  EXPECT_NE(bytesOf(defaults).find("firstRun"), std::string::npos);
}

// A stop signal with a change not saved yet (the test's unsaved change, which only the
// way out's last save can write) while the store cannot be written (its journal cannot be
// made: its name is a link into a folder that is gone, which reads pass over): the stop
// says which changes are lost, with the error, the store and what to do, goes its way to
// the end ("Tallify stopped") and exits 1. The store keeps what it held; the next start
// opens it and stops cleanly.
TEST_F(FullDiskRunningProgram, AStopWhoseSaveFailsSaysWhatIsLostEndsItsWayAndFails) {
  ASSERT_TRUE(testsupport::seedStore(home_, "report"));
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  {
    TallifyProcess program(home_, {}, {"TALLIFY_TEST_LEAVE_UNSAVED=Paris"});
    ASSERT_TRUE(program.address()) << program.output();
    testsupport::BlockedStoreJournal blocked(home_, root_ / "gone");
    EXPECT_EQ(program.stop(), 1) << "an exit of its own, not an abort: " << program.output();
    const std::string said = program.output();
    EXPECT_TRUE(saysInOrder(said, "Unresolved error Error Domain=CoreDataErrorDomain Code=134030",
                            "Tallify could not save its last changes (changed: 1 Trip) to its store " + store.string() +
                                "; they are lost. Free some space on its disk"))
        << said;
    EXPECT_TRUE(saysInOrder(said, "they are lost", "Tallify stopped\n")) << "the way out goes on: " << said;
  }
  EXPECT_EQ(testsupport::storeRows(home_, "Trip WHERE name = 'Paris'"), 1);
  TallifyProcess again(home_, {}, {});
  ASSERT_TRUE(again.waitForOutput(kAddressLine)) << again.output();
  EXPECT_EQ(again.stop(), 0) << again.output();
}

// A store whose table holds the largest key there is (a hand edit gave the last expense that
// key, its rows following it): the program starts on it and shows the trip's report. Booking
// a payment needs a new expense, for which the table has no key: the booking's save is
// refused, saying so, and nothing is added or given a key twice. The program stops cleanly.
TEST_F(FullDiskRunningProgram, AStoreWhoseTableHoldsTheLargestKeyStartsAndSaysWhyANewEntryIsNotSaved) {
  ASSERT_TRUE(testsupport::seedStore(home_, "report"));
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  const char* edit =
      "UPDATE Payer SET expense = 9223372036854775807 WHERE expense = (SELECT max(id) FROM Expense);"
      "UPDATE Participant SET expense = 9223372036854775807 WHERE expense = (SELECT max(id) FROM Expense);"
      "UPDATE Expense SET id = 9223372036854775807 WHERE id = (SELECT max(id) FROM Expense);";
  EXPECT_EQ(sqlite3_exec(db, edit, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const int64_t expenses = testsupport::storeRows(home_, "Expense");
  const int64_t payers = testsupport::storeRows(home_, "Payer");
  const char* kLastPayers = "Payer WHERE expense = 9223372036854775807";
  const int64_t lastPayers = testsupport::storeRows(home_, kLastPayers);
  ASSERT_GT(lastPayers, 0);
  {
    TallifyProcess program(home_, {}, {});
    const auto address = program.address();
    ASSERT_TRUE(address) << program.output();
    testsupport::RunningPage page(address->first, address->second);
    ASSERT_TRUE(testsupport::bookCarlasPayment(page)) << program.output();
    EXPECT_TRUE(page.shows("Not saved")) << program.output();
    EXPECT_TRUE(page.shows("The payment was not booked: Tallify's store has no room for new entries in its table "
                           "Expense (it has used the largest number an entry there can have)."));
    EXPECT_FALSE(page.shows("Payment booked"));
    EXPECT_EQ(program.stop(), 0) << program.output();
  }
  EXPECT_EQ(testsupport::storeRows(home_, "Expense"), expenses);
  EXPECT_EQ(testsupport::storeRows(home_, "Payer"), payers);
  EXPECT_EQ(testsupport::storeRows(home_, "Expense WHERE id = 9223372036854775807"), 1);
  EXPECT_EQ(testsupport::storeRows(home_, kLastPayers), lastPayers);
}

}  // namespace
}  // namespace tallify
