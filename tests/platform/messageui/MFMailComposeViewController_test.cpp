#include "platform/messageui/MFMailComposeViewController.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/StringTable.h"
#include "platform/uikit/Driver.h"
#include "tests/support/MailReader.h"
#include "tests/support/ScopedSmtpEnvironment.h"
#include "tests/support/SmtpSink.h"
#include "tests/support/TemporaryAppHome.h"

namespace {

using messageui::MFMailComposeResult;
using messageui::MFMailComposeViewController;

const char* const kPassword = "Pa55-w0rd-never-shown";

// The screen that presents the composer and is its delegate: it keeps each outcome and
// dismisses the composer, as the report screen does.
class Presenter : public uikit::UIViewController, public messageui::MFMailComposeViewControllerDelegate {
 public:
  struct Outcome {
    MFMailComposeResult result;
    std::optional<foundation::Error> error;
  };
  void mailComposeController(MFMailComposeViewController& controller, MFMailComposeResult result,
                             const std::optional<foundation::Error>& error) override {
    outcomes.push_back({result, error});
    controller.dismissViewControllerAnimated(true);
  }
  std::vector<Outcome> outcomes;
};

// SMTP settings in the environment pointing at a loopback sink, with a login; keys as
// texts; a presenter on screen.
class ComposerTest : public ::testing::Test {
 protected:
  ComposerTest() {
    foundation::StringTable::setShared(std::make_shared<foundation::StringTable>());
    pointAt(sink.port());
    presenter = std::make_shared<Presenter>();
    driver = std::make_unique<uikit::Driver>(presenter);
  }
  ~ComposerTest() override {
    driver.reset();
    foundation::StringTable::setShared(nullptr);
  }

  void pointAt(int port) {
    testsupport::ScopedSmtpEnvironment::loopback(port);
    ::setenv("TALLIFY_SMTP_USER", "anna", 1);
    ::setenv("TALLIFY_SMTP_PASSWORD", kPassword, 1);
  }

  std::shared_ptr<MFMailComposeViewController> present(const std::vector<std::string>& recipients,
                                                       const std::string& body = "<h3>Report</h3><b>Zoë</b>") {
    auto composer = std::make_shared<MFMailComposeViewController>();
    composer->mailComposeDelegate = uikit::weakAs<messageui::MFMailComposeViewControllerDelegate>(presenter.get());
    composer->setSubject("Tallify report");
    composer->setToRecipients(recipients);
    composer->setMessageBody(body, true);
    presenter->presentViewController(composer, true);
    driver->layout();
    return composer;
  }

  // Every text the screen shows.
  std::string shownText() {
    std::string all;
    for (const auto& view : driver->visibleViews()) {
      if (auto label = std::dynamic_pointer_cast<uikit::UILabel>(view)) all += label->text + "\n";
      if (auto field = std::dynamic_pointer_cast<uikit::UITextField>(view)) all += field->text() + "\n";
      if (auto button = std::dynamic_pointer_cast<uikit::UIButton>(view)) all += button->currentTitle() + "\n";
    }
    return all;
  }

  testsupport::ScopedTemporaryAppHome home;
  testsupport::ScopedSmtpEnvironment smtpEnvironment;
  testsupport::SmtpSink sink;
  std::shared_ptr<Presenter> presenter;
  std::unique_ptr<uikit::Driver> driver;
};

TEST_F(ComposerTest, ShowsTheMessageAndSendsItWhileSayingSo) {
  const std::string body = "<h3>Report</h3><b>Zoë</b> owes <i>12,35 €</i>";
  auto composer = present({"anna@example.org", "ben@example.net", "anna@example.org"}, body);
  ASSERT_EQ(driver->topViewController().get(), composer->viewControllers().front().get());
  EXPECT_EQ(composer->toField()->text(), "anna@example.org, ben@example.net, anna@example.org");
  EXPECT_EQ(composer->subjectField()->text(), "Tallify report");
  EXPECT_TRUE(driver->labelWithText("MAIL_COMPOSER_HTML_PREVIEW"));
  EXPECT_EQ(shownText().find("<h3>"), std::string::npos) << "the markup is never view text";

  sink.hold();
  ASSERT_TRUE(driver->tap(composer->sendButton()));
  EXPECT_TRUE(composer->isSending());
  EXPECT_FALSE(composer->statusLabel()->hidden);
  EXPECT_FALSE(driver->tap(composer->sendButton())) << "Send is disabled while sending";
  EXPECT_TRUE(presenter->outcomes.empty());
  sink.release();
  driver->runUntilIdle();

  ASSERT_EQ(presenter->outcomes.size(), 1u);
  EXPECT_EQ(presenter->outcomes[0].result, MFMailComposeResult::Sent);
  EXPECT_FALSE(presenter->outcomes[0].error);
  EXPECT_FALSE(presenter->presentedViewController());
  auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].recipients, (std::vector<std::string>{"<anna@example.org>", "<ben@example.net>"}));
  nlohmann::json read = testsupport::readMessage(messages[0].data);
  EXPECT_EQ(read["body"], body);
  EXPECT_EQ(read["subject"], "Tallify report");
  EXPECT_EQ(read["from"], "tallify@example.org");
  EXPECT_EQ(read["to"], (std::vector<std::string>{"anna@example.org", "ben@example.net", "anna@example.org"}));
}

TEST_F(ComposerTest, RecipientsThatAreNotPlainAddressesStopTheSend) {
  struct Case {
    const char* what;
    std::vector<std::string> given;
    const char* typed;  // nullptr: the given list is sent as it is
    const char* alertMessage;
  };
  const Case cases[] = {
      {"none", {}, nullptr, "REPORT_EMAIL_NO_RECIPIENTS"},
      {"only blanks and commas typed", {"a@example.org"}, " , ,", "REPORT_EMAIL_NO_RECIPIENTS"},
      {"a line break with a header after it", {"ok@example.org", "bad@example.org\r\nBcc: spy@example.com"}, nullptr,
       "REPORT_EMAIL_INVALID_RECIPIENTS"},
      {"a second address after a comma in one recipient", {"a@example.org, spy@example.com"}, nullptr,
       "REPORT_EMAIL_INVALID_RECIPIENTS"},
      {"an angle-bracketed form", {"Spy <spy@example.com>"}, nullptr, "REPORT_EMAIL_INVALID_RECIPIENTS"},
      {"a typed list with one bad item", {}, "a@example.org, not an address", "REPORT_EMAIL_INVALID_RECIPIENTS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto composer = present(c.given);
    if (c.typed) {
      const auto& field = composer->toField();
      ASSERT_TRUE(driver->replace(field, uikit::TextRange{0, uikit::utf16Length(field->text())}, c.typed));
    }
    ASSERT_TRUE(driver->tap(composer->sendButton()));
    driver->runUntilIdle();
    auto alert = driver->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message().value_or("").rfind(c.alertMessage, 0), 0u) << alert->message().value_or("");
    EXPECT_FALSE(composer->isSending());
    EXPECT_TRUE(presenter->outcomes.empty());
    ASSERT_TRUE(driver->tapAlertAction("COMMON_OK"));
    ASSERT_TRUE(driver->tap(composer->cancelButton()));
    ASSERT_EQ(presenter->outcomes.size(), 1u);
    EXPECT_EQ(presenter->outcomes[0].result, MFMailComposeResult::Cancelled);
    presenter->outcomes.clear();
  }
  EXPECT_FALSE(sink.connected()) << "nothing reached the server";
}

TEST_F(ComposerTest, AFailedSendIsReportedWithItsReasonAndNeverTheLogin) {
  testsupport::SmtpSink refusing;
  refusing.rcptReply = "550 5.1.1 no such user";
  testsupport::SmtpSink spam;
  spam.dataReply = "554 5.7.1 refused as spam";
  int closedPort = 0;
  {
    testsupport::SmtpSink gone;
    closedPort = gone.port();
  }
  struct Case {
    const char* what;
    int port;  // 0: no mail settings at all
    const char* reasonPart;
  };
  const Case cases[] = {
      {"550 at RCPT", refusing.port(), "550 5.1.1 no such user"},
      {"554 at DATA", spam.port(), "554 5.7.1 refused as spam"},
      {"nothing listening", closedPort, "onnect"},
      {"mail not set up", 0, "not set up"},
  };
  console::ScopedCapture errors(console::Channel::StandardError);
  console::ScopedCapture output(console::Channel::StandardOutput);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.port) {
      pointAt(c.port);
    } else {
      testsupport::ScopedSmtpEnvironment::clear();
    }
    auto composer = present({"anna@example.org"});
    ASSERT_TRUE(driver->tap(composer->sendButton()));
    driver->runUntilIdle();
    ASSERT_EQ(presenter->outcomes.size(), 1u);
    const auto& outcome = presenter->outcomes[0];
    EXPECT_EQ(outcome.result, MFMailComposeResult::Failed);
    ASSERT_TRUE(outcome.error);
    EXPECT_NE(outcome.error->localizedDescription.find(c.reasonPart), std::string::npos)
        << outcome.error->localizedDescription;
    EXPECT_EQ(outcome.error->description().find(kPassword), std::string::npos);
    EXPECT_EQ(outcome.error->userInfoDescription().find(kPassword), std::string::npos);
    presenter->outcomes.clear();
  }
  EXPECT_TRUE(refusing.messages().empty());
  EXPECT_TRUE(spam.messages().empty());
  EXPECT_EQ(errors.text().find(kPassword), std::string::npos);
  EXPECT_EQ(output.text().find(kPassword), std::string::npos);
}

// Runs the main run loop until `done` holds or a minute has passed (a bound for a broken
// program, not a pace); whether it holds. The loop sleeps while nothing is queued, leaving
// the cores to the client and the sink. `done` is looked at each time the loop has run
// what was queued: at once after the main-queue block that changes it, and at least every
// 10 ms for what another thread changes (a sink's stall, which tells no one).
template <class Condition>
bool serveUntil(Condition done) {
  if (done()) return true;
  auto& loop = dispatch::RunLoop::main();
  const uint64_t observer = loop.addObserver([&] {
    if (done()) loop.stop();
  });
  auto look = dispatch::Timer::repeating(dispatch::Queue::main(), 0.01, 0.01, [] {});
  look->resume();
  auto bound = dispatch::Queue::main()->after(60, [&loop] { loop.stop(); });
  loop.run();
  bound->cancel();
  look->cancel();
  loop.removeObserver(observer);
  return done();
}

TEST_F(ComposerTest, AServerThatStallsAfterTheMessageNeverHoldsTheComposer) {
  sink.stallAfterData = true;
  // Cancel while the server stalls (far longer than any wait here): the composer is the
  // user's again at once, open with its text, not once the aborted connection has ended;
  // the aborted send tells nothing, and the message can be sent again.
  ::setenv("TALLIFY_SMTP_TIMEOUT", "600", 1);
  auto composer = present({"anna@example.org"});
  composer->subjectField()->setText("Kept");
  ASSERT_TRUE(driver->tap(composer->sendButton()));
  ASSERT_TRUE(serveUntil([&] { return sink.stalled(); }));
  ASSERT_TRUE(driver->tap(composer->cancelButton())) << "Cancel is enabled while sending";
  EXPECT_FALSE(composer->isSending());
  EXPECT_TRUE(composer->statusLabel()->hidden);
  EXPECT_TRUE(composer->sendButton()->enabled);
  EXPECT_TRUE(composer->subjectField()->enabled);
  EXPECT_EQ(composer->subjectField()->text(), "Kept");
  EXPECT_EQ(presenter->presentedViewController(), composer);
  EXPECT_TRUE(presenter->outcomes.empty());
  testsupport::SmtpSink answering;
  pointAt(answering.port());
  ASSERT_TRUE(driver->tap(composer->sendButton()));
  EXPECT_TRUE(serveUntil([&] { return !presenter->outcomes.empty(); }));
  ASSERT_EQ(presenter->outcomes.size(), 1u) << "the aborted send tells nothing";
  EXPECT_EQ(presenter->outcomes[0].result, MFMailComposeResult::Sent);
  ASSERT_EQ(answering.messages().size(), 1u);
  EXPECT_EQ(testsupport::readMessage(answering.messages()[0].data)["subject"], "Kept");
  EXPECT_TRUE(sink.messages().empty());
  presenter->outcomes.clear();

  // Without Cancel, the failure comes once the configured response time is over.
  testsupport::SmtpSink stalling;
  stalling.stallAfterData = true;
  pointAt(stalling.port());
  ::setenv("TALLIFY_SMTP_TIMEOUT", "1", 1);
  auto second = present({"anna@example.org"});
  ASSERT_TRUE(driver->tap(second->sendButton()));
  EXPECT_TRUE(serveUntil([&] { return !presenter->outcomes.empty(); }));
  ASSERT_EQ(presenter->outcomes.size(), 1u);
  EXPECT_EQ(presenter->outcomes[0].result, MFMailComposeResult::Failed);
  ::unsetenv("TALLIFY_SMTP_TIMEOUT");
}

// A second Cancel, closing the composer while its aborted send has not ended, tells the
// delegate once, when the send's outcome is known: Sent when the server had taken the
// message before the abort reached the connection (here it has, and then stalls at the
// goodbye), else Cancelled. Meanwhile the composer takes nothing more.
TEST_F(ComposerTest, ClosingWhileAnAbortedSendEndsTellsWhetherTheServerTookTheMessage) {
  struct Case {
    const char* what;
    bool taken;  // the sink takes the message (and stalls at QUIT), else it stalls before answering it
    MFMailComposeResult told;
  };
  const Case cases[] = {
      {"the server had taken it", true, MFMailComposeResult::Sent},
      {"the server had not answered it", false, MFMailComposeResult::Cancelled},
  };
  ::setenv("TALLIFY_SMTP_TIMEOUT", "600", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::SmtpSink server;
    server.stallAtQuit = c.taken;
    server.stallAfterData = !c.taken;
    pointAt(server.port());
    auto composer = present({"anna@example.org"});
    ASSERT_TRUE(driver->tap(composer->sendButton()));
    const auto reachedTheStall = [&] { return c.taken ? server.stalledAtQuit() : server.stalled(); };
    ASSERT_TRUE(serveUntil(reachedTheStall));
    EXPECT_EQ(server.messages().size(), c.taken ? 1u : 0u);
    ASSERT_TRUE(driver->tap(composer->cancelButton()));
    ASSERT_FALSE(composer->isSending());
    ASSERT_TRUE(driver->tap(composer->cancelButton()));
    if (presenter->outcomes.empty()) {
      // Waiting for the aborted send: nothing more is taken.
      EXPECT_FALSE(composer->sendButton()->enabled);
      EXPECT_FALSE(composer->cancelButton()->enabled);
      EXPECT_FALSE(composer->subjectField()->enabled);
    }
    EXPECT_TRUE(serveUntil([&] { return !presenter->outcomes.empty(); }));
    // Whatever else the main queue still holds has run: a second outcome would have come.
    dispatch::drainMainQueue();
    ASSERT_EQ(presenter->outcomes.size(), 1u);
    EXPECT_EQ(presenter->outcomes[0].result, c.told);
    EXPECT_FALSE(presenter->outcomes[0].error);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    presenter->outcomes.clear();
  }
  ::unsetenv("TALLIFY_SMTP_TIMEOUT");
}

}  // namespace
