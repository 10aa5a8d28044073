#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/Member.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "screens/trips/EditingSession.h"
#include "screens/trips/MemberDetailsController.h"
#include "screens/trips/TripDetailsViewController.h"
#include "screens/trips/TripMembersFABMenuController.h"
#include "screens/trips/TripMembersViewController.h"
#include "tests/app/LaunchedAppTest.h"
#include "tests/support/TripBuilder.h"

namespace tallify::testing {
namespace {

// A user event whose screen fails after its action, as the renderer handles it: the
// program's bracket of the event is cancelled instead of ended.
class FailedEventTest : public LaunchedAppTest {
 protected:
  void SetUp() override {
    LaunchedAppTest::SetUp();
    testsupport::TripBuilder(*delegate->viewContext(), "Alps", "EUR").member("Anna");
    ASSERT_TRUE(delegate->trySaveContext());
    driver->runUntilIdle();
  }

  // Runs `action` as an event that then fails; answers whether its changes were taken back.
  bool failingEvent(const std::function<uikit::Driver::Result()>& action) {
    scope->beginEvent();
    EXPECT_TRUE(action());
    const bool takenBack = scope->cancelEvent();
    driver->runUntilIdle();
    return takenBack;
  }
  // The member editor on top, filled in with `name` and weight 1.
  std::shared_ptr<MemberDetailsController> newMember(const std::string& name) {
    auto member = top<MemberDetailsController>();
    EXPECT_TRUE(member);
    if (!member) return nullptr;
    EXPECT_TRUE(retype(member->nameTextField, name));
    EXPECT_TRUE(retype(member->weightTextField, "1"));
    return member;
  }
  // "trip: member" of every trip member the store holds; "-" for a missing end.
  std::vector<std::string> storedTripMembers() {
    return storedWhere<TripMember>([](const TripMember& tm) -> std::optional<std::string> {
      return (tm.trip() ? tm.trip()->name().value_or("") : "-") + ": " +
             (tm.member() ? tm.member()->name().value_or("") : "-");
    });
  }
};

// Add, and the screen fails: the new trip is taken back with the editor that showed it, so
// nothing goes on over a trip that is gone; the next Add makes a trip with its members.
TEST_F(FailedEventTest, AFailedAddTakesBackTheEditorWithItsTrip) {
  auto list = tripList();
  EXPECT_TRUE(failingEvent([&] { return driver->tap(tripListFrame()->fabButton); }));
  EXPECT_EQ(top<TripListViewController>(), list) << "the editor is closed again";
  EXPECT_FALSE(isEditingSessionOpen(*delegate->viewContext()));
  EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1u);
  EXPECT_EQ(list->fetchedResultsController()->fetchedObjects().size(), 1u);

  ASSERT_TRUE(event([&] { return driver->tap(tripListFrame()->fabButton); }));
  auto editor = top<TripDetailsViewController>();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(retype(editor->tripNameTextField, "Lima"));
  ASSERT_TRUE(event([&] {
    return driver->selectRow(editor->tableView(), IndexPath(TripDetailsViewController::kMembersSection, 0));
  }));
  auto members = top<TripMembersViewController>();
  ASSERT_TRUE(members);
  auto menu = std::dynamic_pointer_cast<TripMembersFABMenuController>(members->parentViewController()->shared_from_this());
  ASSERT_TRUE(menu);
  ASSERT_TRUE(event([&] { return driver->tap(menu->fabButton); }));
  ASSERT_TRUE(event([&] { return driver->tap(menu->addNewMenuButton->fabButton()); }));
  auto member = newMember("Gus");
  ASSERT_TRUE(member);
  tap(member->doneButton);
  ASSERT_TRUE(event([&] { return driver->tap(menu->doneButton); }));
  tap(editor->saveButton);
  EXPECT_EQ(storedNames<Trip>(), (std::vector<std::string>{"Alps", "Lima"}));
  EXPECT_EQ(storedTripMembers(), (std::vector<std::string>{"Alps: Anna", "Lima: Gus"}));
  EXPECT_EQ(storeFaults(), "");
}

// A tap on a trip, and the screen fails: the trip's screen it pushed goes again.
TEST_F(FailedEventTest, AFailedTapClosesTheScreenItPushed) {
  auto list = tripList();
  EXPECT_TRUE(failingEvent([&] { return driver->selectRow(list->tableView(), IndexPath(0, 0)); }));
  EXPECT_EQ(top<TripListViewController>(), list);
  ASSERT_TRUE(event([&] { return driver->selectRow(list->tableView(), IndexPath(0, 0)); }));
  EXPECT_NE(top<TripListViewController>(), list) << "the trip opens as before";
}

// The member editor's Done saves at once; a failure after it takes nothing back, so the
// next save does not remove the member from the store.
TEST_F(FailedEventTest, WhatAFailedEventSavedStays) {
  auto list = openMembers();
  ASSERT_TRUE(list);
  ASSERT_TRUE(event([&] { return driver->tap(list->addButton); }));
  auto member = newMember("Gus");
  ASSERT_TRUE(member);
  EXPECT_FALSE(failingEvent([&] { return driver->tap(member->doneButton); })) << "nothing taken back";
  EXPECT_EQ(storedNames<Member>(), (std::vector<std::string>{"Anna", "Gus"}));

  ASSERT_TRUE(event([&] { return driver->tap(list->addButton); }));
  member = newMember("Ida");
  ASSERT_TRUE(member);
  tap(member->doneButton);
  EXPECT_EQ(storedNames<Member>(), (std::vector<std::string>{"Anna", "Gus", "Ida"}));
  EXPECT_FALSE(delegate->viewContext()->hasChanges());
}

}  // namespace
}  // namespace tallify::testing
