#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableViewController.h"
#include "platform/uikit/UIView.h"

namespace tallify {

// The about screen, pushed by the settings: the program's full title in the table's
// header; section 0 opens the product's web page, the maker's web page and the rating
// prompt; section 1 thanks three people and does nothing on a tap. The web addresses are
// the Info.plist keys kWebsiteURLKey and kMakerURLKey; a missing or non-web address
// opens nothing. With no review address configured the rate row says so in an alert.
// A tapped row stays selected. The scene "About" of "MainStoryboard".
class AboutViewController : public uikit::UITableViewController {
  TALLIFY_CONTROLLER_CLASS(AboutViewController, uikit::UITableViewController)

 public:
  static constexpr const char* kWebsiteURLKey = "TallifyWebsiteURL";
  static constexpr const char* kMakerURLKey = "TallifyMakerURL";
  static constexpr const char* kVisitWebCell = "VisitWebCell";
  static constexpr const char* kMakerWebCell = "PelthornWebCell";
  static constexpr const char* kRateAppCell = "RateAppCell";
  static constexpr const char* kSpecialThanksCell = "SpecialThanksCell";
  static constexpr std::array<const char*, 3> kThankedNames = {"Ines Halvorsen", "Tomás Ferreira", "Mira Okafor"};
  enum Section : size_t { kLinksSection, kThanksSection };

  AboutViewController() : uikit::UITableViewController(uikit::UITableViewStyle::Grouped) {}

  std::shared_ptr<uikit::UIView> headerView;
  std::shared_ptr<uikit::UILabel> progTitleLabel;

  void viewDidLoad() override;

  size_t numberOfSectionsInTableView(uikit::UITableView&) override { return 2; }
  size_t numberOfRowsInSection(uikit::UITableView&, size_t) override { return 3; }
  std::optional<std::string> titleForHeaderInSection(uikit::UITableView& tableView, size_t section) override;
  std::shared_ptr<uikit::UITableViewCell> cellForRowAtIndexPath(uikit::UITableView& tableView,
                                                                const uikit::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(uikit::UITableView& tableView, const uikit::IndexPath& indexPath) override;

 private:
  static void openConfiguredURL(const char* key);
  void rateApp();
};

}  // namespace tallify
