// The running program, driven as the page drives it, while its saves fail (its file-size
// limit lowered to 0 from outside, as `prlimit --pid P --fsize=0:` does, and lifted again
// later): what the page says of each change it could not save is true. A change made
// straight from a list (a payment booked, an expense, a member or a group deleted) and an
// editor's Delete are taken back at once, the page shows what the store holds and says
// which change was not made; the member and group editors stay open with what Done could
// not save, as the trip and expense editors do, and promise only the Cancel they show.
// Nothing taken back or cancelled is stored by a later save, and the stop has nothing to
// name as lost.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/ProcessLimit.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/RunningPage.h"
#include "tests/app/TallifyProcess.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::RunningPage;
using testsupport::TallifyProcess;

// Why a save under the file-size limit 0 fails, and what to do, after what was not made.
std::string notMade(const std::string& what) {
  return what + ": Tallify's store would grow past the file-size limit Tallify was started with (ulimit -f). To save "
                "more, start Tallify with a larger limit.";
}
// The same of a change its editor keeps.
constexpr const char* kKept =
    "Your changes could not be saved and are still here: Tallify's store would grow past the file-size limit Tallify "
    "was started with (ulimit -f). Cancel to undo them; to save more, start Tallify with a larger limit.";
constexpr const char* kLost = "could not save its last changes";
// The group editor's name field, by its placeholder.
constexpr const char* kGroupField = "Family, Club, ...";

// Taps of a person, in order; false at the first one the page did not take.
using Steps = std::function<bool(RunningPage&)>;

bool openMembers(RunningPage& page) { return page.tapButton("Settings") && page.tapRow("Members"); }
bool addMember(RunningPage& page, const std::string& name, const std::string& weight) {
  return page.tapButton("+") && page.typeInto("Name", name) && page.typeInto("1", weight);
}
// The group list, from Anna's editor's group picker.
bool openGroups(RunningPage& page) {
  return openMembers(page) && page.tapRow("Anna") && page.tapRow("Group") && page.tapButton("Groups");
}

// A program over the report set's store (the trip Paris; Anna and Bert in the group
// Family, Carla and Dan; the expenses Hotel and Museum), whose file-size limit a test
// lowers to 0 and lifts again.
class ChangesNotSavedRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  std::optional<TallifyProcess> program;
  std::optional<RunningPage> page;
  rlim_t limit_ = RLIM_INFINITY;

  void start() {
    fs::remove_all(home_);
    ASSERT_TRUE(testsupport::seedStore(home_, "report"));
    program.emplace(home_, std::vector<std::string>{}, std::vector<std::string>{});
    const auto address = program->address();
    ASSERT_TRUE(address) << program->output();
    page.emplace(address->first, address->second);
  }
  void savesFail() { ASSERT_TRUE(testsupport::setSoftLimitOf(program->pid(), RLIMIT_FSIZE, 0, &limit_)); }
  void roomBack() { ASSERT_TRUE(testsupport::setSoftLimitOf(program->pid(), RLIMIT_FSIZE, limit_)); }
  // SIGTERM: the stop takes the whole way out and has nothing it could not save.
  void stopCleanly() {
    EXPECT_EQ(program->stop(), 0) << program->output();
    EXPECT_EQ(program->output().find(kLost), std::string::npos) << program->output();
    EXPECT_NE(program->output().find("Tallify stopped"), std::string::npos) << program->output();
  }
  int64_t stored(const std::string& rows) { return testsupport::storeRows(home_, rows); }
};

// Booking a suggested payment whose save fails: never "Payment booked"; the alert says it
// was not booked and why, the suggestion stays, and the trip's expenses do not list it.
// With room back another booking is saved; the stop ends with status 0, and the store, as
// the page, holds that one and not the first.
TEST_F(ChangesNotSavedRunningProgram, ABookingWhoseSaveFailsIsSaidNotBookedAndIsNowhere) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(page->tapRow("Paris") && page->tapButton("Report") && page->tapButton("Settle up"));
  ASSERT_NO_FATAL_FAILURE(savesFail());
  ASSERT_TRUE(page->tapButton("Book this payment", "Carla pays Family") && page->tapButton("Book this payment"));
  EXPECT_FALSE(page->shows("Payment booked"));
  EXPECT_TRUE(page->shows("Not saved") && page->shows(notMade("The payment was not booked"))) << program->output();
  ASSERT_TRUE(page->tapButton("OK"));
  EXPECT_TRUE(page->shows("Carla pays Family")) << "still suggested";

  ASSERT_NO_FATAL_FAILURE(roomBack());
  ASSERT_TRUE(page->tapButton("Book this payment", "Dan pays Family") && page->tapButton("Book this payment"));
  EXPECT_TRUE(page->shows("Payment booked"));
  ASSERT_TRUE(page->tapButton("OK"));
  EXPECT_TRUE(page->shows("Carla pays Family"));
  EXPECT_FALSE(page->shows("Dan pays Family"));
  ASSERT_TRUE(page->tapButton("Back") && page->tapButton("Expenses"));
  EXPECT_TRUE(page->shows("Dan paid Family"));
  EXPECT_FALSE(page->shows("Carla paid Family"));
  stopCleanly();
  EXPECT_EQ(stored("Expense WHERE name = 'Carla paid Family'"), 0);
  EXPECT_EQ(stored("Expense WHERE name = 'Dan paid Family'"), 1);
}

// Each change made straight from a list, and each editor's Delete and Done, with its save
// failing. The alert says what was not made (taken back) or that the editor keeps it, and
// promises no Cancel the page does not show; the page then shows what the store holds, or
// the editor with the change. With room back, another change is saved, or Done again: the
// store then holds none of what was taken back or cancelled, and exactly what Done stored.
TEST_F(ChangesNotSavedRunningProgram, EachChangeWhoseSaveFailsIsTakenBackOrKeptInItsEditorAndSaidSo) {
  struct Case {
    const char* what;
    Steps reach;    // with saves working: to where the change is made
    Steps change;   // the change, whose save fails
    std::string says;
    Steps shown;    // after the alert's OK: the store's data, or the editor with the change
    Steps then;     // with room back
    std::vector<std::pair<std::string, int64_t>> rows;  // the store's rows at the end
  };
  const std::vector<Case> cases = {
      {"a swipe-delete of an expense", [](RunningPage& p) { return p.tapRow("Paris"); },
       [](RunningPage& p) { return p.deleteRow("Museum"); }, notMade("The expense was not deleted"),
       [](RunningPage& p) { return p.shows("Museum"); }, [](RunningPage& p) { return p.deleteRow("Hotel"); },
       {{"Expense WHERE name = 'Museum'", 1}, {"Expense WHERE name = 'Hotel'", 0}}},
      {"a swipe-delete of a member",
       [](RunningPage& p) { return openMembers(p) && addMember(p, "Eve", "1") && p.tapButton("Done"); },
       [](RunningPage& p) { return p.deleteRow("Eve"); }, notMade("Eve was not deleted"),
       [](RunningPage& p) { return p.shows("Eve"); },
       [](RunningPage& p) { return addMember(p, "Fay", "1") && p.tapButton("Done"); },
       {{"Debtor WHERE name = 'Eve'", 1}, {"Debtor WHERE name = 'Fay'", 1}}},
      {"a swipe-delete of a group", openGroups, [](RunningPage& p) { return p.deleteRow("Family"); },
       notMade("The group Family was not deleted"),
       [](RunningPage& p) { return p.shows("Family") && p.shows("2 members"); },
       [](RunningPage& p) { return p.tapButton("+") && p.typeInto(kGroupField, "Club") && p.tapButton("Done"); },
       {{"Debtor WHERE entity = 'Group' AND name = 'Family'", 1},
        {"Debtor WHERE groupName = 'Family'", 2},
        {"Debtor WHERE name = 'Club'", 1}}},
      {"the trip editor's Delete", [](RunningPage& p) { return p.tapRow("Paris") && p.tapButton("More"); },
       [](RunningPage& p) { return p.tapRow("Delete trip") && p.tapButton("Delete trip"); },
       notMade("The trip was not deleted"),
       [](RunningPage& p) { return p.fieldText("Name of the trip") == "Paris" && p.hasButton("Save"); },
       [](RunningPage& p) { return p.tapButton("Cancel") && p.deleteRow("Hotel"); },
       {{"Trip WHERE name = 'Paris'", 1}, {"Expense WHERE name = 'Hotel'", 0}}},
      {"the expense editor's Delete",
       [](RunningPage& p) { return p.tapRow("Paris") && p.tapRow("Museum") && p.scrollTo(2000); },
       [](RunningPage& p) { return p.tapRow("Delete expense") && p.tapButton("Delete expense"); },
       notMade("The expense was not deleted"),
       // The editor, scrolled down to its Delete: the museum's comment and its Save.
       [](RunningPage& p) { return p.shows("Tickets for everyone") && p.hasButton("Save"); },
       [](RunningPage& p) { return p.tapButton("Cancel") && p.deleteRow("Hotel"); },
       {{"Expense WHERE name = 'Museum'", 1}, {"Expense WHERE name = 'Hotel'", 0}}},
      {"the member editor's Done, adding a member",
       [](RunningPage& p) { return openMembers(p) && addMember(p, "Gus", "2"); },
       [](RunningPage& p) { return p.tapButton("Done"); }, kKept,
       [](RunningPage& p) { return p.fieldText("Name") == "Gus" && p.fieldText("1") == "2"; },
       [](RunningPage& p) { return p.tapButton("Done") && p.shows("Gus"); },
       {{"Debtor WHERE name = 'Gus' AND defaultWeight = '2'", 1}, {"Debtor WHERE entity = 'Member'", 5}}},
      {"the member editor's Done, setting a group, then Cancel",
       [](RunningPage& p) { return openMembers(p) && p.tapRow("Carla") && p.tapRow("Group") && p.tapRow("Family"); },
       [](RunningPage& p) { return p.tapButton("Done"); }, kKept,
       [](RunningPage& p) { return p.fieldText("Name") == "Carla" && p.shows("Family"); },
       [](RunningPage& p) {
         return p.tapButton("Cancel") && p.tapRow("Dan") && p.tapRow("Group") && p.tapRow("Family") &&
                p.tapButton("Done");
       },
       {{"Debtor WHERE name = 'Carla' AND groupName IS NULL", 1},
        {"Debtor WHERE name = 'Dan' AND groupName = 'Family'", 1}}},
      {"the member editor's Done, clearing a group",
       [](RunningPage& p) { return openMembers(p) && p.tapRow("Anna") && p.tapRow("Group") && p.tapRow("None"); },
       [](RunningPage& p) { return p.tapButton("Done"); }, kKept,
       [](RunningPage& p) { return p.fieldText("Name") == "Anna" && p.shows("None"); },
       [](RunningPage& p) { return p.tapButton("Done"); },
       {{"Debtor WHERE name = 'Anna' AND groupName IS NULL", 1},
        {"Debtor WHERE name = 'Bert' AND groupName = 'Family'", 1}}},
      {"the group editor's Done",
       [](RunningPage& p) { return openGroups(p) && p.tapButton("+") && p.typeInto(kGroupField, "Club"); },
       [](RunningPage& p) { return p.tapButton("Done"); }, kKept,
       [](RunningPage& p) { return p.fieldText(kGroupField) == "Club"; },
       [](RunningPage& p) { return p.tapButton("Done") && p.shows("Club"); },
       {{"Debtor WHERE entity = 'Group' AND name = 'Club'", 1}, {"Debtor WHERE entity = 'Group'", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(c.reach(*page)) << program->output();
    ASSERT_NO_FATAL_FAILURE(savesFail());
    ASSERT_TRUE(c.change(*page)) << program->output();
    EXPECT_TRUE(page->shows("Not saved") && page->shows(c.says)) << program->output();
    if (c.says.find("ancel") != std::string::npos) {
      EXPECT_TRUE(page->hasButton("Cancel")) << "the Cancel it promises";
    }
    ASSERT_TRUE(page->tapButton("OK"));
    EXPECT_TRUE(c.shown(*page));
    ASSERT_NO_FATAL_FAILURE(roomBack());
    EXPECT_TRUE(c.then(*page)) << program->output();
    stopCleanly();
    for (const auto& [rows, count] : c.rows) EXPECT_EQ(stored(rows), count) << rows;
  }
}

// A group made or renamed in its editor whose Done could not save, then, with room back,
// a keystroke in the editor still open (the page's event is followed by a save) and its
// Cancel: the store never holds it, nor does the stop name it as lost.
TEST_F(ChangesNotSavedRunningProgram, AGroupCancelledAfterAFailedDoneIsNeverStored) {
  const struct {
    const char* what;
    Steps open;
    const char* typed;
  } cases[] = {
      {"a new group", [](RunningPage& p) { return openGroups(p) && p.tapButton("+"); }, "G1"},
      {"a group renamed", [](RunningPage& p) { return openGroups(p) && p.tapRow("Family"); }, "Kin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(c.open(*page) && page->typeInto(kGroupField, c.typed));
    ASSERT_NO_FATAL_FAILURE(savesFail());
    ASSERT_TRUE(page->tapButton("Done"));
    EXPECT_TRUE(page->shows(kKept));
    ASSERT_TRUE(page->tapButton("OK"));
    ASSERT_NO_FATAL_FAILURE(roomBack());
    ASSERT_TRUE(page->typeInto(kGroupField, std::string(c.typed) + "2"));
    EXPECT_EQ(stored("Debtor WHERE entity = 'Group' AND name <> 'Family'"), 0) << "not stored by the keystroke's save";
    ASSERT_TRUE(page->tapButton("Cancel"));
    EXPECT_TRUE(page->shows("Family"));
    stopCleanly();
    EXPECT_EQ(stored("Debtor WHERE entity = 'Group'"), 1);
    EXPECT_EQ(stored("Debtor WHERE entity = 'Group' AND name = 'Family'"), 1);
  }
}

// The editor of a new member, opened from the settings' members and left open at SIGTERM,
// with saves working and failing, or cancelled while saves fail: no member is added to
// the store, a nameless one neither, and the stop names nothing as lost.
TEST_F(ChangesNotSavedRunningProgram, ANewMembersEditorLeavesNoMemberBehind) {
  const struct {
    const char* what;
    bool savesFail;
    bool typed;
    bool cancelled;
  } cases[] = {
      {"open at the stop", false, false, false},
      {"open at the stop while saves fail", true, false, false},
      {"a name typed, open at the stop while saves fail", true, true, false},
      {"a name typed, then Cancel while saves fail", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openMembers(*page) && page->tapButton("+"));
    if (c.savesFail) {
      ASSERT_NO_FATAL_FAILURE(savesFail());
    }
    if (c.typed) {
      ASSERT_TRUE(page->typeInto("Name", "Zed"));
    }
    if (c.cancelled) {
      ASSERT_TRUE(page->tapButton("Cancel"));
      EXPECT_FALSE(page->shows("Not saved"));
      EXPECT_TRUE(page->shows("Members"));
    }
    stopCleanly();
    EXPECT_EQ(stored("Debtor WHERE entity = 'Member'"), 4);
    EXPECT_EQ(stored("Debtor WHERE name = '' OR name IS NULL"), 0);
  }
}

}  // namespace
}  // namespace tallify
