/*
 * Runs the about screen as a grouped table with two sections of three rows each. viewDidLoad puts
 * the program's title in the table header. cellForRowAtIndexPath maps link rows by row number, the
 * same mapping that didSelectRowAtIndexPath uses. Link taps read their address from the main
 * bundle's info dictionary and open it only when the system can. The rate row falls back to an
 * alert when the rating prompt cannot act.
 */
#include "screens/trips/AboutViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringTable.h"
#include "platform/ratingprompt/Appirater.h"
#include "platform/uikit/UIApplication.h"
#include "screens/trips/SettingsNavigationItem.h"
#include "screens/trips/UIHelper.h"

namespace tallify {

using foundation::localizedString;

void AboutViewController::viewDidLoad() {
  uikit::UITableViewController::viewDidLoad();
  auto table = tableView();
  // The header is 88 points tall. The label is inset by 16 on each side: a 375-wide table gives a
  // 343-wide label at x 16.
  headerView = uikit::make<uikit::UIView>(uikit::Rect::make(0, 0, table->bounds().size.width, 88));
  progTitleLabel = uikit::make<uikit::UILabel>(uikit::Rect::make(16, 24, table->bounds().size.width - 32, 40));
  progTitleLabel->text = localizedString("FULL_TITLE");
  headerView->addSubview(progTitleLabel);
  table->setTableHeaderView(headerView);
  // Sets the navigation item up in the settings style with the ABOUT_TITLE key.
  prepareSettingsNavigationItem(*navigationItem(), "ABOUT_TITLE");
}

std::optional<std::string> AboutViewController::titleForHeaderInSection(uikit::UITableView&, size_t section) {
  // Only the thanks section has a header; the links section has none.
  if (section == kThanksSection) return localizedString("ABOUT_SPECIAL_THANKS");
  return std::nullopt;
}

std::shared_ptr<uikit::UITableViewCell> AboutViewController::cellForRowAtIndexPath(uikit::UITableView&,
                                                                                   const uikit::IndexPath& indexPath) {
  if (indexPath.section == kThanksSection) {
    auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, kSpecialThanksCell);
    cell->selectionStyle = uikit::UITableViewCellSelectionStyle::None;
    // Both sections report three rows. The guard leaves a cell blank if the row count ever exceeds
    // the number of names.
    if (indexPath.row < kThankedNames.size()) cell->textLabel()->text = kThankedNames[indexPath.row];
    return cell;
  }
  // Row 0 is the website, row 2 the rating, and any other row the maker's page; this matches the
  // switch in didSelectRowAtIndexPath.
  const char* identifier = indexPath.row == 0 ? kVisitWebCell : indexPath.row == 2 ? kRateAppCell : kMakerWebCell;
  const char* titleKey = indexPath.row == 0   ? "ABOUT_VISIT_WEBSITE"
                         : indexPath.row == 2 ? "ABOUT_RATE_APP"
                                              : "ABOUT_VISIT_MAKER";
  auto cell = uikit::make<uikit::UITableViewCell>(uikit::UITableViewCellStyle::Default, identifier);
  cell->textLabel()->text = localizedString(titleKey);
  cell->accessoryType = uikit::UITableViewCellAccessoryType::DisclosureIndicator;
  return cell;
}

void AboutViewController::didSelectRowAtIndexPath(uikit::UITableView&, const uikit::IndexPath& indexPath) {
  // Rows in the thanks section do nothing when tapped.
  if (indexPath.section != kLinksSection) return;
  switch (indexPath.row) {
    case 0: openConfiguredURL(kWebsiteURLKey); break;
    case 1: openConfiguredURL(kMakerURLKey); break;
    case 2: rateApp(); break;
    default: break;
  }
}

void AboutViewController::openConfiguredURL(const char* key) {
  auto value = foundation::Bundle::main().objectForInfoDictionaryKey(key);
  const std::string* url = value ? value->asString() : nullptr;
  // A missing key, a value that is not a string, or an address the system cannot open are all
  // ignored silently.
  if (!url || !uikit::UIApplication::canOpenURL(*url)) return;
  uikit::UIApplication::shared()->openURL(*url);
}

void AboutViewController::rateApp() {
  // A true result means the rating prompt handled the request, so no alert follows.
  if (ratingprompt::Appirater::rateApp()) return;
  // Without a review page there is nothing to open: say so rather than seem broken.
  UIHelper::showInfo(localizedString("ABOUT_RATE_UNAVAILABLE"), localizedString("ABOUT_RATE_APP"), *this);
}

}  // namespace tallify
