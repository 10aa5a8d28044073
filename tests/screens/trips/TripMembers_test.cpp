/*
 * Drives the trip members screen end to end through TripMembersTest. Each test builds its trips
 * with makeTrip and TripBuilder, calls open(), then works the screen, its editor, its pickers and
 * its alerts with the driver. It checks both the store's objects and the rendered rows(). Between
 * steps, runUntilIdle or endEvent lets pending work finish before anything is read.
 */
#include <gtest/gtest.h>

#include "model/Group.h"
#include "platform/contacts/CNContactPickerViewController.h"
#include "platform/uikit/UIAlertController.h"
#include "tests/screens/trips/TripMembersTestSupport.h"

namespace tallify::testing {
namespace {

using uikit::IndexPath;

// With no members the table has zero sections and shows its background card without separators.
// Asking to edit (0, 0) there must answer false rather than index into nothing.
TEST_F(TripMembersTest, AnEmptyTripShowsTheCardUntilItsFirstMember) {
  Trip* trip = makeTrip("Oslo", at(9));
  open(trip);
  EXPECT_EQ(table()->numberOfSections(), 0u);
  EXPECT_TRUE(table()->backgroundView());
  EXPECT_EQ(table()->separatorStyle, uikit::UITableViewCellSeparatorStyle::None);
  EXPECT_FALSE(screen->canEditRowAtIndexPath(*table(), IndexPath(0, 0)));

  addMember(trip, "Dora");
  endEvent();
  table()->reloadData();
  // A member added without a weight shows weight 1, and the card and the single-line separators
  // change with that first row.
  EXPECT_EQ(rows(), "Dora 1");
  EXPECT_FALSE(table()->backgroundView());
  EXPECT_EQ(table()->separatorStyle, uikit::UITableViewCellSeparatorStyle::SingleLine);
  EXPECT_TRUE(screen->canEditRowAtIndexPath(*table(), IndexPath(0, 0)));
}

// Ungrouped members come first, then groups by name regardless of case. "Alpha" sorts before
// "zoo", so the sections are Carla, then Bert, then Anna. Under de_DE the weight "1.5" shows as
// "1,5".
TEST_F(TripMembersTest, SectionsFollowGroupNamesInAnyCaseAndWeightsTheLocale) {
  env.setLocale(foundation::Locale("de_DE"));
  Trip* trip = makeTrip("Alps", at(9));
  testsupport::TripBuilder b(*context, trip);
  Group* zoo = b.group("zoo");
  Group* alpha = b.group("Alpha");
  b.member("Anna", "1.5", zoo);
  b.member("Bert", "2", alpha);
  b.member("Carla");
  open(trip);
  EXPECT_EQ(rows(), "Carla 1|Bert 2|Anna 1,5");
}

TEST_F(TripMembersTest, SwipeDeleteKeepsTheTableInStepAndRefusesAMemberWhoPaid) {
  Trip* trip = makeTrip("Alps", at(9));
  testsupport::TripBuilder b(*context, trip);
  TripMember* anna = b.member("Anna");
  b.member("Bert");
  b.member("Carla");
  // Anna pays 10 and is the expense's only participant, so she is the member the screen must
  // refuse to delete.
  b.expense({{anna, "10"}}, {{anna}});
  open(trip);
  const std::string before = rows();

  // Refused: the alert names her, the row stays.
  auto annaRow = screen->fetchedResultsController()->indexPathForObject(anna);
  ASSERT_TRUE(annaRow);
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(annaRow->section, annaRow->row)));
  auto alert = driver->alert();
  ASSERT_TRUE(alert);
  // The name range {5, 4} starts after the five characters of "one: " and covers the four of
  // "Anna".
  EXPECT_EQ(alert->message().value_or(""), "one: Anna");
  EXPECT_EQ(alert->namedMessage().names(), (std::vector<foundation::NamedText::Range>{{5, 4}}));
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  EXPECT_EQ(rows(), before);

  // Allowed: the row goes and the row now in its place edits that trip member.
  size_t place = annaRow->row == 0 ? 1 : 0;
  // Kept so the test can show that another object fills the row once this one is gone.
  auto gone = screen->fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{0, place});
  ASSERT_TRUE(driver->swipeDelete(table(), IndexPath(0, place)));
  driver->runUntilIdle();
  EXPECT_EQ(trip->tripMembers().size(), 2u);
  EXPECT_EQ(table()->numberOfRowsInSection(0), 2u);
  // After the delete, the fetched results, the table and row selection must agree. Selecting the
  // same index must open the editor on the member that moved into it, not on the deleted one.
  auto now = std::dynamic_pointer_cast<TripMember>(
      screen->fetchedResultsController()->objectAtIndexPath(coredata::IndexPath{0, place}));
  ASSERT_TRUE(now);
  EXPECT_NE(now, gone);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, place)));
  auto editor = top<MemberDetailsController>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->tripMember, now);
  // The screen never saves.
  EXPECT_TRUE(services->openAgain()->viewContext()->fetch<Trip>(Trip::fetchRequest()).empty());
}

TEST_F(TripMembersTest, ANewMemberSavedJoinsTheTripOnceAndCancelLeavesNothing) {
  Trip* trip = makeTrip("Oslo", at(9));
  open(trip);
  // The second add is cancelled. The whole context still holds one Member, so a cancelled editor
  // leaves no half-made member behind.
  menu->handleAddNewMemberWithButton();
  auto editor = top<MemberDetailsController>();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(driver->type(editor->nameTextField, "Dora"));
  ASSERT_TRUE(driver->type(editor->weightTextField, "2"));
  ASSERT_TRUE(driver->tap(editor->doneButton));
  driver->runUntilIdle();
  EXPECT_EQ(rows(), "Dora 2");
  ASSERT_EQ(trip->tripMembers().size(), 1u);

  menu->handleAddNewMemberWithButton();
  editor = top<MemberDetailsController>();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(driver->tap(editor->cancelButton));
  driver->runUntilIdle();
  EXPECT_EQ(context->fetch<Member>(Member::fetchRequest()).size(), 1u);
  EXPECT_EQ(trip->tripMembers().size(), 1u);
}

// One editor attempt: the weight and name to type, where an empty text means the field is not
// typed into, and whether each field should end up with an error icon in its left view.
struct EditorCase {
  const char* weight;
  const char* name;
  bool weightIcon;
  bool nameIcon;
};

TEST_F(TripMembersTest, TheEditorChecksTheWeightFirstThenTheName) {
  Trip* trip = makeTrip("Oslo", at(9));
  open(trip);
  // The weight is checked first. An empty or bad weight marks only the weight field, even when the
  // name is empty too. Only "1,5" with no name reaches the name check. "2" with "Ann" passes.
  const EditorCase cases[] = {
      {"", "", true, false},    {"0", "Ann", true, false}, {"-3", "Ann", true, false},
      {"abc", "Ann", true, false}, {"1,5", "", false, true}, {"2", "Ann", false, false},
  };
  for (const auto& c : cases) {
    menu->handleAddNewMemberWithButton();
    auto editor = top<MemberDetailsController>();
    ASSERT_TRUE(editor);
    if (*c.weight) {
      ASSERT_TRUE(driver->type(editor->weightTextField, c.weight));
    }
    if (*c.name) {
      ASSERT_TRUE(driver->type(editor->nameTextField, c.name));
    }
    ASSERT_TRUE(driver->tap(editor->doneButton));
    driver->runUntilIdle();
    EXPECT_EQ(editor->weightTextField->leftView() != nullptr, c.weightIcon) << c.weight << "/" << c.name;
    EXPECT_EQ(editor->nameTextField->leftView() != nullptr, c.nameIcon) << c.weight << "/" << c.name;
    const bool written = !c.weightIcon && !c.nameIcon;
    // The editor closes exactly when neither field is marked. A refused editor stays on top and is
    // cancelled before the next case.
    EXPECT_EQ(top<MemberDetailsController>() == nullptr, written) << c.weight << "/" << c.name;
    if (!written) {
      ASSERT_TRUE(driver->tap(editor->cancelButton));
    }
    driver->runUntilIdle();
  }
  // Only the valid case reaches the store, so a single row remains.
  EXPECT_EQ(rows(), "Ann 2");
}

TEST_F(TripMembersTest, EditingFromATripWritesTheTripMemberAndTheMemberOnly) {
  Trip* alps = makeTrip("Alps", at(9));
  Trip* oslo = makeTrip("Oslo", at(9));
  testsupport::TripBuilder b(*context, alps);
  Group* family = b.group("Family");
  TripMember* anna = b.member("Anna", "1", family);
  // Anna's Member also joins Oslo. other is that second TripMember, and it must keep its weight of
  // 1 when the Alps one is edited.
  TripMember* other = TripMember::initWithMember(anna->member(), oslo, context.get()).get();
  open(alps);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, 0)));
  auto editor = top<MemberDetailsController>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->groupNameLabel->text, "Family");
  ASSERT_TRUE(driver->focus(editor->weightTextField));
  // The field is cleared first so that it holds only "2" when Done is tapped.
  ASSERT_TRUE(driver->clear(editor->weightTextField));
  ASSERT_TRUE(driver->type(editor->weightTextField, "2"));
  ASSERT_TRUE(driver->selectRow(editor->tableView(), IndexPath(MemberDetailsController::kGroupSection, 0)));
  auto picker = top<GroupSelectController>();
  ASSERT_TRUE(picker);
  // The row in the none section picks no group and returns to the same editor. Its label then
  // shows the none title's key, which the string table leaves out.
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(GroupSelectController::kNoneSection, 0)));
  EXPECT_EQ(top<MemberDetailsController>(), editor);
  EXPECT_EQ(editor->groupNameLabel->text, "MEMBERS_GROUP_NONE_TITLE");
  ASSERT_TRUE(driver->tap(editor->doneButton));
  // The edit reaches both the Alps TripMember and the shared Member at once, with no wait after
  // Done, while Oslo's TripMember keeps 1.
  EXPECT_EQ(text(anna->defaultWeight()), "2");
  EXPECT_EQ(text(anna->member()->defaultWeight()), "2");
  EXPECT_EQ(text(other->defaultWeight()), "1");
  EXPECT_EQ(anna->group(), nullptr);
  EXPECT_EQ(anna->member()->group(), nullptr);
}

TEST_F(TripMembersTest, DoneAfterChoosingAGroupStillChecksAndADeletedGroupIsNone) {
  Trip* trip = makeTrip("Alps", at(9));
  testsupport::TripBuilder b(*context, trip);
  Group* club = b.group("Club");
  TripMember* anna = b.member("Anna");
  open(trip);
  ASSERT_TRUE(driver->selectRow(table(), IndexPath(0, 0)));
  auto editor = top<MemberDetailsController>();
  ASSERT_TRUE(editor);
  ASSERT_TRUE(driver->selectRow(editor->tableView(), IndexPath(MemberDetailsController::kGroupSection, 0)));
  // Picks the row at (0, 0) of the group list. The test then clears the name, so Done must still
  // refuse over the empty name and write nothing.
  ASSERT_TRUE(driver->selectRow(top<GroupSelectController>()->tableView(), IndexPath(0, 0)));
  ASSERT_TRUE(driver->focus(editor->nameTextField));
  ASSERT_TRUE(driver->clear(editor->nameTextField));
  ASSERT_TRUE(driver->tap(editor->doneButton));
  EXPECT_TRUE(editor->nameTextField->leftView());
  EXPECT_EQ(anna->member()->name().value_or(""), "Anna");

  // The chosen group is deleted from the context while the editor is still open. The later Done
  // then leaves both the TripMember and the Member without a group.
  context->deleteObject(club);
  ASSERT_TRUE(driver->type(editor->nameTextField, "Anna"));
  ASSERT_TRUE(driver->tap(editor->doneButton));
  EXPECT_EQ(anna->group(), nullptr);
  EXPECT_EQ(anna->member()->group(), nullptr);
}

TEST_F(TripMembersTest, ThePickerResultAddsNewMembersAndNamesThoseWhoPaidInOneAlert) {
  Trip* alps = makeTrip("Alps", at(9));
  Trip* lisbon = makeTrip("Lisbon", at(9));
  testsupport::TripBuilder b(*context, alps);
  TripMember* anna = b.member("Anna");
  TripMember* bert = b.member("Bert");
  // Anna pays and Bert takes part, so both are tied to an expense. Carla belongs only to Lisbon.
  b.expense({{anna, "10"}}, {{bert}});
  TripMember* carla = testsupport::TripBuilder(*context, lisbon).member("Carla");
  open(alps);

  menu->handleSelectMembersWithButton();
  auto picker = top<SelectMembersViewController>();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(screen->suspendAutomaticTrackingOfChangesInManagedObjectContext());
  EXPECT_TRUE(picker->isAllowMultipleSelection);
  ASSERT_EQ(picker->tableView()->numberOfSections(), 1u);
  // The picker lists only members who are not yet in this trip, which here is Carla alone, in one
  // section.
  ASSERT_EQ(picker->tableView()->numberOfRowsInSection(0), 1u);
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  // Three taps on the one row still add Carla only once, as the rows after back show.
  ASSERT_TRUE(driver->selectRow(picker->tableView(), IndexPath(0, 0)));
  ASSERT_TRUE(driver->back());
  driver->runUntilIdle();
  EXPECT_EQ(rows(), "Anna 1,Bert 1,Carla 1");
  // Tracking of context changes is suspended while the picker is shown and resumed once it closes.
  EXPECT_FALSE(screen->suspendAutomaticTrackingOfChangesInManagedObjectContext());

  // A contact import after the picker shows at once.
  screen->didSelectMembers(*picker, {carla->member()}, true);
  ASSERT_TRUE(driver->alert());
  EXPECT_TRUE(driver->alert()->message() == "many: Anna, Bert" || driver->alert()->message() == "many: Bert, Anna");
  // Each name is said to be one, so the page draws them in order whatever their direction.
  const auto message = driver->alert()->namedMessage();
  const auto parts = message.parts();
  // The test checks only the first four of the five parts: the prefix, a name, the separator and
  // the other name.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0], "many: ");
  EXPECT_EQ(parts[2], ", ");
  EXPECT_TRUE((parts[1] == "Anna" && parts[3] == "Bert") || (parts[1] == "Bert" && parts[3] == "Anna"));
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  driver->runUntilIdle();
  // The imported contact joins after the alert closes, making four members in the single ungrouped
  // section.
  menu->contactPickerDidSelectContacts(*std::make_shared<contacts::CNContactPickerViewController>(),
                                       {contacts::CNContact{"Zoë", "Müller", "", {}}});
  endEvent();
  EXPECT_EQ(table()->numberOfRowsInSection(0), 4u);
}

TEST_F(TripMembersTest, ContactsBecomeMembersByTheImportName) {
  using contacts::CNContact;
  struct Case {
    CNContact contact;
    const char* name;
  };
  const Case cases[] = {
      {{"Anna", "Berg", "", {}}, "Anna Berg"},
      {{"", "", "Acme Ltd", {}}, "Acme Ltd"},
      {{"", "", "", {{"first@example.org"}, {"second@example.org"}}}, "first@example.org"},
      {{"", "", "", {}}, ""},
  };
  // The import name is the given and family names joined by a space. Failing those it is the
  // organization, then the first email address, and it is empty when the contact has none of them.
  for (const auto& c : cases) EXPECT_EQ(contacts::CNContactPickerViewController::importName(c.contact), c.name);

  Trip* trip = makeTrip("Oslo", at(9));
  open(trip);
  std::vector<CNContact> picked;
  for (const auto& c : cases) picked.push_back(c.contact);
  menu->contactPickerDidSelectContacts(*std::make_shared<contacts::CNContactPickerViewController>(), picked);
  endEvent();
  // The contact with an empty import name becomes no member, so four contacts give three trip
  // members. Each has weight 1 and no group.
  ASSERT_EQ(trip->tripMembers().size(), 3u);
  for (TripMember* tm : trip->tripMembers()) {
    EXPECT_EQ(text(tm->defaultWeight()), "1");
    EXPECT_EQ(tm->group(), nullptr);
    if (tm->member()->name() == "first@example.org") {
      // A member named from an email address also gets that address as its email.
      EXPECT_EQ(tm->member()->email(), "first@example.org");
    }
  }
}

TEST_F(TripMembersTest, TheContactPickersFileInputListsAFileAndShowsTheReadersMessage) {
  Trip* trip = makeTrip("Oslo", at(9));
  open(trip);
  menu->handleSelectFromContactsWithButton();
  driver->layout();
  auto picker = uikit::findController<contacts::CNContactPickerViewController>(menu->presentedViewController());
  ASSERT_TRUE(picker);
  auto input = picker->fileInput();
  ASSERT_TRUE(input);
  EXPECT_EQ(input->accept, contacts::CNContactPickerViewController::kAcceptedTypes);
  // The limit is 1024 × 1024 = 1048576 bytes, so the file of 1048577 bytes below is just over it.
  EXPECT_EQ(input->maximumBytes(), 1024u * 1024u);
  auto bytes = [](std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); };
  ASSERT_TRUE(driver->chooseFile(
      input, "contacts.vcf",
      bytes("BEGIN:VCARD\nFN:Anna\nEND:VCARD\nBEGIN:VCARD\nORG:Acme Ltd\nEND:VCARD\nBEGIN:VCARD\nTEL:1\nEND:VCARD\n")));
  // Of the three cards, the one that holds only a phone number has no import name and is not
  // listed.
  ASSERT_EQ(picker->listedContacts().size(), 2u);
  // Ticks the second listed contact. The final rows show that this is Acme Ltd and that Done
  // imports only ticked contacts.
  ASSERT_TRUE(driver->selectRow(picker->contactsTable(), IndexPath(0, 1)));
  ASSERT_TRUE(driver->chooseFile(input, "broken.vcf", bytes("BEGIN:VCARD\nFN:x\n")));
  ASSERT_TRUE(driver->alert());
  // The reader's own message, with its line number, is shown as the alert's message.
  EXPECT_EQ(driver->alert()->message().value_or(""), "Line 1: the card begun here never ends (no END:VCARD)");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  // The unreadable file left the list as it was, tick included.
  ASSERT_EQ(picker->listedContacts().size(), 2u);
  // A file over 1 MiB is refused unread: the alert, the list unchanged.
  EXPECT_FALSE(driver->chooseFile(input, "big.vcf", std::vector<uint8_t>(1024 * 1024 + 1, 'A')));
  ASSERT_TRUE(driver->alert());
  EXPECT_EQ(driver->alert()->message().value_or(""), "CONTACTS_FILE_TOO_LARGE");
  ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
  ASSERT_EQ(picker->listedContacts().size(), 2u);
  ASSERT_TRUE(driver->tap(picker->doneButton()));
  driver->runUntilIdle();
  EXPECT_EQ(rows(), "Acme Ltd 1");
}

TEST_F(TripMembersTest, DoneWithAnExpenseMakesEveryTripMemberAParticipant) {
  Trip* trip = makeTrip("Oslo", at(9));
  testsupport::TripBuilder b(*context, trip);
  b.member("Anna", "2");
  b.member("Bert");
  auto expense = Expense::initWithContext(context.get());
  expense->setTrip(trip);
  open(trip, expense.get());
  ASSERT_TRUE(driver->tap(menu->doneButton));
  driver->runUntilIdle();
  // Done dismisses everything presented over home.
  EXPECT_FALSE(home->presentedViewController());
  ASSERT_EQ(expense->participants().size(), 2u);
  for (Participant* p : expense->participants()) {
    // Each participant takes its trip member's default weight (Anna 2, Bert 1) and the fixture's
    // eur as its direct currency.
    EXPECT_EQ(p->weight(), p->tripMember()->defaultWeight());
    EXPECT_EQ(p->directCurrency(), eur);
  }
}

}  // namespace
}  // namespace tallify::testing
