#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/UIAssociatedObjects.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIView.h"

namespace uikit {

class UIAlertAction;
class UINavigationController;
class UIStoryboard;
class UIStoryboardSegue;
class UIWindow;

// C++ keeps no class names at run time, so every concrete controller class names itself
// with one of these, first in its class body (it leaves the access private):
// UIKIT_CONTROLLER_CLASS(Name, Base) for the platform's and the kits' classes ("Name"),
// TALLIFY_CONTROLLER_CLASS(Name, Base) for the app's ("Tallify.Name", the module-qualified
// form, which also counts as coming from the main bundle). A class without one answers its
// base's name; the guard test compares classType() with the object's dynamic type.
#define UIKIT_CONTROLLER_CLASS_NAMED(Name, Base, Qualified, FromMainBundle)                   \
 public:                                                                                     \
  static constexpr const char* kControllerClassName = Qualified;                             \
  const char* className() const override { return kControllerClassName; }                   \
  const char* superclassName() const override { return Base::kControllerClassName; }         \
  bool isClassFromMainBundle() const override { return FromMainBundle; }                     \
  const std::type_info& classType() const override { return typeid(Name); }                  \
                                                                                             \
 private:
#define UIKIT_CONTROLLER_CLASS(Name, Base) UIKIT_CONTROLLER_CLASS_NAMED(Name, Base, #Name, false)
#define TALLIFY_CONTROLLER_CLASS(Name, Base) UIKIT_CONTROLLER_CLASS_NAMED(Name, Base, "Tallify." #Name, true)

// How a container shows its children, for code that walks down to the screen on top.
enum class UIContainerKind {
  None,        // not a container (or one whose children are parts of one screen)
  Navigation,  // a stack; the visible controller is shown
  TabBar,      // tabs; the selected one is shown
  Frame,       // one child at a time filling the container
};

enum class UIModalPresentationStyle {
  // Covers the presenter, which disappears (gets the disappear callbacks) meanwhile.
  FullScreen = 0,
  // Drawn over the presenter, which stays visible and gets no callbacks (alerts).
  OverFullScreen = 5,
  OverCurrentContext = 6,
};

// What a size change hands to viewWillTransitionToSize: blocks to run alongside the
// change and when it has finished.
class UIViewControllerTransitionCoordinator {
 public:
  void animateAlongsideTransition(std::function<void()> alongside, std::function<void()> completion = {}) {
    if (alongside) alongside_.push_back(std::move(alongside));
    if (completion) completions_.push_back(std::move(completion));
  }
  // Runs the alongside blocks, then the completions (the window calls this).
  void run();

 private:
  std::vector<std::function<void()>> alongside_;
  std::vector<std::function<void()>> completions_;
};

// A screen: a view tree with its life cycle, place among containers, presentation and
// segues (the platform's UIViewController).
//
// Controllers are handled through std::shared_ptr and must be made with std::make_shared
// (they hand out weak references to themselves). Containers own their children, a
// presenting controller owns what it presents; children and presented controllers know
// their parent and presenter through plain pointers cleared when they are let go.
//
// Appearance follows the platform: the view loads (viewDidLoad) on first use of view();
// a controller coming on screen gets viewWillAppear then viewDidAppear, one leaving gets
// viewWillDisappear then viewDidDisappear, interleaved as the platform does
// (leaving.willDisappear, coming.willAppear, leaving.didDisappear, coming.didAppear), and
// containers pass the callbacks on to the children on screen. Transitions complete at
// once: `animated` is carried for the renderer, and completions run before the call
// returns. Main thread only.
class UIViewController : public std::enable_shared_from_this<UIViewController>, public UIAssociatedObjects {
 public:
  UIViewController();
  virtual ~UIViewController();
  UIViewController(const UIViewController&) = delete;
  UIViewController& operator=(const UIViewController&) = delete;

  // --- Class ---------------------------------------------------------------------------
  static constexpr const char* kControllerClassName = "UIViewController";
  // The class's registered name and its base class's (see UIKIT_CONTROLLER_CLASS).
  virtual const char* className() const { return kControllerClassName; }
  virtual const char* superclassName() const { return "UIResponder"; }
  // Whether the class is the app's own rather than the platform's or a kit's.
  virtual bool isClassFromMainBundle() const { return false; }
  // The class that registered the name (for the guard test only).
  virtual const std::type_info& classType() const { return typeid(UIViewController); }

  // --- Containers ------------------------------------------------------------------------
  virtual UIContainerKind containerKind() const { return UIContainerKind::None; }
  // The child a container shows now; nullptr for none (and for non-containers).
  virtual std::shared_ptr<UIViewController> shownChild() { return nullptr; }
  // The window in which this controller's view lies inside a drawn level (the root and the
  // presentations from the last full-screen one); nullptr when it is in none.
  std::shared_ptr<UIWindow> windowShowingView();

  // --- Appearance observer ---------------------------------------------------------------
  // Hears every completed appearance (true) and disappearance (false): called by
  // endAppearanceTransition right after the controller's own viewDidAppear/viewDidDisappear
  // and before its children's. Process-wide; an empty function removes it. Main thread.
  using AppearanceObserver = std::function<void(UIViewController& controller, bool appeared)>;
  static void setAppearanceObserver(AppearanceObserver observer);

  // --- View ------------------------------------------------------------------------------
  // The root view, loaded on first use (loadView, then viewDidLoad).
  std::shared_ptr<UIView> view();
  std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  // Makes the root view. The base makes a plain view of the screen's size; subclasses
  // call setView with their own.
  virtual void loadView();
  void setView(std::shared_ptr<UIView> view);

  // --- Life cycle (override; the base methods do nothing) --------------------------------
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  // The window's size changes; the base passes it on to the children.
  virtual void viewWillTransitionToSize(Size size, UIViewControllerTransitionCoordinator& coordinator);

  // --- Title and bars --------------------------------------------------------------------
  const std::string& title() const { return title_; }
  // Sets the title and the navigation item's title.
  void setTitle(std::string title);
  // Made on first use.
  const std::shared_ptr<UINavigationItem>& navigationItem();
  // Shown in a navigation controller's toolbar when that is visible.
  std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems;

  // --- Containment -----------------------------------------------------------------------
  UIViewController* parentViewController() const { return parent_; }
  const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
  // Adds `child` (taking it from a former parent). Its view is not placed: containers do.
  void addChildViewController(const std::shared_ptr<UIViewController>& child);
  void removeFromParentViewController();
  // The nearest ancestor that is a navigation controller, or nullptr.
  std::shared_ptr<UINavigationController> navigationController();
  // The topmost ancestor: the window's root or a presented controller.
  UIViewController* rootAncestor();

  // --- Presentation ----------------------------------------------------------------------
  UIModalPresentationStyle modalPresentationStyle = UIModalPresentationStyle::FullScreen;
  // Whether the screen, while presented, refuses to be dismissed by a gesture (the
  // browser's Back, the Esc key) instead of by its own buttons: it holds changes its Cancel
  // would throw away. A screen that knows when it holds them answers so by overriding;
  // otherwise the value set last (false at first). Containers ask their children too
  // (see isModalInPresentationAnywhere).
  virtual bool isModalInPresentation() const { return modalInPresentation_; }
  void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }
  // Whether this controller or one of its descendants (children, recursively) is modal in
  // presentation.
  bool isModalInPresentationAnywhere() const;

  // Presents `controller` over the screen this controller belongs to: the presentation
  // hangs from this controller's topmost ancestor (so a screen deep in a navigation stack
  // presents over the whole stack). The presenter must be on screen. Refused with a warning
  // (nothing happens, no completion) when that ancestor already presents something, when
  // `controller` already has a parent or presenter, or during another transition. A full-
  // screen presentation makes the presenter disappear. `completion` runs last.
  void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                             std::function<void()> completion = {});
  // Dismisses as the platform does: when this controller's topmost ancestor presents
  // something, that presented controller (and everything presented above it) is dismissed;
  // otherwise, when the ancestor was presented, it is dismissed by its presenter; otherwise
  // nothing happens and `completion` is not called. The presenter reappears when the
  // dismissed controller covered it. `completion` runs after every callback.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
  // What this controller's topmost ancestor presents, or nullptr.
  std::shared_ptr<UIViewController> presentedViewController();
  // The controller that presented this controller's topmost ancestor, or nullptr.
  UIViewController* presentingViewController();
  // True during the callbacks of the transition that presents/dismisses this controller,
  // or that pushes/pops it.
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }
  // For containers: set around their transitions.
  void setMovingToParent(bool moving) { movingToParent_ = moving; }
  void setMovingFromParent(bool moving) { movingFromParent_ = moving; }

  // --- Segues ----------------------------------------------------------------------------
  // Performs the segue `identifier` of this controller's scene (see UIStoryboard.h): makes
  // the destination, calls prepareForSegue(segue, sender), then shows it (push or present).
  // Throws ProgrammingError when the scene has no such segue or the controller does not
  // come from a storyboard.
  void performSegue(const std::string& identifier, const std::any& sender);
  virtual void prepareForSegue(UIStoryboardSegue& segue, const std::any& sender) { (void)segue, (void)sender; }
  // A segue wired to a row or button: performSegue when shouldPerformSegue agrees.
  void performTriggeredSegue(const std::string& identifier, const std::any& sender);
  // Asked before a segue wired to a row or button runs (not for performSegue in code).
  virtual bool shouldPerformSegue(const std::string& identifier, const std::any& sender) {
    (void)identifier, (void)sender;
    return true;
  }
  // The storyboard and scene this controller was made from (nullptr / "" otherwise).
  std::shared_ptr<UIStoryboard> storyboard() const { return storyboard_; }
  const std::string& sceneIdentifier() const { return sceneIdentifier_; }
  void setStoryboardScene(std::shared_ptr<UIStoryboard> storyboard, std::string sceneIdentifier);

  // --- Editing ---------------------------------------------------------------------------
  bool isEditing() const { return editing_; }
  // Sets the editing state and updates editButtonItem's title; table controllers pass it on
  // to their table.
  virtual void setEditing(bool editing, bool animated);
  // A bar item that toggles editing ("Edit" / "Done"), made on first use.
  const std::shared_ptr<UIBarButtonItem>& editButtonItem();

  // --- Appearance machinery (used by containers, presentations and the window) -----------
  enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };
  AppearState appearState() const { return appearState_; }
  // Sends viewWillAppear / viewWillDisappear unless already (dis)appearing or (dis)appeared,
  // then does the same for childrenForAppearance().
  void beginAppearanceTransition(bool appearing, bool animated);
  // Sends the matching viewDidAppear / viewDidDisappear, then the same for the children.
  void endAppearanceTransition();
  // On screen or coming on screen.
  bool isOnScreen() const { return appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing; }

 protected:
  // The children that appear with this controller: a navigation controller's top, a tab
  // controller's selected child. The base answers every child.
  virtual std::vector<std::shared_ptr<UIViewController>> childrenForAppearance() const { return children_; }


  // False (with a warning) while another transition runs its will-callbacks.
  static bool transitionAllowed(const char* what);
  // Counts a transition's will-phase for transitionAllowed while alive.
  class TransitionScope {
   public:
    TransitionScope();
    ~TransitionScope();
    TransitionScope(const TransitionScope&) = delete;
    TransitionScope& operator=(const TransitionScope&) = delete;
  };

 private:
  friend class UIWindow;

  std::shared_ptr<UIView> view_;
  std::string title_;
  std::shared_ptr<UINavigationItem> navigationItem_;
  UIViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<UIViewController>> children_;
  std::shared_ptr<UIViewController> presented_;
  bool modalInPresentation_ = false;
  UIViewController* presenting_ = nullptr;
  std::shared_ptr<UIStoryboard> storyboard_;
  std::string sceneIdentifier_;
  bool editing_ = false;
  std::shared_ptr<UIBarButtonItem> editButtonItem_;
  AppearState appearState_ = AppearState::Disappeared;
  std::vector<std::shared_ptr<UIViewController>> appearingChildren_;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool movingToParent_ = false;
  bool movingFromParent_ = false;
};

// A weak reference to `self` as its protocol `P` (a controller as its table's data source).
template <class P, class T>
std::weak_ptr<P> weakAs(T* self) {
  return std::weak_ptr<P>(std::shared_ptr<P>(self->shared_from_this(), static_cast<P*>(self)));
}

// A weak reference to `object` as the protocol `P` when it adopts it, else an empty one.
template <class P, class T>
std::weak_ptr<P> weakIfAdopts(T& object) {
  auto* adopted = dynamic_cast<P*>(&object);
  if (!adopted) return {};
  return std::weak_ptr<P>(std::shared_ptr<P>(object.shared_from_this(), adopted));
}

// --- Actions that hold their controller weakly -------------------------------------------
//
// A controller owns the bar items, controls and alerts it hands actions to, so an action
// holding it strongly would keep it alive for good. `weakAction(*this, &Screen::method)`
// calls `method` on the controller while it lives and does nothing once it is gone; the
// controller must be owned by a std::shared_ptr (else the action never calls).
//
// - With a method taking no argument, or with `bound` arguments for all its parameters
//   (copied now, passed on every call), the action can stand for a plain completion, a
//   control's action or an alert action's handler: it ignores the sender it is called with.
// - With a method taking arguments and nothing bound, the action takes those arguments
//   from its caller (a control's sender, a callback's results) and passes them on.

// The first kind: calls method(bound...) whatever it is called with.
template <class C, class Method, class... Bound>
class WeakControllerCall {
 public:
  WeakControllerCall(std::weak_ptr<UIViewController> controller, Method method, std::tuple<Bound...> bound)
      : controller_(std::move(controller)), method_(method), bound_(std::move(bound)) {}

  void operator()() const {
    auto self = std::static_pointer_cast<C>(controller_.lock());
    if (!self) return;
    std::apply([&](const Bound&... args) { ((*self).*method_)(args...); }, bound_);
  }
  void operator()(UIControl&) const { (*this)(); }
  void operator()(UIAlertAction&) const { (*this)(); }

 private:
  std::weak_ptr<UIViewController> controller_;
  Method method_;
  std::tuple<Bound...> bound_;
};

template <class C, class M, class... Params, class... Bound>
  requires std::is_base_of_v<M, C> && (sizeof...(Params) == sizeof...(Bound))
WeakControllerCall<C, void (M::*)(Params...), std::decay_t<Bound>...> weakAction(C& controller,
                                                                                 void (M::*method)(Params...),
                                                                                 Bound&&... bound) {
  return {static_cast<UIViewController&>(controller).weak_from_this(), method,
          std::tuple<std::decay_t<Bound>...>(std::forward<Bound>(bound)...)};
}

// The second kind: passes its caller's arguments on.
template <class C, class M, class... Params>
  requires std::is_base_of_v<M, C> && (sizeof...(Params) > 0)
auto weakAction(C& controller, void (M::*method)(Params...)) {
  std::weak_ptr<UIViewController> weak = static_cast<UIViewController&>(controller).weak_from_this();
  return [weak, method](Params... args) {
    if (auto self = std::static_pointer_cast<C>(weak.lock())) ((*self).*method)(std::forward<Params>(args)...);
  };
}

}  // namespace uikit
