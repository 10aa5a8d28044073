#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/Driver.h"
#include "screens/reports/MailHelper.h"
#include "tests/platform/messageui/ScopedSmtpEnvironment.h"
#include "tests/screens/reports/ReportTestSupport.h"

namespace {

using messageui::MFMailComposeResult;
using messageui::MFMailComposeViewController;
using reporttest::ReportEnvironment;

class Presenter : public uikit::UIViewController, public messageui::MFMailComposeViewControllerDelegate {
 public:
  void mailComposeController(MFMailComposeViewController& controller, MFMailComposeResult result,
                             const std::optional<foundation::Error>&) override {
    results.push_back(result);
    controller.dismissViewControllerAnimated(true);
  }
  std::vector<MFMailComposeResult> results;
};

// A delegate that is no screen: it cannot present anything.
class BareDelegate : public messageui::MFMailComposeViewControllerDelegate {
 public:
  void mailComposeController(MFMailComposeViewController&, MFMailComposeResult, const std::optional<foundation::Error>&) override {}
};

TEST(MailHelperComposerTest, OpensTheComposerOnlyWhenMailCanBeSent) {
  ReportEnvironment e;
  smtptest::ScopedSmtpEnvironment smtp;
  auto presenter = std::make_shared<Presenter>();
  uikit::Driver driver(presenter);

  // Not set up: nothing is shown and nothing is said.
  tallify::MailHelper::displayComposerSheet(presenter, "Tallify report", "<b>x</b>",
                                            std::vector<std::string>{"a@example.com"});
  driver.layout();
  EXPECT_FALSE(presenter->presentedViewController());
  EXPECT_FALSE(driver.alert());

  smtptest::ScopedSmtpEnvironment::loopback(2525);
  struct Case {
    const char* what;
    std::optional<std::string> subject, body;
    std::optional<std::vector<std::string>> recipients;
    std::string toText;
  };
  const Case cases[] = {
      {"everything given", "Tallify report", "<b>Rome</b>",
       std::vector<std::string>{"a@example.com", "b@example.com", "a@example.com"},
       "a@example.com, b@example.com, a@example.com"},
      {"nothing given", std::nullopt, std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tallify::MailHelper::displayComposerSheet(presenter, c.subject, c.body, c.recipients);
    driver.layout();
    auto composer = std::dynamic_pointer_cast<MFMailComposeViewController>(presenter->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->modalPresentationStyle, uikit::UIModalPresentationStyle::FullScreen);
    EXPECT_EQ(composer->navigationBar()->tintColor, uikit::UIColor::blackColor());
    EXPECT_EQ(composer->subject(), c.subject.value_or(""));
    EXPECT_EQ(composer->messageBody(), c.body.value_or(""));
    EXPECT_TRUE(composer->isHTML());
    EXPECT_EQ(composer->toField()->text(), c.toText);
    // The presenter is the delegate: Cancel reaches it and it dismisses the composer.
    ASSERT_TRUE(driver.tap(composer->cancelButton()));
    EXPECT_EQ(presenter->results, std::vector<MFMailComposeResult>{MFMailComposeResult::Cancelled});
    EXPECT_FALSE(presenter->presentedViewController());
    presenter->results.clear();
  }

  // A presenter that is no screen, or none: nothing is shown.
  auto bare = std::make_shared<BareDelegate>();
  tallify::MailHelper::displayComposerSheet(bare, "Tallify report", "<b>x</b>", std::nullopt);
  tallify::MailHelper::displayComposerSheet(nullptr, "Tallify report", "<b>x</b>", std::nullopt);
  driver.layout();
  EXPECT_FALSE(presenter->presentedViewController());
}

}  // namespace
