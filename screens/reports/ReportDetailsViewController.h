#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coredata/HeldObject.h"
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
// once, when the view loads, and held (the rows, and through their links their expenses,
// stay in memory while the screen shows them); the screen keeps one ExpenseTotalsCache
// while nothing it shows changes, made again only when the context let objects go (the
// cache knows the trip's other rows by address).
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

  coredata::HeldObject<Debtor> debtor;
  coredata::HeldObject<Trip> trip;
  coredata::HeldObject<Currency> reportCurrency;
  std::vector<std::shared_ptr<Payer>> paidFor;
  std::vector<std::shared_ptr<Payer>> paidForRepayments;
  std::vector<std::shared_ptr<Participant>> participatedIn;
  std::vector<std::shared_ptr<Participant>> receivedInRepayments;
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
  // The cache for this turn's figures: the kept one, or a new one when the party's context
  // let objects go since it was made.
  ExpenseTotalsCache* totalsCache(const Debtor* party);

  std::unique_ptr<ExpenseTotalsCache> cache_;
  uint64_t cacheReleaseCount_ = 0;
};

}  // namespace tallify
