#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/main/AnsweredChanges.h"
#include "model/Member.h"
#include "model/Trip.h"
#include "platform/web/Session.h"
#include "screens/trips/EditingSession.h"
#include "tests/app/LaunchedAppTest.h"
#include "tests/app/SavedChangeCycles.h"
#include "tests/support/StoreLock.h"

namespace tallify::testing {
namespace {

// The program over many saved changes, its page's events going through the program's own
// bracket (the undo bracket inside the save of answered changes), each followed by the
// main loop's pass that lets go of objects nobody holds, as the running program does it.
class SavedChangesTest : public LaunchedAppTest {
 protected:
  std::shared_ptr<coredata::ManagedObjectContext> context;
  std::unique_ptr<web::Session> session;
  std::unique_ptr<testsupport::RunningPage> page;

  void SetUp() override {
    LaunchedAppTest::SetUp();
    context = delegate->viewContext();
    session = std::make_unique<web::Session>(delegate->window(),
                                             savingAnsweredChanges(delegate->makeEventScope(), delegate));
    page = std::make_unique<testsupport::RunningPage>(
        [this] { return nlohmann::json::parse(session->currentTree()); },
        [this](const nlohmann::json& event) {
          // As text, as the page's request brings it.
          const bool taken = session->apply(nlohmann::json::parse(event.dump())).status == 200;
          driver->runUntilIdle();
          (void)context->releaseUnheldObjectsAfterTurn();
          return taken;
        });
  }
  void TearDown() override {
    page.reset();
    session.reset();
    LaunchedAppTest::TearDown();
  }

  size_t undoItems() const { return context->undoManager()->itemCount(); }
  // The names of the objects of `Entity` the view context finds now, sorted.
  template <class Entity>
  std::vector<std::string> namesInMemory() {
    std::vector<std::string> names;
    for (const auto& object : context->fetch<Entity>(Entity::fetchRequest())) names.push_back(object->name().value_or(""));
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Trips made with members and expenses and deleted again, each change saved: what the
// undo history and the context hold stays as it was after the first cycles, however many
// follow.
TEST_F(SavedChangesTest, SavedCyclesLeaveNoUndoHistoryAndNoObjectsBehind) {
  for (int n = 0; n < 2; ++n) ASSERT_TRUE(testsupport::addTripWithTwoMembersAndTwoExpensesThenDeleteIt(*page, "Warm-up"));
  const size_t objects = context->registeredObjectCount();
  for (int n = 0; n < 8; ++n) {
    ASSERT_TRUE(testsupport::addTripWithTwoMembersAndTwoExpensesThenDeleteIt(*page, "Trip " + std::to_string(n)));
    EXPECT_EQ(undoItems(), 0u) << "after cycle " << n << ": nothing can take a saved change back";
  }
  EXPECT_LE(context->registeredObjectCount(), objects);
  EXPECT_EQ(storedNames<Trip>(), std::vector<std::string>{});
}

// With the history of saved changes let go, an editor's Cancel still takes back all its
// work, also after a save that failed (the editor stays open with everything in it).
TEST_F(SavedChangesTest, AnEditorsCancelUndoesAllItsWorkAfterSavedCyclesAndAFailedSave) {
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(testsupport::addTripWithTwoMembersAndTwoExpensesThenDeleteIt(*page, "Before"));
  ASSERT_TRUE(page->tapButton("Add"));
  ASSERT_TRUE(page->typeInto("Name of the trip", "Lima"));
  ASSERT_TRUE(page->tapRow("Who takes part"));
  ASSERT_TRUE(page->tapButton("Add") && page->tapButton("Add"));
  ASSERT_TRUE(page->typeInto("Name", "Gus") && page->typeInto("1", "1") && page->tapButton("Done"));
  ASSERT_TRUE(page->tapButton("Done"));
  const std::vector<std::string> membersBefore = storedNames<Member>();
  {
    testsupport::StoreLock lock(foundation::AppHome::current().root() / "Documents" / TallifyContainer::kStoreFileName);
    ASSERT_TRUE(page->tapButton("Save"));
    ASSERT_TRUE(page->shows("Not saved"));
    ASSERT_TRUE(page->tapButton("OK"));
  }
  EXPECT_TRUE(isEditingSessionOpen(*context)) << "the editor stays open after its save failed";
  EXPECT_EQ(namesInMemory<Trip>(), std::vector<std::string>{"Lima"});
  ASSERT_TRUE(page->tapButton("Cancel"));

  EXPECT_FALSE(isEditingSessionOpen(*context));
  EXPECT_EQ(namesInMemory<Trip>(), std::vector<std::string>{});
  EXPECT_EQ(std::count(membersBefore.begin(), membersBefore.end(), "Gus"), 0);
  EXPECT_EQ(namesInMemory<Member>(), membersBefore) << "the member made in the editor is taken back";
  EXPECT_FALSE(context->needsSave());
  EXPECT_TRUE(page->shows("No trips yet"));
  EXPECT_EQ(storedNames<Trip>(), std::vector<std::string>{});
  EXPECT_EQ(storedNames<Member>(), membersBefore);
}

}  // namespace
}  // namespace tallify::testing
