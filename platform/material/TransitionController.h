#pragma once

#include <functional>
#include <memory>

#include "platform/material/Button.h"
#include "platform/uikit/UIViewController.h"

namespace material {

// A container showing one root controller in its `container` view, with room for views
// of its own above it (a floating button). Subclasses build those in prepare(), which
// runs once when the view loads (after the root's view is in place); they call the base
// prepare() first. The root is the first child.
class TransitionController : public uikit::UIViewController {
  UIKIT_CONTROLLER_CLASS(TransitionController, uikit::UIViewController)

 public:
  explicit TransitionController(std::shared_ptr<uikit::UIViewController> rootViewController);

  const std::shared_ptr<uikit::UIViewController>& rootViewController() const { return root_; }
  // Replaces the root: the old one disappears and `to` appears (when on screen), then
  // `completion` gets true. Refused (completion false) when `to` is the root or nullptr.
  void transition(std::shared_ptr<uikit::UIViewController> to, std::function<void(bool)> completion = {});

  // The view holding the root's view (made when the view loads).
  const std::shared_ptr<uikit::UIView>& container() const { return container_; }

  // This controller's button in the bar of a TabsController that holds it; made on first
  // use. A subclass titles it in its prepare().
  const std::shared_ptr<Button>& tabItem();

  // Switches the kit's transitions on or off. Visual only.
  bool isMotionEnabled = false;

  // A frame around one screen at a time: what it presents, else its root.
  uikit::UIContainerKind containerKind() const override { return uikit::UIContainerKind::Frame; }
  std::shared_ptr<uikit::UIViewController> shownChild() override {
    auto presented = presentedViewController();
    return presented ? presented : root_;
  }

  void viewDidLoad() override;
  virtual void prepare();

 protected:
  std::vector<std::shared_ptr<uikit::UIViewController>> childrenForAppearance() const override;
  // Puts the root's view into the container.
  void placeRootView();
  std::shared_ptr<uikit::UIViewController> root_;

 private:
  std::shared_ptr<uikit::UIView> container_;
  std::shared_ptr<Button> tabItem_;
};

}  // namespace material
