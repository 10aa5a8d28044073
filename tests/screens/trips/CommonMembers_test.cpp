/*
 * Tests the screen that lists members across every trip. openList loads it from the TripMembers
 * storyboard, wraps it in a navigation controller and presents that over home. cells reads each
 * row as name/trips, and storedMemberNames reopens the store so that only saved members count. The
 * tests cover sections and toolbar, deleting a member who paid or did not, adding and editing
 * through MemberDetailsController, and a locked store that refuses saves until its lock is
 * released.
 */
#include <gtest/gtest.h>

#include "model/Member.h"
#include "tests/screens/trips/TripMembersTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

class CommonMembersTest : public TripMembersTest {
 protected:
  // Set by openList; cells and the taps read it, so each test opens the list first.
  std::shared_ptr<CommonMembersViewController> list;
  std::shared_ptr<material::NavigationController> navigation;

  void openList() {
    // dynamic_pointer_cast yields null if the identifier gives another controller type, which the
    // next assert catches.
    list = std::dynamic_pointer_cast<CommonMembersViewController>(
        uikit::UIStoryboard::storyboardWithName("TripMembers")->instantiateViewControllerWithIdentifier("CommonMembers"));
    ASSERT_TRUE(list);
    navigation = std::make_shared<material::NavigationController>(list);
    home->presentViewController(navigation, false);
    // One layout draws the presented list before anything taps it.
    driver->layout();
  }

  // "name/trips" of every row, sections joined by "|".
  std::string cells() {
    std::string out;
    auto table = list->tableView();
    for (size_t s = 0; s < table->numberOfSections(); ++s) {
      if (s) out += "|";
      for (size_t r = 0; r < table->numberOfRowsInSection(s); ++r) {
        // Asked of the controller, not the table, so every row is read whether or not it is drawn;
        // rows join with commas and sections with a bar.
        auto cell = list->cellForRowAtIndexPath(*table, IndexPath(s, r));
        if (r) out += ",";
        out += cell->textLabel()->text + "/" + cell->detailTextLabel()->text;
      }
    }
    return out;
  }

  std::vector<std::string> storedMemberNames() {
    std::vector<std::string> names;
    // A separate context on the reopened store, so unsaved changes in the test's context do not
    // count.
    auto again = services->openAgain();
    // Sorted so the fetch order does not matter; an unnamed member counts as an empty name.
    for (auto& m : again->viewContext()->fetch<Member>(Member::fetchRequest())) names.push_back(m->name().value_or(""));
    std::sort(names.begin(), names.end());
    return names;
  }

  size_t tripMembersIn(coredata::ManagedObjectContext& c) { return c.fetch<TripMember>(TripMember::fetchRequest()).size(); }
};

TEST_F(CommonMembersTest, RowsNameTheMembersTripsBySectionOfGroup) {
  Trip* alps = makeTrip("Alps", at(9));
  Trip* lisbon = makeTrip("Lisbon", at(9));
  testsupport::TripBuilder a(*context, alps);
  Group* family = a.group("Family");
  TripMember* anna = a.member("Anna", "1", family);
  // Anna also joins Lisbon, so her row lists both trips.
  auto both = TripMember::initWithMember(anna->member(), lisbon, context.get());
  // Gus belongs to no trip and no group, so his row has an empty trip list and sits in the first
  // section.
  auto loner = Member::initWithContext(context.get());
  loner->setName("Gus");
  ASSERT_TRUE(services->services()->trySaveContext());
  openList();
  EXPECT_EQ(list->navigationItem()->titleLabel()->text, "COMMON_MEMBERS_TITLE");
  EXPECT_FALSE(list->navigationItem()->rightBarButtonItem());
  EXPECT_FALSE(navigation->isToolbarHidden()) << "the add button's toolbar";
  const std::string shown = cells();
  // Either trip order is accepted, since the test does not fix it.
  EXPECT_TRUE(shown == "Gus/|Anna/Alps, Lisbon" || shown == "Gus/|Anna/Lisbon, Alps") << shown;
}

TEST_F(CommonMembersTest, DeleteRefusesAMemberWhoPaidAndOtherwiseSavesAtOnce) {
  Trip* alps = makeTrip("Alps", at(9));
  testsupport::TripBuilder b(*context, alps);
  TripMember* anna = b.member("Anna");
  b.member("Bert");
  b.expense({{anna, "10"}}, {{anna}});
  ASSERT_TRUE(services->services()->trySaveContext());
  openList();
  ASSERT_EQ(cells(), "Anna/Alps,Bert/Alps");

  // Anna paid for an expense, so her deletion is refused with an alert naming her.
  ASSERT_TRUE(driver->swipeDelete(list->tableView(), IndexPath(0, 0)));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "MEMBERS_VALIDATION_MEMBER_CANNOT_DELETE_TITLE");
  EXPECT_EQ(driver->alert()->message().value_or(""), "one: Anna");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  EXPECT_EQ(cells(), "Anna/Alps,Bert/Alps");

  // Bert paid nothing, so he is deleted with no alert and saved at once, leaving the context with
  // nothing pending.
  ASSERT_TRUE(driver->swipeDelete(list->tableView(), IndexPath(0, 1)));
  EXPECT_FALSE(driver->alert());
  driver->runUntilIdle();
  EXPECT_EQ(cells(), "Anna/Alps");
  EXPECT_FALSE(context->hasChanges());
  EXPECT_EQ(storedMemberNames(), std::vector<std::string>{"Anna"});
  EXPECT_EQ(tripMembersIn(*services->openAgain()->viewContext()), 1u) << "Bert's trip member went with him";
}

TEST_F(CommonMembersTest, TheEditorAddsAndEditsMembersAndDoneSaves) {
  testsupport::TripBuilder(*context, makeTrip("Alps", at(9))).member("Anna");
  ASSERT_TRUE(services->services()->trySaveContext());
  openList();

  ASSERT_TRUE(driver->tap(list->addButton));
  // While the editor is up, the list stops tracking context changes; tracking resumes after Done.
  EXPECT_TRUE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  auto editor = top<MemberDetailsController>();
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->member) << "made by Done";
  EXPECT_FALSE(context->hasChanges());
  ASSERT_TRUE(driver->type(editor->nameTextField, "Gus"));
  ASSERT_TRUE(driver->type(editor->weightTextField, "2"));
  ASSERT_TRUE(driver->tap(editor->doneButton));
  driver->runUntilIdle();
  // Done saves and returns to the list.
  EXPECT_EQ(top<CommonMembersViewController>(), list);
  EXPECT_FALSE(list->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  // Gus joins no trip, so his trip list is empty.
  EXPECT_EQ(cells(), "Anna/Alps,Gus/");
  EXPECT_EQ(storedMemberNames(), (std::vector<std::string>{"Anna", "Gus"}));

  // Editing hands over the row's member and no trip member; Cancel writes nothing.
  ASSERT_TRUE(driver->selectRow(list->tableView(), IndexPath(0, 0)));
  editor = top<MemberDetailsController>();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->member);
  EXPECT_EQ(editor->member->name(), "Anna");
  EXPECT_FALSE(editor->tripMember);
  ASSERT_TRUE(driver->type(editor->nameTextField, "x"));
  // Cancel discards the typed name: nothing is pending and the row is unchanged.
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  driver->runUntilIdle();
  EXPECT_EQ(top<CommonMembersViewController>(), list);
  EXPECT_FALSE(context->hasChanges());
  EXPECT_EQ(cells(), "Anna/Alps,Gus/");
}

// A locked store refuses the saves. A deletion is taken back at once (the row stays) and
// the alert says which member was not deleted; the editor's Done is taken back too, the
// editor staying open with its fields, and its Cancel leaves nothing. The next save that
// succeeds stores none of it.
TEST_F(CommonMembersTest, ALockedStoreTakesEachChangeBackAndSaysWhatWasNotMade) {
  testsupport::TripBuilder(*context, makeTrip("Alps", at(9))).member("Anna");
  ASSERT_TRUE(services->services()->trySaveContext());
  openList();
  {
    // The store refuses saves while lock lives, that is, until the end of this block.
    auto lock = services->lockStore();
    ASSERT_TRUE(driver->swipeDelete(list->tableView(), IndexPath(0, 0)));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(driver->alert()->message(), "not deleted: Anna; failed");
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    driver->runUntilIdle();
    // The deletion is taken back: Anna's row stays and nothing is pending.
    EXPECT_EQ(cells(), "Anna/Alps");
    EXPECT_FALSE(context->hasChanges());

    ASSERT_TRUE(driver->tap(list->addButton));
    auto editor = top<MemberDetailsController>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(driver->type(editor->nameTextField, "Gus"));
    ASSERT_TRUE(driver->type(editor->weightTextField, "1"));
    ASSERT_TRUE(driver->tap(editor->doneButton));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(driver->alert()->message(), "kept; failed");
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    driver->runUntilIdle();
    EXPECT_EQ(top<MemberDetailsController>(), editor) << "the editor stays with its fields";
    EXPECT_EQ(editor->nameTextField->text(), "Gus");
    EXPECT_FALSE(editor->member) << "the member Done made is taken back";
    EXPECT_FALSE(context->hasChanges());
    // Cancel after the refused Done leaves the list as it was.
    ASSERT_TRUE(driver->tap(editor->cancelButton));
    driver->runUntilIdle();
    EXPECT_EQ(top<CommonMembersViewController>(), list);
    EXPECT_EQ(cells(), "Anna/Alps");
    EXPECT_FALSE(context->hasChanges());
  }
  // With the lock gone, the store still holds only Anna, so none of the refused changes reached
  // it.
  EXPECT_EQ(storedMemberNames(), std::vector<std::string>{"Anna"});
  ASSERT_TRUE(driver->tap(list->addButton));
  auto editor = top<MemberDetailsController>();
  ASSERT_TRUE(driver->type(editor->nameTextField, "Hal"));
  ASSERT_TRUE(driver->type(editor->weightTextField, "1"));
  // This Done saves and stores Hal alone, not Gus from the refused attempt.
  ASSERT_TRUE(driver->tap(editor->doneButton));
  EXPECT_EQ(storedMemberNames(), (std::vector<std::string>{"Anna", "Hal"}));
}

}  // namespace
}  // namespace tallify::testing
