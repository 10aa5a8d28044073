/*
 * Implements the controller life cycle: the view loads on first use, containers own their children
 * through shared pointers while children point back to them through plain pointers, and appearance
 * moves through a four-state machine. Presentation hangs from the topmost ancestor, and segues are
 * built from the storyboard. Every transition runs synchronously. A depth counter on UIApplication
 * refuses a new present or dismiss while another transition is in its will-phase.
 * beginAppearanceTransition sends the will-callbacks and records which children took part;
 * endAppearanceTransition sends the did-callbacks, notifies the process-wide observer, then
 * recurses into that same recorded list.
 */
#include "platform/uikit/UIViewController.h"

#include <algorithm>

#include "platform/uikit/ProgrammingError.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/VisibleTree.h"

namespace uikit {

void UIViewControllerTransitionCoordinator::run() {
  // The lists are moved out first, so a block that calls animateAlongsideTransition adds to fresh
  // lists; blocks added that way are not run in this pass.
  auto alongside = std::move(alongside_);
  auto completions = std::move(completions_);
  for (auto& block : alongside) block();
  for (auto& block : completions) block();
}

namespace {
UIViewController::AppearanceObserver& appearanceObserver() {
  // A function-local static, built on first use, so it is ready whenever a setter or
  // endAppearanceTransition first reaches it.
  static UIViewController::AppearanceObserver observer;
  return observer;
}
}  // namespace

UIViewController::UIViewController() = default;

void UIViewController::setAppearanceObserver(AppearanceObserver observer) { appearanceObserver() = std::move(observer); }

std::shared_ptr<UIWindow> UIViewController::windowShowingView() {
  auto mine = viewIfLoaded();
  if (!mine) return nullptr;
  for (auto& window : UIApplication::shared()->windows()) {
    // Walks up from this controller's view through its superviews until it meets a level's root
    // view; the first window holding such a level wins.
    for (auto& level : visibleLevels(*window)) {
      auto levelView = level->viewIfLoaded();
      // A level whose view is not loaded fails the `levelView` test at once and is skipped.
      for (UIView* v = mine.get(); v && levelView; v = v->superview()) {
        if (v == levelView.get()) return window;
      }
    }
  }
  return nullptr;
}

UIViewController::~UIViewController() {
  // Clears the plain back-pointers that children and the presented controller hold, since those
  // may outlive this object through other owners.
  for (auto& child : children_) child->parent_ = nullptr;
  if (presented_) presented_->presenting_ = nullptr;
  if (view_) view_->setOwningController(nullptr);
}

std::shared_ptr<UIView> UIViewController::view() {
  if (!view_) {
    loadView();
    // Covers a loadView override that never calls setView, so ensurePrepared and viewDidLoad
    // always see a view. Because loading is keyed on an empty view_, setView(nullptr) makes the
    // next view() load again and rerun viewDidLoad.
    if (!view_) setView(std::make_shared<UIView>(UIScreen::bounds()));
    view_->ensurePrepared();
    viewDidLoad();
  }
  return view_;
}

void UIViewController::loadView() { setView(std::make_shared<UIView>(UIScreen::bounds())); }

void UIViewController::setView(std::shared_ptr<UIView> view) {
  // Detaches the old view before replacing it, so no view is left naming a controller that dropped
  // it.
  if (view_) view_->setOwningController(nullptr);
  view_ = std::move(view);
  if (view_) view_->setOwningController(this);
}

void UIViewController::viewWillTransitionToSize(Size size, UIViewControllerTransitionCoordinator& coordinator) {
  // Iterates over a copy, so a child that changes containment during its callback does not disturb
  // the loop.
  auto children = children_;
  for (auto& child : children) child->viewWillTransitionToSize(size, coordinator);
}

void UIViewController::setTitle(std::string title) {
  title_ = std::move(title);
  navigationItem()->title = title_;
}

const std::shared_ptr<UINavigationItem>& UIViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>();
  return navigationItem_;
}

// --- Containment ----------------------------------------------------------------------------

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
  // Does nothing for null, for this controller itself, or for a child it already holds, so a
  // repeated add keeps the child's original place.
  if (!child || child.get() == this || child->parent_ == this) return;
  // Erasing the child from its former parent may drop its last owner; `keep` holds it alive until
  // it is re-added here.
  auto keep = child;
  keep->removeFromParentViewController();
  children_.push_back(keep);
  keep->parent_ = this;
}

void UIViewController::removeFromParentViewController() {
  if (!parent_) return;
  // Erasing this controller from its parent's list may release the last owning pointer, so a local
  // reference keeps it alive until the method returns.
  auto keep = shared_from_this();
  auto& siblings = parent_->children_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == this; }),
                 siblings.end());
  parent_ = nullptr;
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() {
  for (UIViewController* p = parent_; p; p = p->parent_) {
    if (auto* nav = dynamic_cast<UINavigationController*>(p)) {
      return std::static_pointer_cast<UINavigationController>(nav->shared_from_this());
    }
  }
  return nullptr;
}

UIViewController* UIViewController::rootAncestor() {
  UIViewController* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

bool UIViewController::isModalInPresentationAnywhere() const {
  if (isModalInPresentation()) return true;
  for (const auto& child : children_) {
    if (child && child->isModalInPresentationAnywhere()) return true;
  }
  return false;
}

// --- Transitions ----------------------------------------------------------------------------

UIViewController::TransitionScope::TransitionScope() { ++UIApplication::shared()->transitionDepth; }
// The destructor undoes the constructor's increment, so nested scopes count correctly and the
// count is restored even during unwinding.
UIViewController::TransitionScope::~TransitionScope() { --UIApplication::shared()->transitionDepth; }

bool UIViewController::transitionAllowed(const char* what) {
  // Only the will-phase is guarded. Did-callbacks and completions run after their scope ends, so
  // they may start the next transition.
  if (UIApplication::shared()->transitionDepth == 0) return true;
  logWarning(std::string(what) + " ignored: it was asked for while another transition is in progress");
  return false;
}

void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // Appearing is skipped from Appearing or Appeared, and disappearing from Disappearing or
    // Disappeared; the children are then not visited either.
    if (isOnScreen()) return;
    appearState_ = AppearState::Appearing;
    // Loads the view so viewDidLoad always comes before viewWillAppear.
    view();
    viewWillAppear(animated);
  } else {
    if (appearState_ == AppearState::Disappeared || appearState_ == AppearState::Disappearing) return;
    appearState_ = AppearState::Disappearing;
    viewWillDisappear(animated);
  }
  // The recorded list lets the end step reach the same children even if childrenForAppearance
  // answers differently by then, for example after a tab change.
  appearingChildren_ = childrenForAppearance();
  for (auto& child : appearingChildren_) child->beginAppearanceTransition(appearing, animated);
}

void UIViewController::endAppearanceTransition() {
  bool appeared = false;
  if (appearState_ == AppearState::Appearing) {
    appearState_ = AppearState::Appeared;
    viewDidAppear(true);
    appeared = true;
  } else if (appearState_ == AppearState::Disappearing) {
    appearState_ = AppearState::Disappeared;
    viewDidDisappear(true);
  } else {
    // Without a matching begin, nothing is sent: no callbacks, no observer call and no children.
    return;
  }
  // Here, not in viewDidAppear: it is heard whether or not a subclass calls its base.
  if (const auto& observer = appearanceObserver()) {
    // The observer may release the last owning reference; this copy keeps the controller alive
    // during the call.
    auto keep = shared_from_this();
    observer(*this, appeared);
  }
  auto children = std::move(appearingChildren_);
  // A moved-from vector has unspecified contents; clearing it leaves it empty for any begin that
  // happens during the children's callbacks.
  appearingChildren_.clear();
  for (auto& child : children) child->endAppearanceTransition();
}

// --- Presentation ---------------------------------------------------------------------------

static std::string describe(const UIViewController* controller) {
  if (!controller) return "nil";
  if (!controller->sceneIdentifier().empty()) return "<" + controller->sceneIdentifier() + ">";
  if (!controller->title().empty()) return "<" + controller->title() + ">";
  return "<controller>";
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion) {
  if (!controller) return;
  UIViewController* host = rootAncestor();
  // Checked after the host is found but before any other refusal, so a nested request gets only
  // this warning.
  if (!transitionAllowed("present")) return;
  if (host->presented_) {
    logWarning("Attempt to present " + describe(controller.get()) + " on " + describe(host) +
               " which is already presenting " + describe(host->presented_.get()));
    return;
  }
  // Also rejects presenting the host onto itself.
  if (controller->parent_ || controller->presenting_ || controller->presented_ || controller.get() == host) {
    logWarning("Attempt to present " + describe(controller.get()) + " which is already shown");
    return;
  }
  if (!host->isOnScreen()) {
    logWarning("Attempt to present " + describe(controller.get()) + " on " + describe(host) +
               " whose view is not in the window hierarchy");
    return;
  }
  auto keepHost = host->shared_from_this();
  auto keep = controller;
  // Only FullScreen makes the presenter disappear; the over-styles leave it Appeared and send it
  // no callbacks.
  const bool covers = controller->modalPresentationStyle == UIModalPresentationStyle::FullScreen;
  {
    TransitionScope scope;
    host->presented_ = keep;
    keep->presenting_ = host;
    // The view loads before beingPresented_ is set, so viewDidLoad sees false while the appearance
    // callbacks see true.
    keep->view();
    keep->beingPresented_ = true;
    if (covers) {
      if (auto hostView = host->viewIfLoaded()) hostView->endEditing(true);
      host->beginAppearanceTransition(false, animated);
    }
    keep->beginAppearanceTransition(true, animated);
  }
  // The did-callbacks run outside the scope in the same order as the will-callbacks: presenter
  // first, then the presented controller.
  if (covers) host->endAppearanceTransition();
  keep->endAppearanceTransition();
  keep->beingPresented_ = false;
  if (completion) completion();
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  UIViewController* host = rootAncestor();
  UIViewController* presenter = nullptr;
  std::shared_ptr<UIViewController> target;
  // Example: root A presents B, and B presents C. Dismissing from A gives presenter A with chain
  // [B, C]; dismissing from C gives presenter B with chain [C].
  if (host->presented_) {
    presenter = host;
    target = host->presented_;
  } else if (host->presenting_) {
    presenter = host->presenting_;
    target = host->shared_from_this();
  } else {
    return;
  }
  if (!transitionAllowed("dismiss")) return;
  auto keepPresenter = presenter->shared_from_this();
  std::vector<std::shared_ptr<UIViewController>> chain;
  for (auto c = target; c; c = c->presented_) chain.push_back(c);
  {
    TransitionScope scope;
    // The topmost presentation is told first, going down to the target.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto& c = *it;
      c->beingDismissed_ = true;
      if (auto v = c->viewIfLoaded()) v->endEditing(true);
      c->beginAppearanceTransition(false, animated);
    }
    // A presenter still Appeared under an over-style presentation is left alone, and its
    // endAppearanceTransition below then returns without callbacks.
    if (presenter->appearState_ == AppearState::Disappeared) presenter->beginAppearanceTransition(true, animated);
    // The chain vector keeps the dismissed controllers alive until the function returns.
    presenter->presented_.reset();
    for (auto& c : chain) c->presenting_ = nullptr;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->endAppearanceTransition();
  presenter->endAppearanceTransition();
  for (auto& c : chain) {
    c->beingDismissed_ = false;
    // Links between chain members are broken only after every callback has run.
    c->presented_.reset();
  }
  if (completion) completion();
}

// Asks the root, so every child inside a presented stack reports the same presentation.
std::shared_ptr<UIViewController> UIViewController::presentedViewController() { return rootAncestor()->presented_; }

UIViewController* UIViewController::presentingViewController() { return rootAncestor()->presenting_; }

// --- Segues ---------------------------------------------------------------------------------

void UIViewController::setStoryboardScene(std::shared_ptr<UIStoryboard> storyboard, std::string sceneIdentifier) {
  storyboard_ = std::move(storyboard);
  sceneIdentifier_ = std::move(sceneIdentifier);
}

void UIViewController::performSegue(const std::string& identifier, const std::any& sender) {
  if (!storyboard_) {
    throw ProgrammingError("Receiver " + describe(this) + " has no segue with identifier '" + identifier +
                           "' (it was not made from a storyboard)");
  }
  auto definition = storyboard_->segue(sceneIdentifier_, identifier);
  if (!definition) {
    throw ProgrammingError("Receiver " + describe(this) + " has no segue with identifier '" + identifier + "'");
  }
  auto destination = storyboard_->instantiateDestination(*definition);
  if (!destination) {
    // The storyboard name is added only when the segue leads into another storyboard.
    const std::string where =
        definition->destinationStoryboard.empty() ? "" : " of storyboard '" + definition->destinationStoryboard + "'";
    throw ProgrammingError("Segue '" + identifier + "' leads to the unknown scene '" + definition->destinationScene +
                           "'" + where);
  }
  auto keep = shared_from_this();
  UIStoryboardSegue segue(identifier, keep, destination, definition->kind);
  // The destination is fully built and handed to prepareForSegue before the segue performs.
  prepareForSegue(segue, sender);
  segue.perform();
}

void UIViewController::performTriggeredSegue(const std::string& identifier, const std::any& sender) {
  // shouldPerformSegue is consulted only on this triggered path, never by performSegue itself.
  if (shouldPerformSegue(identifier, sender)) performSegue(identifier, sender);
}

// --- Editing --------------------------------------------------------------------------------

void UIViewController::setEditing(bool editing, bool animated) {
  (void)animated;
  editing_ = editing;
  // Only an item already made is updated; editButtonItem reads editing_ when it is first made.
  if (editButtonItem_) {
    editButtonItem_->title = editing ? "Done" : "Edit";
    editButtonItem_->style = editing ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Plain;
  }
}

const std::shared_ptr<UIBarButtonItem>& UIViewController::editButtonItem() {
  if (!editButtonItem_) {
    // The controller owns the item and the item owns this action, so the action holds the
    // controller weakly to avoid a cycle. If the controller has no shared owner, the weak pointer
    // is empty and the action does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    editButtonItem_ = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::Edit, [weak](UIControl&) {
      if (auto self = weak.lock()) self->setEditing(!self->isEditing(), true);
    });
    editButtonItem_->title = editing_ ? "Done" : "Edit";
  }
  return editButtonItem_;
}

}  // namespace uikit
