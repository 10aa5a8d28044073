/*
 * Drives the settings screens of the launched app through its driver and checks the store right
 * after each step, with no separate save anywhere. Each tap, row selection, swipe or back is
 * wrapped in event(), so it runs inside the renderer's event bracket. The test adds a member,
 * renames it, adds a group from the member editor's group picker, cancels that editor, and then
 * deletes the member.
 */
#include <gtest/gtest.h>

#include "model/Group.h"
#include "model/Member.h"
#include "screens/trips/GroupDetailsController.h"
#include "screens/trips/GroupManagementController.h"
#include "screens/trips/GroupSelectController.h"
#include "screens/trips/MemberDetailsController.h"
#include "tests/app/LaunchedAppTest.h"

namespace tallify::testing {
namespace {

// Settings' screens save what they change at once: under the bracket of the renderer's
// events too, which keeps an undo group open during every event.
using DirectSavesTest = LaunchedAppTest;

TEST_F(DirectSavesTest, SettingsStoresMembersAndGroupsAtOnce) {
  auto list = openMembers();
  ASSERT_TRUE(list);

  // Added.
  ASSERT_TRUE(event([&] { return driver->tap(list->addButton); }));
  // The member editor is pushed over the list; each later step checks for it with top<>() before
  // it uses its fields.
  auto member = top<MemberDetailsController>();
  ASSERT_TRUE(member);
  ASSERT_TRUE(retype(member->nameTextField, "Gus"));
  ASSERT_TRUE(retype(member->weightTextField, "1"));
  ASSERT_TRUE(event([&] { return driver->tap(member->doneButton); }));
  EXPECT_EQ(top<CommonMembersViewController>(), list);
  // The member is already stored as soon as Done returns to the list.
  EXPECT_EQ(storedNames<Member>(), std::vector<std::string>{"Gus"});

  // Renamed.
  ASSERT_TRUE(event([&] { return driver->selectRow(list->tableView(), IndexPath(0, 0)); }));
  member = top<MemberDetailsController>();
  ASSERT_TRUE(member);
  ASSERT_TRUE(retype(member->nameTextField, "Gustav"));
  ASSERT_TRUE(event([&] { return driver->tap(member->doneButton); }));
  EXPECT_EQ(storedNames<Member>(), std::vector<std::string>{"Gustav"});

  // A group added in the group list reached from the member editor's group picker.
  ASSERT_TRUE(event([&] { return driver->selectRow(list->tableView(), IndexPath(0, 0)); }));
  member = top<MemberDetailsController>();
  ASSERT_TRUE(member);
  ASSERT_TRUE(event([&] {
    // The group section's first row opens the group picker.
    return driver->selectRow(member->tableView(), IndexPath(MemberDetailsController::kGroupSection, 0));
  }));
  auto picker = top<GroupSelectController>();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(event([&] { return driver->tap(picker->manageGroupsButton); }));
  auto groups = top<GroupManagementController>();
  ASSERT_TRUE(groups);
  ASSERT_TRUE(event([&] { return driver->tap(groups->addButton); }));
  auto group = top<GroupDetailsController>();
  ASSERT_TRUE(group);
  ASSERT_TRUE(retype(group->groupNameTextField, "Family"));
  ASSERT_TRUE(event([&] { return driver->tap(group->doneButton); }));
  EXPECT_EQ(top<GroupManagementController>(), groups);
  EXPECT_EQ(storedNames<Group>(), std::vector<std::string>{"Family"});
  // Two backs leave the group list and then the picker, which returns to the same member editor
  // instance.
  ASSERT_TRUE(event([&] { return driver->back(); }));
  ASSERT_TRUE(event([&] { return driver->back(); }));
  ASSERT_EQ(top<MemberDetailsController>(), member);
  ASSERT_TRUE(event([&] { return driver->tap(member->cancelButton); }));
  EXPECT_EQ(top<CommonMembersViewController>(), list);
  // The group was stored on its own, so undoing the member editor does not remove it.
  EXPECT_EQ(storedNames<Group>(), std::vector<std::string>{"Family"}) << "the member editor's Cancel keeps the group";

  // Deleted.
  ASSERT_TRUE(event([&] { return driver->swipeDelete(list->tableView(), IndexPath(0, 0)); }));
  // Deleting from the list asks for no confirmation.
  EXPECT_FALSE(driver->alert());
  EXPECT_EQ(storedNames<Member>(), std::vector<std::string>{});
  // The view context holds no unsaved changes, so the delete reached the store.
  EXPECT_FALSE(delegate->viewContext()->hasChanges());
}

}  // namespace
}  // namespace tallify::testing
