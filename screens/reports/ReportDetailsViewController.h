#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DateFormatter.h"
#include "platform/uikit/UITableViewController.h"

namespace tallify {

class Currency;
class Debtor;
class ExpenseTotalsCache;
class Participant;
class Payer;
class Trip;

// One party's details in the report currency: a header with its balance, everything it paid
// and everything it owes, then four lists, each ordered by expense date (earliest first,
// stable): what it paid for, the repayments it paid, the repayments it received, and its
// shares of expenses. An empty list shows one "CALCULATIONS_NONE" row. The lists are read
// once, when the view loads; the screen keeps one ExpenseTotalsCache for its life, since
// nothing it shows changes while it is on screen.
class ReportDetailsViewController : public uikit::UITableViewController {
  TALLIFY_CONTROLLER_CLASS(ReportDetailsViewController, uikit::UITableViewController)

 public:
  static constexpr const char* DebtorInfoCellName = "DebtorInfoCell";
  static constexpr const char* PaidForCellName = "PaidForCell";
  static constexpr const char* ParticipationDetailsCellName = "ParticipationDetailsCell";
  static constexpr const char* NoneCellName = "NoneCell";
  static constexpr const char* kTransferIcon = "icon_transfer";
  static constexpr double kHeaderRowHeight = 142;
  static constexpr double kNoneRowHeight = 44;
  static constexpr double kListRowHeight = 82;

  // The sections, in order.
  enum Section : size_t { kHeader, kPaidFor, kPaidForRepayments, kReceivedInRepayments, kParticipatedIn, kSections };

  ReportDetailsViewController();
  ~ReportDetailsViewController() override;

  std::weak_ptr<Debtor> debtor;
  std::weak_ptr<Trip> trip;
  std::weak_ptr<Currency> reportCurrency;
  std::vector<Payer*> paidFor;
  std::vector<Payer*> paidForRepayments;
  std::vector<Participant*> participatedIn;
  std::vector<Participant*> receivedInRepayments;
  std::optional<foundation::DateFormatter> dateFormatter;

  void viewDidLoad() override;
  // The bar's title label: the party's name, white.
  virtual void prepareNavigationItem();
  // Reads and sorts the four lists (only with a party).
  virtual void loadDetails();

  size_t numberOfSectionsInTableView(uikit::UITableView& tableView) override;
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<double> heightForRowAtIndexPath(uikit::UITableView& tableView,
                                                const uikit::IndexPath& indexPath) override;

 private:
  size_t listSize(size_t section) const;
  std::shared_ptr<uikit::UITableViewCell> configureCell(uikit::UITableView& tableView,
                                                        const uikit::IndexPath& indexPath);
  std::string dateText(const Payer* payer) const;

  std::unique_ptr<ExpenseTotalsCache> cache_;
};

}  // namespace tallify
