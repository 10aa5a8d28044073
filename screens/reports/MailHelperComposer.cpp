#include "platform/material/Color.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/UIColor.h"
#include "screens/reports/MailHelper.h"

namespace tallify {

void MailHelper::displayComposerSheet(const std::shared_ptr<messageui::MFMailComposeViewControllerDelegate>& presenter,
                                      const std::optional<std::string>& subject,
                                      const std::optional<std::string>& messageBody,
                                      const std::optional<std::vector<std::string>>& toRecipients) {
  if (!messageui::MFMailComposeViewController::canSendMail()) return;
  auto composer = std::make_shared<messageui::MFMailComposeViewController>();
  composer->mailComposeDelegate = presenter;
  composer->navigationBar()->tintColor = uikit::UIColor::blackColor();
  // Black bar buttons and title need a light bar under them: without a colour of its own
  // the bar is drawn in the application's dark theme colour, on which black is hard to read.
  composer->navigationBar()->barTintColor = material::Color::grey.lighten5;
  composer->setSubject(subject.value_or(""));
  composer->setToRecipients(toRecipients.value_or(std::vector<std::string>{}));
  composer->setMessageBody(messageBody.value_or(""), true);
  if (auto controller = std::dynamic_pointer_cast<uikit::UIViewController>(presenter)) {
    controller->presentViewController(composer, true, [] {});
  }
}

}  // namespace tallify
