/*
 * Tests MailHelper::displayComposerSheet across mail set-up and presenter kinds. Without SMTP
 * nothing is presented and no alert appears. Once a loopback server is set, the presenter receives
 * a full-screen HTML composer whose subject, body and To field come from the arguments, with
 * missing ones left empty. Its black bar items must reach a 4.5:1 contrast with the bar colour.
 * Cancel goes back to the presenter, which dismisses the sheet. A delegate that is not a screen,
 * or a null one, gets nothing shown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/Driver.h"
#include "screens/reports/MailHelper.h"
#include "tests/support/ReportTestSupport.h"
#include "tests/support/ScopedSmtpEnvironment.h"

namespace {

using messageui::MFMailComposeResult;
using messageui::MFMailComposeViewController;
using testsupport::ReportEnvironment;

// Acts as both the screen and the mail delegate: it records each result and dismisses the
// composer, which the Cancel checks below depend on.
class Presenter : public uikit::UIViewController, public messageui::MFMailComposeViewControllerDelegate {
 public:
  void mailComposeController(MFMailComposeViewController& controller, MFMailComposeResult result,
                             const std::optional<foundation::Error>&) override {
    results.push_back(result);
    controller.dismissViewControllerAnimated(true);
  }
  std::vector<MFMailComposeResult> results;
};

// The WCAG contrast ratio of two opaque colours.
double contrastRatio(const uikit::UIColor& a, const uikit::UIColor& b) {
  // Relative luminance: each channel is linearized, with values up to 0.03928 divided by 12.92 and
  // the rest raised to 2.4, then weighted, green weighing most.
  auto luminance = [](const uikit::UIColor& c) {
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
  };
  const double la = luminance(a), lb = luminance(b);
  // Dividing the larger by the smaller keeps the ratio at least 1 whatever the argument order;
  // black on white gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A delegate that is no screen: it cannot present anything.
class BareDelegate : public messageui::MFMailComposeViewControllerDelegate {
 public:
  // Ignores every result: it is only a delegate, not a view controller, so the helper has nothing
  // to present from.
  void mailComposeController(MFMailComposeViewController&, MFMailComposeResult, const std::optional<foundation::Error>&) override {}
};

TEST(MailHelperComposerTest, OpensTheComposerOnlyWhenMailCanBeSent) {
  ReportEnvironment e;
  // The scoped SMTP environment starts with no mail set up, so mail cannot be sent yet.
  testsupport::ScopedSmtpEnvironment smtp;
  auto presenter = std::make_shared<Presenter>();
  uikit::Driver driver(presenter);

  // Not set up: nothing is shown and nothing is said.
  tallify::MailHelper::displayComposerSheet(presenter, "Tallify report", "<b>x</b>",
                                            std::vector<std::string>{"a@example.com"});
  // Layout runs any pending presentation, so an absent sheet here is not just a delay.
  driver.layout();
  EXPECT_FALSE(presenter->presentedViewController());
  EXPECT_FALSE(driver.alert());

  // Pointing SMTP at a loopback port makes mail sendable for the cases below.
  testsupport::ScopedSmtpEnvironment::loopback(2525);
  struct Case {
    const char* what;
    std::optional<std::string> subject, body;
    std::optional<std::vector<std::string>> recipients;
    std::string toText;
  };
  // Recipients keep their order and duplicates, joined by ", "; with nothing given, the subject,
  // body and To field all come out empty.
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
    // The black title and buttons sit on a bar light enough to read them (WCAG AA, 4.5:1).
    ASSERT_TRUE(composer->navigationBar()->barTintColor);
    EXPECT_GE(contrastRatio(*composer->navigationBar()->barTintColor, uikit::UIColor::blackColor()), 4.5);
    EXPECT_EQ(composer->subject(), c.subject.value_or(""));
    EXPECT_EQ(composer->messageBody(), c.body.value_or(""));
    EXPECT_TRUE(composer->isHTML());
    EXPECT_EQ(composer->toField()->text(), c.toText);
    // The presenter is the delegate: Cancel reaches it and it dismisses the composer.
    ASSERT_TRUE(driver.tap(composer->cancelButton()));
    EXPECT_EQ(presenter->results, std::vector<MFMailComposeResult>{MFMailComposeResult::Cancelled});
    EXPECT_FALSE(presenter->presentedViewController());
    // Cleared so that the next case sees only its own Cancel.
    presenter->results.clear();
  }

  // A presenter that is no screen, or none: nothing is shown.
  auto bare = std::make_shared<BareDelegate>();
  tallify::MailHelper::displayComposerSheet(bare, "Tallify report", "<b>x</b>", std::nullopt);
  // A presenter that is no view controller, and a null one, both leave the screen without a
  // presented sheet.
  tallify::MailHelper::displayComposerSheet(nullptr, "Tallify report", "<b>x</b>", std::nullopt);
  driver.layout();
  EXPECT_FALSE(presenter->presentedViewController());
}

}  // namespace
