#pragma once

// A fixture for the web layer's tests that work one screen through a Session, as the page
// does: the screen is shown in a key window and the session is opened on it.

#include <initializer_list>
#include <memory>

#include "platform/uikit/UIKit.h"
#include "platform/web/Session.h"
#include "tests/support/UIKitTestSupport.h"

namespace webtest {

class ScreenSessionTest : public testsupport::UIKitTest {
 protected:
  // Puts `views` on one screen, shows it in a key window and opens `session` on it.
  void show(std::initializer_list<std::shared_ptr<uikit::UIView>> views) {
    auto screen = std::make_shared<uikit::UIViewController>();
    for (const auto& v : views) screen->view()->addSubview(v);
    window = uikit::make<uikit::UIWindow>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    session = std::make_unique<web::Session>(window);
  }
  // The session goes before the application it works on.
  void TearDown() override {
    session.reset();
    UIKitTest::TearDown();
  }

  std::shared_ptr<uikit::UIWindow> window;
  std::unique_ptr<web::Session> session;
};

}  // namespace webtest
