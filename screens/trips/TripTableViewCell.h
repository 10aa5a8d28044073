#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/TripCardFigures.h"
#include "platform/coredata/ContextState.h"
#include "platform/coredata/HeldObject.h"
#include "platform/coredata/ObjectID.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Decimal.h"
#include "platform/material/Bar.h"
#include "platform/material/Card.h"
#include "platform/material/TableViewCell.h"
#include "platform/material/Toolbar.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"

namespace tallify {

class Trip;
class TripListViewController;

// One trip of the trip list as a card: the name and the date of the last change on top,
// an information line (number of expenses, main currency, members), and at the foot the
// spending total (repayments left out) and the number of expenses (repayments counted).
//
// The list sets `data` and `controller` for every row and then calls layoutSubviews at
// once; the cell then fills its texts and takes the height of its card, which the list
// remembers as the row's height. The number of expenses and the total are those the list
// handed over with takeFigures (read for its screenful from the store) while the context has
// not changed since, else they are added up from the trip's objects; both give the same figures.
class TripTableViewCell : public material::TableViewCell {
 public:
  using material::TableViewCell::TableViewCell;
  const char* className() const override { return "TripTableViewCell"; }

  std::shared_ptr<material::Card> card;
  std::shared_ptr<material::Toolbar> toolbar;
  std::shared_ptr<uikit::UILabel> contentLabel;
  std::shared_ptr<material::Bar> bottomBar;
  foundation::DateFormatter dateFormatter;
  std::shared_ptr<uikit::UILabel> bottomLabel;
  std::shared_ptr<uikit::UILabel> expensesCountLabel;
  // The list showing this cell, and the trip shown; both held weakly.
  std::weak_ptr<TripListViewController> controller;
  coredata::HeldObject<Trip> data;

  // The height of a card whose information line takes one line: no card is lower.
  static double shortestHeight();

  // Builds the card once.
  void prepare() override;
  // Fills the card from `data` (when it is still there) and sizes the card to the cell's
  // width and the cell to the card's height.
  void layoutSubviews() override;

  // Opens the trip editor for `data` with the list as presenter and delegate.
  void handleTripDetailsClickWithButton(uikit::UIControl& button);
  // Opens `data`'s own screen from the list.
  void handleExpensesListClickWithButton(uikit::UIControl& button);
  // Both do nothing once the list or the trip is gone.

  // Takes `figures` for `data`, as worked out by the list without reading the trip's
  // expenses; the card shows them until its context changes. Call after setting `data`.
  void takeFigures(const TripCardFigures& figures);

 private:
  std::shared_ptr<Trip> trip() const;
  // The figures of the trip with `figuresTrip_`, as in the context state `figuresState_`: a
  // card is laid out several times over (by the list, then by each layout pass of the
  // window), and adding up a long trip's expenses each time is what a layout would cost.
  // Any change to the graph (an expense, a payer, a rate, an undo) moves the context's
  // change count, and the figures are worked out again from the objects.
  coredata::ContextState figuresState_;
  std::optional<coredata::ObjectID> figuresTrip_;
  TripCardFigures figures_;
};

}  // namespace tallify
