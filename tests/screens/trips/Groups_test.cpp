/*
 * Drives the group screens the way a user would and checks the result both on screen and in the
 * store. The screens are the group list (GroupManagementController), its editor
 * (GroupDetailsController) and the picker reached from a member's details. GroupsTest opens the
 * list with no editing session, so each Done and each delete is saved at once. storedGroupNames
 * then reopens the store to see what was really written. GroupsInSessionTest reaches the same
 * screens from the trip editor, where nothing is written until that editor ends. Screens are read
 * back through top<T>() and through cells, which renders each row as "name/detail", with "*" added
 * for a checkmark.
 */
#include <gtest/gtest.h>

#include "model/Group.h"
#include "tests/screens/trips/TripEditorTestSupport.h"
#include "tests/screens/trips/TripMembersTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// Fetches every Group sorted case-insensitively by name, giving for example "Alpha", "beta",
// "Family", and turns a missing name into "". On the live context it sees unsaved changes; on a
// reopened store it sees only saved ones.
std::vector<std::string> groupNames(coredata::ManagedObjectContext& context) {
  auto request = Group::fetchRequest();
  request.setSortDescriptors({coredata::SortDescriptor::localizedCaseInsensitive("name")});
  std::vector<std::string> names;
  for (auto& g : context.fetch<Group>(request)) names.push_back(g->name().value_or(""));
  return names;
}

// The group list opened on its own (as from the members list: no editing session).
class GroupsTest : public TripMembersTest {
 protected:
  // The list under test, set by openList or taken from the picker's navigation.
  std::shared_ptr<GroupManagementController> list;

  // Gives the list the fixture's context with no editing session, presents it in a navigation
  // controller over home, and lays it out so its rows and buttons exist for the driver.
  void openList() {
    auto storyboard = uikit::UIStoryboard::storyboardWithName("TripMembers");
    list = std::dynamic_pointer_cast<GroupManagementController>(
        storyboard->instantiateViewControllerWithIdentifier("GroupManagement"));
    ASSERT_TRUE(list);
    list->managedObjectContext = context;
    home->presentViewController(std::make_shared<material::NavigationController>(list), false);
    driver->layout();
  }

  // "name/detail" of each row of `table`'s section `section`.
  static std::string cells(uikit::UITableViewController& screen, size_t section = 0) {
    std::string out;
    auto table = screen.tableView();
    for (size_t r = 0; r < table->numberOfRowsInSection(section); ++r) {
      auto cell = screen.cellForRowAtIndexPath(*table, IndexPath(section, r));
      if (r) out += ",";
      out += cell->textLabel()->text + "/" + (cell->detailTextLabel() ? cell->detailTextLabel()->text : "");
      if (cell->accessoryType == uikit::UITableViewCellAccessoryType::Checkmark) out += "*";
    }
    return out;
  }

  // Reads through a fresh context over the store, so only groups that were actually saved are
  // counted, unlike groupNames(*context).
  std::vector<std::string> storedGroupNames() { return groupNames(*services->openAgain()->viewContext()); }

  // Uses EXPECT, not ASSERT, so a failed tap is reported and the caller still checks the returned
  // editor, which is null if another screen is on top.
  std::shared_ptr<GroupDetailsController> openEditor(const std::shared_ptr<uikit::UIBarButtonItem>& button) {
    EXPECT_TRUE(driver->tap(button));
    return top<GroupDetailsController>();
  }
};

TEST_F(GroupsTest, TheListAddsRenamesAndDeletesAndSavesEachAtOnce) {
  testsupport::TripBuilder b(*context, makeTrip("Alps", at(9)));
  // The lowercase "beta" exercises the case-insensitive sort once "Family" is added.
  Group* beta = b.group("beta");
  TripMember* anna = b.member("Anna", "1", beta);
  b.group("Alpha");
  // Saving first makes the list open on stored groups, with a context that has no changes.
  ASSERT_TRUE(services->services()->trySaveContext());
  openList();
  EXPECT_EQ(cells(*list), "Alpha/0 members,beta/1 members");

  // Add: a blank name is refused with the icon, whose tap explains it.
  auto editor = openEditor(list->addButton);
  ASSERT_TRUE(editor);
  EXPECT_EQ(driver->firstResponder(), editor->groupNameTextField);
  // Two spaces count as a blank name.
  ASSERT_TRUE(driver->type(editor->groupNameTextField, "  "));
  ASSERT_TRUE(driver->tap(editor->doneButton));
  // The refused Done leaves the editor open and puts an error icon in the field's left view.
  ASSERT_TRUE(editor->groupNameTextField->leftView());
  ASSERT_TRUE(driver->tap(editor->groupNameTextField->leftView()));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_VALIDATION_ERROR_TITLE");
  EXPECT_EQ(driver->alert()->message().value_or(""), "MEMBERS_VALIDATION_GROUP_EMPTY");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // Clearing first makes the field hold exactly "Family" rather than the two spaces plus "Family".
  ASSERT_TRUE(driver->clear(editor->groupNameTextField));
  ASSERT_TRUE(driver->type(editor->groupNameTextField, "Family"));
  EXPECT_FALSE(editor->groupNameTextField->leftView()) << "a keystroke removes the icon";
  ASSERT_TRUE(driver->tap(editor->doneButton));
  EXPECT_EQ(top<GroupManagementController>(), list);
  // Done saved at once: nothing is pending, and the reopened store already holds "Family".
  EXPECT_FALSE(context->hasChanges());
  // "beta" comes before "Family" even though 'b' sorts after 'F' by byte value.
  EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Alpha", "beta", "Family"}));

  // Rename: the row's group, saved and closed.
  ASSERT_TRUE(driver->selectRow(list->tableView(), IndexPath(0, 1)));
  editor = top<GroupDetailsController>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->groupNameTextField->text(), "beta");
  ASSERT_TRUE(driver->clear(editor->groupNameTextField));
  ASSERT_TRUE(driver->type(editor->groupNameTextField, "Zeta"));
  ASSERT_TRUE(driver->tap(editor->doneButton));
  EXPECT_EQ(top<GroupManagementController>(), list);
  // The renamed group keeps Anna, as "Zeta/1 members" shows, and it now sorts last.
  EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Alpha", "Family", "Zeta"}));
  EXPECT_EQ(cells(*list), "Alpha/0 members,Family/0 members,Zeta/1 members");

  // Cancel changes nothing.
  ASSERT_TRUE(driver->selectRow(list->tableView(), IndexPath(0, 0)));
  editor = top<GroupDetailsController>();
  ASSERT_TRUE(driver->type(editor->groupNameTextField, "x"));
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  EXPECT_EQ(top<GroupManagementController>(), list);
  // Cancel throws away the typed "x" and leaves no pending change.
  EXPECT_FALSE(context->hasChanges());

  // Delete, unasked and at once: its members stay, without a group.
  ASSERT_TRUE(driver->swipeDelete(list->tableView(), IndexPath(0, 2)));
  EXPECT_FALSE(driver->alert());
  EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Alpha", "Family"}));
  EXPECT_EQ(cells(*list), "Alpha/0 members,Family/0 members");
  // Anna survives, and both her trip member and the member behind it lose the reference to the
  // group.
  EXPECT_FALSE(anna->isDeleted());
  EXPECT_EQ(anna->group(), nullptr);
  EXPECT_EQ(anna->member()->group(), nullptr);
}

// A locked store refuses the saves. The editor's Done is taken back (the group it made is
// none again) and the editor stays with the name typed; its Cancel leaves nothing. A
// deletion is taken back at once, the row stays, and the alert names the group. The next
// save that succeeds stores none of it.
TEST_F(GroupsTest, ALockedStoreTakesEachChangeBackAndKeepsTheEditor) {
  // A single saved group, "Club", so that row 0 is known.
  testsupport::TripBuilder(*context, makeTrip("Alps", at(9))).group("Club");
  ASSERT_TRUE(services->services()->trySaveContext());
  openList();
  auto editor = openEditor(list->addButton);
  ASSERT_TRUE(editor);
  ASSERT_TRUE(driver->type(editor->groupNameTextField, "Family"));
  {
    // The lock lives for this block only, and every save made while it exists fails.
    auto lock = services->lockStore();
    ASSERT_TRUE(driver->tap(editor->doneButton));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(driver->alert()->message(), "kept; failed");
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    EXPECT_EQ(top<GroupDetailsController>(), editor) << "the editor stays open";
    EXPECT_EQ(editor->groupNameTextField->text(), "Family");
    // The group created by Done was rolled back: the editor holds none, and the live context holds
    // only Club.
    EXPECT_FALSE(editor->group);
    EXPECT_EQ(groupNames(*context), (std::vector<std::string>{"Club"}));

    // Cancel after the failed Done leaves no pending change behind.
    ASSERT_TRUE(driver->tap(editor->cancelButton));
    EXPECT_FALSE(context->hasChanges());
    ASSERT_TRUE(driver->swipeDelete(list->tableView(), IndexPath(0, 0)));
    ASSERT_TRUE(driver->alert());
    EXPECT_EQ(driver->alert()->alertTitle(), "COMMON_SAVE_FAILED_TITLE");
    EXPECT_EQ(driver->alert()->message(), "group not deleted: Club; failed");
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    // The refused delete is undone at once, so the row is still there and nothing is pending.
    EXPECT_EQ(cells(*list), "Club/0 members");
    EXPECT_FALSE(context->hasChanges());
  }
  // None of the failed attempts reached the store.
  EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Club"}));
  editor = openEditor(list->addButton);
  ASSERT_TRUE(driver->type(editor->groupNameTextField, "Kids"));
  // The first save after the lock is released writes "Kids" only, not the earlier "Family".
  ASSERT_TRUE(driver->tap(editor->doneButton));
  EXPECT_EQ(storedGroupNames(), (std::vector<std::string>{"Club", "Kids"}));
}

TEST_F(GroupsTest, ThePickerListsGroupsByNameTicksTheChoiceAndOpensTheList) {
  Trip* trip = makeTrip("Alps", at(9));
  // Anna starts with no group, so the picker should tick the "none" row.
  TripMember* anna = testsupport::TripBuilder(*context, trip).member("Anna");
  open(trip);
  // Row 0 is Anna, the only member.
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, 0)));
  auto member = top<MemberDetailsController>();
  ASSERT_TRUE(member);
  ASSERT_TRUE(driver->selectRow(member->tableView(), IndexPath(MemberDetailsController::kGroupSection, 0)));
  auto picker = top<GroupSelectController>();
  ASSERT_TRUE(picker);
  EXPECT_EQ(cells(*picker, GroupSelectController::kGroupsSection), "");
  EXPECT_EQ(cells(*picker, GroupSelectController::kNoneSection), "MEMBERS_GROUP_NONE_TITLE/*");

  // Groups made in the list appear in the picker, sorted regardless of case.
  ASSERT_TRUE(driver->tap(picker->manageGroupsButton));
  list = top<GroupManagementController>();
  ASSERT_TRUE(list);
  // The list shares the picker's context, so the groups it makes are visible to the picker without
  // a separate fetch from the store.
  EXPECT_EQ(list->managedObjectContext, context);
  // "zoo" is added before "Alpha", so the picker has to sort them rather than keep the order they
  // were made in.
  for (const char* name : {"zoo", "Alpha"}) {
    auto editor = openEditor(list->addButton);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(driver->type(editor->groupNameTextField, name));
    ASSERT_TRUE(driver->tap(editor->doneButton));
  }
  ASSERT_TRUE(driver->back());
  EXPECT_EQ(top<GroupSelectController>(), picker);
  EXPECT_EQ(cells(*picker, GroupSelectController::kGroupsSection), "Alpha/0 members,zoo/0 members");

  // Row 1 is "zoo", in the order Alpha, zoo.
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(GroupSelectController::kGroupsSection, 1)));
  EXPECT_EQ(top<MemberDetailsController>(), member) << "the editor pops the picker";
  EXPECT_EQ(member->groupNameLabel->text, "zoo");
  // The member's group is written only when Done is tapped on the member details.
  ASSERT_TRUE(driver->tap(member->doneButton));
  ASSERT_TRUE(anna->group());
  EXPECT_EQ(anna->group()->name(), "zoo");
}

// The group screens inside the trip editor's session.
class GroupsInSessionTest : public TripEditorTest {
 protected:
  // Adds the trip-members scenes to the trip editor's scenes, so the member and group screens can
  // be reached from inside the session.
  void SetUp() override {
    TripEditorTest::SetUp();
    registerTripMembersScenes();
  }
};

TEST_F(GroupsInSessionTest, AGroupAddedInsideATripEditorSessionJoinsIt) {
  Trip* alps = savedTrip("Alps");
  open(alps);
  ASSERT_TRUE(tapRow(TripDetailsViewController::kMembersSection));
  driver->layout();
  auto menu = uikit::findController<TripMembersFABMenuController>(home->presentedViewController());
  ASSERT_TRUE(menu);
  // Calls the menu's add handler directly instead of tapping the floating button.
  menu->handleAddNewMemberWithButton();
  driver->layout();
  auto member = top<MemberDetailsController>();
  ASSERT_TRUE(member);
  ASSERT_TRUE(driver->selectRow(member->tableView(), IndexPath(MemberDetailsController::kGroupSection, 0)));
  ASSERT_TRUE(driver->tap(top<GroupSelectController>()->manageGroupsButton));
  auto list = top<GroupManagementController>();
  ASSERT_TRUE(list);
  ASSERT_TRUE(driver->tap(list->addButton));
  auto groupEditor = top<GroupDetailsController>();
  ASSERT_TRUE(groupEditor);
  ASSERT_TRUE(driver->type(groupEditor->groupNameTextField, "Club"));
  ASSERT_TRUE(driver->tap(groupEditor->doneButton));
  // Done closes the group editor even though the session saved nothing.
  EXPECT_EQ(top<GroupManagementController>(), list) << "closed although nothing was saved";
  EXPECT_EQ(groupNames(*context), (std::vector<std::string>{"Club"}));
  EXPECT_TRUE(groupNames(*services->openAgain()->viewContext()).empty()) << "nothing of the session is written";

  // Deleting inside the session saves nothing either.
  ASSERT_TRUE(driver->swipeDelete(list->tableView(), IndexPath(0, 0)));
  EXPECT_TRUE(groupNames(*context).empty());
  ASSERT_TRUE(driver->tap(list->addButton));
  groupEditor = top<GroupDetailsController>();
  ASSERT_TRUE(driver->type(groupEditor->groupNameTextField, "Team"));
  ASSERT_TRUE(driver->tap(groupEditor->doneButton));
  // The store still holds only the trip that was saved before the session began.
  EXPECT_EQ(storedTripNames(), (std::vector<std::string>{"Alps"}));

  // Goes back twice: from the list to the picker, then from the picker to the member details.
  ASSERT_TRUE(driver->back());
  ASSERT_TRUE(driver->back());
  ASSERT_TRUE(driver->tap(member->cancelButton));
  ASSERT_TRUE(driver->tap(menu->doneButton));
  // Lets the menu's dismissal finish before the trip editor's Cancel is tapped.
  driver->runUntilIdle();
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  EXPECT_TRUE(groupNames(*context).empty()) << "the trip editor's Cancel takes the group back";
  EXPECT_FALSE(context->hasChanges());
}

}  // namespace
}  // namespace tallify::testing
