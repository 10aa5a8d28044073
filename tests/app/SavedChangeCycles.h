#pragma once

// The cycles of changes a long-running program goes through many times, each done on a page
// as a person does it (RunningPage, over HTTP or in the test's own process): what they
// leave in memory must not add up. Header-only.

#include <string>

#include "tests/app/RunningPage.h"

namespace testsupport {

// From the trip list: a new trip `name` with two new members (Anna, Bert), saved; on its
// screen two expenses paid by Anna, each saved; then the trip deleted from its editor (More,
// Delete trip), which brings the trip list back. Whether every step was taken.
inline bool addTripWithTwoMembersAndTwoExpensesThenDeleteIt(RunningPage& page, const std::string& name) {
  if (!page.tapButton("Add") || !page.typeInto("Name of the trip", name) || !page.tapRow("Who takes part")) return false;
  for (const char* member : {"Anna", "Bert"}) {
    // The menu's button opens it, its "New member" item (also named Add) the member editor.
    if (!page.tapButton("Add") || !page.tapButton("Add") || !page.typeInto("Name", member) || !page.typeInto("1", "1") ||
        !page.tapButton("Done")) {
      return false;
    }
  }
  if (!page.tapButton("Done") || !page.tapButton("Save")) return false;
  for (const char* expense : {"Lunch", "Dinner"}) {
    if (!page.tapButton("Add") || !page.typeInto("What was it?", expense) || !page.tapRow("Add payer") ||
        !page.tapRow("Anna") || !page.typeInto("Amount paid", "30") || !page.tapButton("OK") || !page.tapButton("Save")) {
      return false;
    }
  }
  return page.tapButton("More") && page.tapRow("Delete trip") && page.tapButton("Delete trip");
}

// On a trip's screen: its editor (More), the trip renamed `name`, saved; the trip's screen
// again. Whether every step was taken.
inline bool renameTripAndSave(RunningPage& page, const std::string& name) {
  return page.tapButton("More") && page.typeInto("Name of the trip", name) && page.tapButton("Save");
}

// On a trip's screen: the expense editor of a new expense (Add), given a name, then
// cancelled; the trip's screen again. Whether every step was taken.
inline bool openExpenseEditorAndCancel(RunningPage& page) {
  return page.tapButton("Add") && page.typeInto("What was it?", "Taxi") && page.tapButton("Cancel");
}

}  // namespace testsupport
