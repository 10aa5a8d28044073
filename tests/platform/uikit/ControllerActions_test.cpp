// A controller's weak actions: they reach the controller while it lives, in every shape a
// screen hands them out (completion, control action, alert handler, bound arguments,
// arguments passed on), and neither keep it alive nor touch it once it is gone.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/UIKitTestSupport.h"

namespace uikit {
namespace {

class Counter : public UIViewController {
 public:
  void tap() { calls.push_back("tap"); }
  void note(int n, const std::string& why) { calls.push_back(why + std::to_string(n)); }
  void sent(UIControl& sender) { calls.push_back("sent:" + std::to_string(sender.tag)); }
  std::vector<std::string> calls;
};

using ControllerActionTest = testsupport::UIKitTest;

TEST_F(ControllerActionTest, ReachesTheControllerWhileItLivesAndNothingAfter) {
  auto counter = std::make_shared<Counter>();
  auto sender = make<UIButton>();
  sender->tag = 7;
  UIAlertAction alertAction("OK", UIAlertActionStyle::Default, {});
  std::string why = "bound";

  std::vector<std::function<void()>> fire;
  std::function<void()> completion = weakAction(*counter, &Counter::tap);
  fire.push_back(completion);
  UIControl::Action control = weakAction(*counter, &Counter::tap);
  fire.push_back([control, sender] { control(*sender); });
  UIAlertAction::Handler handler = weakAction(*counter, &Counter::tap);
  fire.push_back([handler, &alertAction] { handler(alertAction); });
  UIControl::Action bound = weakAction(*counter, &Counter::note, 2, why);
  why = "changed later";  // bound arguments are copied when the action is made
  fire.push_back([bound, sender] { bound(*sender); });
  UIControl::Action passing = weakAction(*counter, &Counter::sent);
  fire.push_back([passing, sender] { passing(*sender); });

  for (auto& f : fire) f();
  EXPECT_EQ(counter->calls, (std::vector<std::string>{"tap", "tap", "tap", "bound2", "sent:7"}));

  std::weak_ptr<Counter> weak = counter;
  counter.reset();
  EXPECT_TRUE(weak.expired()) << "an action kept its controller alive";
  for (auto& f : fire) f();  // a use after free would stop here under the sanitizers
}

TEST_F(ControllerActionTest, AControllerNotOwnedBySharedPtrIsNeverCalled) {
  Counter counter;
  weakAction(counter, &Counter::tap)();
  EXPECT_TRUE(counter.calls.empty());
}

}  // namespace
}  // namespace uikit
