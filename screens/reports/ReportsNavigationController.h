#pragma once

#include <any>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/material/Button.h"
#include "platform/material/ToolbarController.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "screens/trips/ReloadDataEventsDelegate.h"

namespace tallify {

class ReportsViewController;

// The report tab's container: the kit's toolbar with three buttons (send or export the
// report, choose the report currency, the suggested payments) above the report tab. It
// passes reloadData on to its children and runs the e-mail action: the report as the HTML
// body of an e-mail when mail is set up, else the same report as an A4 PDF offered for
// download through the document picker.
//
// Failures are said, never passed over: a trip without a report currency gives the alert
// "REPORT_NO_CURRENCY" (e-mail and suggestions do nothing else); a PDF that cannot be made
// gives "REPORT_PDF_FAILED_TITLE" with "REPORT_PDF_FAILED" (what to do; the reason, which
// names the home's folders, goes to the program's log) and no picker; a send that failed gives
// "REPORT_EMAIL_SEND_FAILED_TITLE" with the reason once the composer is gone. A sent or
// cancelled e-mail shows nothing.
class ReportsNavigationController : public material::ToolbarController,
                                    public ReloadDataEventsDelegate,
                                    public messageui::MFMailComposeViewControllerDelegate {
  TALLIFY_CONTROLLER_CLASS(ReportsNavigationController, material::ToolbarController)

 public:
  static constexpr const char* kSubject = "Tallify report";
  static constexpr const char* kCurrencyImage = "icon_dollar_tag";

  explicit ReportsNavigationController(std::shared_ptr<uikit::UIViewController> rootViewController)
      : material::ToolbarController(std::move(rootViewController)) {}

  // Made by prepare(); empty until then.
  std::shared_ptr<material::IconButton> emailButton;
  std::shared_ptr<material::IconButton> currenciesButton;
  std::shared_ptr<material::Button> suggestedTransactionsButton;

  void prepare() override;
  void reloadData(const std::any& sender = {}) override;

  // The buttons' actions.
  void emailReport(uikit::UIControl& sender);
  void changeCurrency(uikit::UIControl& sender);
  void suggestTransactions(uikit::UIControl& sender);

  void mailComposeController(messageui::MFMailComposeViewController& controller,
                             messageui::MFMailComposeResult result,
                             const std::optional<foundation::Error>& error) override;

 private:
  void prepareEmailButton();
  void prepareSuggestButton();
  void prepareToolbar();
  // The first child when it is the report tab.
  std::shared_ptr<ReportsViewController> reportTab() const;
  // Performs the report tab's segue; needs the report currency for the suggestions.
  void performReportSegue(const char* identifier, bool needsCurrency);
  void showAlert(const std::string& title, const std::optional<std::string>& message);
  // Once the mail sheet is gone: the mail was not sent, and why.
  void showSendFailure(const std::string& reason);
};

}  // namespace tallify
