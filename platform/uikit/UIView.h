#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/UIColor.h"

namespace uikit {

class UIViewController;
class UIWindow;

// The drawing layer's visual settings. Carried for the renderer; nothing reads them.
struct Layer {
  double cornerRadius = 0;
  std::optional<UIColor> backgroundColor;
  std::optional<UIColor> borderColor;
  double borderWidth = 0;
  bool masksToBounds = false;
  bool shouldRasterize = false;
  double rasterizationScale = 1;
  double shadowRadius = 0;
  double shadowOpacity = 0;
  Size shadowOffset;
};

// Placement recorded by the kit's layout helper (material/Layout.h): distances from the
// superview's edges, a fixed size, or an offset from its centre. The renderer positions
// a view with constraints absolutely; views without any flow in their superview.
struct LayoutConstraints {
  std::optional<double> top, left, bottom, right;
  std::optional<double> width, height;
  std::optional<double> centerX, centerY;
  bool any() const { return top || left || bottom || right || width || height || centerX || centerY; }
};

// A node of the view tree. Views are handled through std::shared_ptr: a view owns its
// subviews (strong references down the tree) and knows its superview through a plain
// pointer that the superview clears when it lets the subview go. Every view gets an id,
// unique in the process and fixed for its life, by which the renderer names it.
//
// Not thread-safe: views live on the main thread.
class UIView : public std::enable_shared_from_this<UIView> {
 public:
  UIView();
  explicit UIView(Rect frame);
  virtual ~UIView();
  UIView(const UIView&) = delete;
  UIView& operator=(const UIView&) = delete;

  uint64_t viewId() const { return viewId_; }
  // The class name the renderer uses as a style hint ("UILabel", "Card").
  virtual const char* className() const { return "UIView"; }

  // --- Tree ----------------------------------------------------------------------------
  // Adds `view` as the last (topmost) subview, first taking it from its old superview.
  // Adding a view to itself or to one of its descendants is ignored.
  void addSubview(const std::shared_ptr<UIView>& view);
  // Inserts `view` at `index` (clamped) among the subviews.
  void insertSubview(const std::shared_ptr<UIView>& view, size_t index);
  void removeFromSuperview();
  UIView* superview() const { return superview_; }
  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  // This view or the first descendant (depth first, in subview order) whose tag is `tag`.
  std::shared_ptr<UIView> viewWithTag(int tag);
  bool isDescendantOfView(const UIView* view) const;
  // The topmost ancestor (the view itself when it has no superview).
  UIView* rootView();
  // The window this view is in, or nullptr.
  UIWindow* window();
  // The controller whose root view this is (set by the controller), or nullptr.
  UIViewController* owningViewController() const { return owningController_; }
  // The controller of the nearest ancestor (this view included) that is a controller's
  // root view, or nullptr.
  UIViewController* nearestViewController();

  // --- Geometry and look (visual; carried for the renderer) -----------------------------
  Rect frame;
  Rect bounds() const { return Rect{{0, 0}, frame.size}; }
  int tag = 0;
  bool hidden = false;
  double alpha = 1;
  std::optional<UIColor> backgroundColor;
  std::optional<UIColor> tintColor;
  bool clipsToBounds = false;
  Layer layer;
  LayoutConstraints constraints;
  // False: the view and its subviews take no touches (the renderer and driver refuse them).
  bool userInteractionEnabled = true;

  // --- Layout ----------------------------------------------------------------------------
  void setNeedsLayout() { needsLayout_ = true; }
  virtual bool needsLayout() const { return needsLayout_; }
  // Runs layoutSubviews when needed, then does the same for every subview.
  void layoutIfNeeded();
  // Places subviews; tables request their visible cells here. The base does nothing.
  virtual void layoutSubviews() {}

  // --- Set-up hook -----------------------------------------------------------------------
  // Runs prepare() once. make<T>() calls it right after construction; adding a view to a
  // superview or laying it out calls it too, for views made another way.
  void ensurePrepared();
  // Builds the view's parts once it is owned by a shared_ptr (so it may hand out weak
  // references to itself). Subclasses call the base first.
  virtual void prepare() {}

  // --- Editing ---------------------------------------------------------------------------
  // Resigns the first responder when it is this view or inside it. Answers whether no
  // first responder remains inside.
  bool endEditing(bool force);

 protected:
  friend class UIViewController;
  void setOwningController(UIViewController* controller) { owningController_ = controller; }

 private:
  void detachSubview(UIView* view);

  const uint64_t viewId_;
  UIView* superview_ = nullptr;
  UIViewController* owningController_ = nullptr;
  std::vector<std::shared_ptr<UIView>> subviews_;
  bool needsLayout_ = true;
  bool prepared_ = false;
};

// Makes a view (or any UIView subclass) and runs its prepare() hook: the way views are
// made throughout the application.
template <class T, class... Args>
  requires std::is_base_of_v<UIView, T>
std::shared_ptr<T> make(Args&&... args) {
  auto view = std::make_shared<T>(std::forward<Args>(args)...);
  view->ensurePrepared();
  return view;
}

}  // namespace uikit
