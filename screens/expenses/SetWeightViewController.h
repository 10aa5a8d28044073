#pragma once

#include <memory>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/ValidationDelegate.h"
#include "screens/trips/CurrencySelectControllerDelegate.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace tallify {

class Participant;

// How one participant shares its expense: by a weight, or by a direct amount in a
// currency of the trip (the switch). Every change is written to the participant at once
// (the mode when switched, a value when its field ends editing, the currency when picked)
// and the expense editor (`delegate`) refreshes; the editor saves or undoes the whole
// edit. Going back is refused until the field of the current mode holds a number above
// 0. Sections: 0 the switch; 1 the direct amount and its currency (direct mode only);
// 2 the weight (weight mode only).
//
// The opener sets `participant` and `delegate` before the view loads.
class SetWeightViewController : public uikit::UITableViewController,
                                public CurrencySelectControllerDelegate,
                                public uikit::ValidationDelegate,
                                public uikit::UITextFieldDelegate {
  TALLIFY_CONTROLLER_CLASS(SetWeightViewController, uikit::UITableViewController)

 public:
  static constexpr const char* kSegueSetCurrency = "setCurrency";
  enum Section : size_t { kModeSection, kDirectSection, kWeightSection };

  SetWeightViewController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

  std::shared_ptr<uikit::UITextField> participationWeight;
  std::shared_ptr<Participant> participant;
  std::shared_ptr<uikit::UITextField> directAmountTextField;
  std::shared_ptr<uikit::UISwitch> participationModeSwitch;
  std::shared_ptr<uikit::UITableViewCell> weightCell;
  std::shared_ptr<uikit::UILabel> directCurrencyLabel;
  std::shared_ptr<uikit::UITableViewCell> directCurrencyCell;
  std::shared_ptr<uikit::UITableViewCell> directAmountCell;
  std::weak_ptr<ReloadDataEventsDelegate> delegate;

  // --- Set-up ------------------------------------------------------------------------------
  void viewDidLoad() override;

  // --- What it shows -----------------------------------------------------------------------
  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return 3; }
  size_t numberOfRowsInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  std::optional<double> heightForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::optional<double> heightForFooterInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UIView> viewForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UIView> viewForFooterInSection(uikit::UITableView& tableView, size_t section) override;

  // --- What the user does ------------------------------------------------------------------
  // A row focuses its field; the currency row opens the trip's currency picker.
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;
  void modeValueChanged();
  void textFieldDidEndEditing(uikit::UITextField& textField) override;
  bool shouldChangeCharactersInRange(uikit::UITextField& textField, uikit::TextRange range,
                                     const std::string& replacement) override;
  [[nodiscard]] bool validate() override;
  // The alert explaining a refused weight or amount.
  void showErrorInfo();
  void prepareForSegue(uikit::UIStoryboardSegue& segue, const std::any& sender) override;
  void didSelectCurrencies(CurrenciesViewController& picker, CurrencySet& selectedCurrencies, bool isMultiple) override;

 private:
  std::shared_ptr<uikit::UITableViewCell> modeCell_;
  bool isDirect() const;
  void fillFields();
  void fillCurrencyLabel();
  void storeParticipationValues(uikit::UITextField& textField);
};

}  // namespace tallify
