/*
 * Checks a search controller held in a screen's navigation item, URL opening, and the order of
 * work at an event's end. The screen builds its search controller in viewDidLoad and logs every
 * updater and delegate call, so one log shows the full sequence from activation through typing,
 * search and cancel. Other tests check that only https addresses reach the URL opener, with
 * completions sent on the main queue, and that an event ends with the pending-changes hook and
 * then the queued blocks.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

// A screen with a search controller in its navigation item, recording what it hears.
class SearchingScreen : public UIViewController, public UISearchResultsUpdating, public UISearchBarDelegate {
 public:
  std::vector<std::string> log;
  std::shared_ptr<UISearchController> search;
  void viewDidLoad() override {
    search = std::make_shared<UISearchController>();
    // The screen is passed to the search controller as updater and delegate through weakAs, so the
    // search controller the screen owns does not hold the screen through these pointers.
    search->searchResultsUpdater = weakAs<UISearchResultsUpdating>(this);
    search->searchBar()->delegate = weakAs<UISearchBarDelegate>(this);
    navigationItem()->searchController = search;
  }
  void updateSearchResultsForSearchController(UISearchController& c) override {
    // The " inactive" suffix shows whether the search controller was active at that update.
    log.push_back("update '" + c.searchBar()->text() + "'" + (c.isActive() ? "" : " inactive"));
  }
  void textDidChange(UISearchBar&, const std::string& text) override { log.push_back("text '" + text + "'"); }
  void searchButtonClicked(UISearchBar&) override { log.push_back("search"); }
  void cancelButtonClicked(UISearchBar&) override { log.push_back("cancel"); }
};

class SearchTest : public UIKitTest {};

TEST_F(SearchTest, EveryKeystrokeReachesTheDelegateAndTheUpdater) {
  auto screen = std::make_shared<SearchingScreen>();
  Driver driver(std::make_shared<UINavigationController>(screen));
  ASSERT_TRUE(driver.search("eu"));
  ASSERT_TRUE(driver.searchButton());
  ASSERT_TRUE(driver.cancelSearch());
  // Traced: activation gives "update ''" before any text; each keystroke gives the delegate's text
  // entry, then an update; cancel first clears the text, then reports cancel, then a final update
  // once no longer active.
  EXPECT_EQ(screen->log, (std::vector<std::string>{"update ''", "text 'e'", "update 'e'", "text 'eu'", "update 'eu'",
                                                   "search", "text ''", "cancel", "update '' inactive"}));
  EXPECT_FALSE(screen->search->isActive());
  // Cancelling leaves no first responder.
  EXPECT_EQ(driver.firstResponder(), nullptr);
}

TEST_F(SearchTest, OnlyWebAddressesOpenAndTheLogKeepsThem) {
  auto app = UIApplication::shared();
  std::vector<std::string> opened;
  app->setURLOpener([&](const std::string& url) { opened.push_back(url); });
  std::vector<bool> answers;
  // An https address opens and its completion gets true; the javascript one is refused with false.
  app->openURL("https://example.org/about", {}, [&](bool ok) { answers.push_back(ok); });
  app->openURL("javascript:alert(1)", {}, [&](bool ok) { answers.push_back(ok); });
  // Refused, and with no completion, so answers holds two values.
  app->openURL("file:///etc/passwd");
  EXPECT_TRUE(answers.empty()) << "completions run on the main queue";
  dispatch::drainMainQueue();
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
  // Only the opened address is logged, and the opener saw exactly the same list.
  EXPECT_EQ(app->openedURLs(), (std::vector<std::string>{"https://example.org/about"}));
  EXPECT_EQ(opened, app->openedURLs());
}

TEST_F(SearchTest, TheEventEndsWithThePendingChangesHookThenTheMainQueue) {
  std::vector<std::string> order;
  UIApplication::shared()->setPendingChangesHook([&] { order.push_back("pending changes"); });
  auto screen = std::make_shared<UIViewController>();
  auto toggle = make<UISwitch>();
  toggle->addTarget([&](UIControl&) {
    order.push_back("event");
    // Queued during the event, so it runs only after the pending-changes hook.
    dispatch::Queue::main()->async([&] { order.push_back("queued block"); });
  }, UIControlEvents::ValueChanged);
  screen->view()->addSubview(toggle);
  Driver driver(screen);
  ASSERT_TRUE(driver.toggleSwitch(toggle));
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(order, (std::vector<std::string>{"event", "pending changes", "queued block"}));
}

}  // namespace
}  // namespace uikit::testing
