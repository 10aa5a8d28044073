/*
 * Narrows the trip-member checklist to members who do not yet take part in the expense. When
 * nothing is left, an empty-state card becomes the table's background. When the member editor
 * closes, tracking resumes and the list refetches; a newly created member is also added to the
 * trip, to the expense and to the checked choice.
 */
#include "screens/expenses/SelectParticipantsViewController.h"

#include "model/Expense.h"
#include "model/Participant.h"
#include "model/Trip.h"
#include "model/TripMember.h"
#include "platform/material/Layout.h"

namespace tallify {

void SelectParticipantsViewController::viewDidLoad() {
  // The card exists before the base set-up runs, ready for the first time the table asks for its
  // sections.
  service = std::make_shared<ParticipantsEmptyDisplayService>();
  emptyCard = service->makeEmptyCard();
  SelectTripMembersViewController::viewDidLoad();
}

std::optional<coredata::Predicate> SelectParticipantsViewController::fetchPredicate() const {
  // Collects the trip member of each current participant. An expense with no participants gives an
  // empty list, which excludes nobody.
  std::vector<coredata::Value> taking;
  if (expense) {
    for (Participant* p : expense->participants()) taking.push_back(coredata::Value::object(p->tripMember()));
  }
  // Evaluated once, when the fetch request is built, so the excluded set reflects the participants
  // at that moment.
  return coredata::key("trip") == coredata::Value::object(trip.get()) &&
         !coredata::Expression::self().in(coredata::Value::list(std::move(taking)));
}

size_t SelectParticipantsViewController::numberOfSectionsInTableView(uikit::UITableView& tableView) {
  const size_t sections = SelectTripMembersViewController::numberOfSectionsInTableView(tableView);
  // The list counts as empty when there are no sections, or when the fetch returned no objects.
  const bool empty = sections == 0 || (fetchedResultsController() && fetchedResultsController()->fetchedObjects().empty());
  if (!empty) {
    tableView.setBackgroundView(nullptr);
    return sections;
  }
  auto background = uikit::make<uikit::UIView>(tableView.bounds());
  if (emptyCard) {
    // The card is centred in a background view the size of the table, 20 points in from each side.
    material::layout(background, emptyCard).leftRight(kEmptyCardSideMargin, kEmptyCardSideMargin).center(0, 0);
  }
  tableView.setBackgroundView(background);
  return sections;
}

void SelectParticipantsViewController::memberDetailsControllerDidSave(MemberDetailsController&, Member* member,
                                                                      bool isNew) {
  memberEditorClosed();
  // An edited existing member (isNew false) causes only the refetch and the dismissal.
  if (!isNew || !member || !trip || !managedObjectContext) return;
  auto made = TripMember::initWithMember(member, trip.get(), managedObjectContext.get());
  if (!made) return;
  trip->addTripMembersObject(made.get());
  if (expense) {
    if (auto participant = makeParticipant(made.get(), expense.get(), managedObjectContext.get()))
      expense->addParticipantsObject(participant.get());
  }
  // Checked here, so it reaches the delegate with the rest of the choice when the screen goes
  // away.
  selectedObjects.push_back(made);
  tableView()->reloadData();
}

void SelectParticipantsViewController::memberDetailsControllerDidFinish(MemberDetailsController&) {
  memberEditorClosed();
}

}  // namespace tallify
