/*
 * Builds the report tab's toolbar and runs its three actions against the first child, the report
 * tab. prepare makes the three buttons before prepareToolbar places them. The e-mail action builds
 * the report HTML once, then either opens the mail composer with this controller as its delegate
 * or exports a PDF and shows the document picker. The composer callback dismisses the sheet and,
 * only on failure, shows the reason once the sheet is gone.
 */
#include "screens/reports/ReportsNavigationController.h"

#include "model/Trip.h"
#include "platform/console/Console.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/Color.h"
#include "platform/material/Icon.h"
#include "platform/material/Toolbar.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIImage.h"
#include "screens/reports/MailHelper.h"
#include "screens/reports/ReportsViewController.h"
#include "screens/reports/TripReportHTML.h"
#include "screens/trips/CustomDocumentPickerViewController.h"

namespace tallify {

using foundation::localizedString;

namespace {

// What the user reads of an error: its own text, else the platform's print of it.
std::string reasonOf(const foundation::Error& error) {
  return error.localizedDescription.empty() ? error.description() : error.localizedDescription;
}

}  // namespace

void ReportsNavigationController::prepare() {
  material::ToolbarController::prepare();
  // The buttons must exist before prepareToolbar, which places whatever shared pointers are held
  // at that moment.
  prepareEmailButton();
  currenciesButton = uikit::make<material::IconButton>(uikit::UIImage::imageNamed(kCurrencyImage),
                                                       material::Color::blueGrey.darken4);
  currenciesButton->addTarget(uikit::weakAction(*this, &ReportsNavigationController::changeCurrency),
                              uikit::UIControlEvents::TouchUpInside);
  prepareSuggestButton();
  prepareToolbar();
  auto& item = tabItem();
  item->setTitle(localizedString("REPORT_TAB_TITLE"));
  item->tintColor = material::Color::white;
  item->setTitleColor(material::Color::white);
}

void ReportsNavigationController::prepareEmailButton() {
  // The icon is chosen once here; emailReport checks mail availability again on each tap.
  auto image = messageui::MFMailComposeViewController::canSendMail() ? material::Icon::email()
                                                                      : material::Icon::cm::share();
  emailButton = uikit::make<material::IconButton>(image, material::Color::blueGrey.darken4);
  emailButton->addTarget(uikit::weakAction(*this, &ReportsNavigationController::emailReport),
                         uikit::UIControlEvents::TouchUpInside);
}

void ReportsNavigationController::prepareSuggestButton() {
  suggestedTransactionsButton =
      uikit::make<material::Button>(localizedString("REPORT_SUGGEST_TRANSACTIONS_BUTTON_TITLE"));
  suggestedTransactionsButton->setTitleColor(material::Color::blueGrey.darken4);
  suggestedTransactionsButton->addTarget(uikit::weakAction(*this, &ReportsNavigationController::suggestTransactions),
                                         uikit::UIControlEvents::TouchUpInside);
}

void ReportsNavigationController::prepareToolbar() {
  const auto& bar = toolbar();
  bar->backgroundColor = material::Color::grey.lighten5;
  bar->setLeftViews({emailButton});
  bar->setCenterViews({currenciesButton});
  bar->setRightViews({suggestedTransactionsButton});
}

std::shared_ptr<ReportsViewController> ReportsNavigationController::reportTab() const {
  const auto& children = childViewControllers();
  // Null when there are no children or the first child is not a ReportsViewController; every
  // action then does nothing.
  return children.empty() ? nullptr : std::dynamic_pointer_cast<ReportsViewController>(children.front());
}

void ReportsNavigationController::showAlert(const std::string& title, const std::optional<std::string>& message) {
  auto alert = uikit::UIAlertController::alertControllerWithTitle(title, message, uikit::UIAlertControllerStyle::Alert);
  alert->addAction(
      uikit::UIAlertAction::actionWithTitle(localizedString("COMMON_OK"), uikit::UIAlertActionStyle::Default, {}));
  presentViewController(alert, true);
}

void ReportsNavigationController::performReportSegue(const char* identifier, bool needsCurrency) {
  auto report = reportTab();
  if (!report) return;
  // Choosing a currency passes false here, since that segue is how a missing currency gets set.
  if (needsCurrency && !report->reportCurrency) {
    showAlert(localizedString("REPORT_NO_CURRENCY"), std::nullopt);
    return;
  }
  // The report passes itself as the segue sender, wrapped in std::any as a UIViewController
  // pointer.
  report->performSegue(identifier, std::any(std::static_pointer_cast<uikit::UIViewController>(report)));
}

void ReportsNavigationController::changeCurrency(uikit::UIControl&) {
  performReportSegue(ReportsViewController::segueSetReportCurrency, false);
}

void ReportsNavigationController::suggestTransactions(uikit::UIControl&) {
  performReportSegue(ReportsViewController::segueSuggestTransactions, true);
}

void ReportsNavigationController::emailReport(uikit::UIControl&) {
  auto report = reportTab();
  if (!report) return;
  auto trip = report->trip.lock();
  if (!trip) return;
  // The checks run in order: report tab, then trip, then currency; only the missing currency shows
  // an alert.
  if (!report->reportCurrency) {
    showAlert(localizedString("REPORT_NO_CURRENCY"), std::nullopt);
    return;
  }
  const std::string html = tripReportHTML(*trip, report->reportCurrency.get());
  if (messageui::MFMailComposeViewController::canSendMail()) {
    // shared_from_this needs this controller to be owned by a shared_ptr; the composer receives it
    // as its delegate.
    auto self = std::static_pointer_cast<ReportsNavigationController>(shared_from_this());
    MailHelper::displayComposerSheet(std::static_pointer_cast<messageui::MFMailComposeViewControllerDelegate>(self),
                                     std::string(kSubject), html, reportRecipients(*trip));
    return;
  }
  foundation::Error error;
  auto file = MailHelper::exportHTMLContentToPDFWithHtml(html, &error);
  if (!file) {
    // The reason names the home's folders; the user is told what to do, the log keeps it.
    console::writeLine(console::Channel::StandardError, "[ReportsNavigationController] The PDF failed: " + error.description());
    showAlert(localizedString("REPORT_PDF_FAILED_TITLE"), localizedString("REPORT_PDF_FAILED"));
    return;
  }
  // The picker tints the bars blue while it is on screen and puts them back when it leaves.
  auto picker = std::make_shared<CustomDocumentPickerViewController>(*file, uikit::UIDocumentPickerMode::ExportToService);
  picker->modalPresentationStyle = uikit::UIModalPresentationStyle::FullScreen;
  presentViewController(picker, true);
}

void ReportsNavigationController::mailComposeController(messageui::MFMailComposeViewController&,
                                                        messageui::MFMailComposeResult result,
                                                        const std::optional<foundation::Error>& error) {
  // Stays empty for every result except Failed, so only a failed send schedules an alert.
  std::function<void()> afterwards;
  if (result == messageui::MFMailComposeResult::Failed) {
    // The reason is computed now and bound into the action; with no error it is an empty string.
    afterwards = uikit::weakAction(*this, &ReportsNavigationController::showSendFailure, error ? reasonOf(*error) : "");
  }
  // The alert runs as the dismissal's completion, after the composer is gone.
  dismissViewControllerAnimated(true, afterwards);
}

void ReportsNavigationController::showSendFailure(const std::string& reason) {
  showAlert(localizedString("REPORT_EMAIL_SEND_FAILED_TITLE"),
            foundation::localizedStringWithFormat("REPORT_EMAIL_SEND_FAILED", {reason}));
}

void ReportsNavigationController::reloadData(const std::any&) {
  // auto copies the child list, so the loop works on a snapshot; children that do not implement
  // ReloadDataEventsDelegate are skipped, and each one that does gets an empty sender.
  auto children = childViewControllers();
  for (auto& child : children) {
    if (auto* reloading = dynamic_cast<ReloadDataEventsDelegate*>(child.get())) reloading->reloadData({});
  }
}

}  // namespace tallify
