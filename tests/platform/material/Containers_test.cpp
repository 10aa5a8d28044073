/*
 * Checks a TabsController framed by a TransitionController in a key window. It asserts the class
 * names, the superclass chain and the container kind each reports. For the tabs, shownChild
 * follows the selection; for the frame, it follows its root until something is presented.
 */
#include <gtest/gtest.h>

#include "platform/material/TabsController.h"
#include "tests/support/UIKitTestSupport.h"

namespace material {
namespace {

using uikit::UIContainerKind;
using uikit::UIViewController;

class ContainersTest : public testsupport::UIKitTest {};

TEST_F(ContainersTest, TabsShowTheSelectedTabAndFramesWhatTheyPresentElseTheirRoot) {
  auto first = std::make_shared<UIViewController>();
  auto second = std::make_shared<UIViewController>();
  auto tabs = std::make_shared<TabsController>(std::vector<std::shared_ptr<UIViewController>>{first, second});
  auto frame = std::make_shared<TransitionController>(tabs);
  auto window = std::make_shared<uikit::UIWindow>();
  window->setRootViewController(frame);
  window->makeKeyAndVisible();

  EXPECT_STREQ(tabs->className(), "TabsController");
  EXPECT_STREQ(tabs->superclassName(), "TransitionController");
  EXPECT_STREQ(frame->superclassName(), "UIViewController");
  EXPECT_EQ(tabs->containerKind(), UIContainerKind::TabBar);
  EXPECT_EQ(tabs->shownChild(), first);
  // Selecting by code changes the shown child.
  tabs->select(1);
  EXPECT_EQ(tabs->shownChild(), second);

  EXPECT_EQ(frame->containerKind(), UIContainerKind::Frame);
  EXPECT_EQ(frame->shownChild(), tabs);
  auto presented = std::make_shared<UIViewController>();
  frame->presentViewController(presented, false);
  // Once something is presented, the frame reports it instead of its root tabs.
  EXPECT_EQ(frame->shownChild(), presented);
}

}  // namespace
}  // namespace material
