/*
 * Keeps the view tree. Subviews are owned through shared pointers, and each child points back to
 * its parent with a plain pointer, so insertion and removal must keep both sides in step. Layout
 * walks the tree from the top down, each view's prepare hook runs once, and endEditing resigns a
 * first responder found inside a subtree.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <atomic>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace uikit {
namespace {

uint64_t nextViewId() {
  // Ids only need to be unique; starting high keeps them clear of small numbers a page
  // might send by mistake.
  static std::atomic<uint64_t> counter{1000};
  // Relaxed ordering is enough, since only distinct values matter.
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

UIView::UIView() : viewId_(nextViewId()) {}

UIView::UIView(Rect initialFrame) : frame(initialFrame), viewId_(nextViewId()) {}

UIView::~UIView() {
  // Subviews that outlive this view through other owners lose their pointer to it.
  for (auto& view : subviews_) view->superview_ = nullptr;
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { insertSubview(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, size_t index) {
  // The ancestor test also catches a view that already contains this one, which would otherwise
  // make a cycle.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  auto keep = view;  // removeFromSuperview may drop the last other reference
  if (view->superview_ == this) {
    detachSubview(view.get());
  } else {
    view->removeFromSuperview();
  }
  // The index is clamped after the view has left, so inserting a at 5 into [a,b,c] gives [b,c,a].
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = this;
  keep->ensurePrepared();
  setNeedsLayout();
}

void UIView::detachSubview(UIView* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == view; });
  if (it != subviews_.end()) subviews_.erase(it);
}

void UIView::removeFromSuperview() {
  if (!superview_) return;
  UIView* parent = superview_;
  superview_ = nullptr;
  // The parent's vector may hold the last reference; without this, erasing it would destroy the
  // view in the middle of the call.
  auto keep = shared_from_this();
  parent->detachSubview(this);
  parent->setNeedsLayout();
}

std::shared_ptr<UIView> UIView::viewWithTag(int wanted) {
  if (tag == wanted) return shared_from_this();
  for (auto& view : subviews_) {
    if (auto found = view->viewWithTag(wanted)) return found;
  }
  return nullptr;
}

bool UIView::isDescendantOfView(const UIView* view) const {
  for (const UIView* v = this; v; v = v->superview_) {
    if (v == view) return true;
  }
  return false;
}

UIView* UIView::rootView() {
  UIView* v = this;
  while (v->superview_) v = v->superview_;
  return v;
}

UIWindow* UIView::window() { return dynamic_cast<UIWindow*>(rootView()); }

UIViewController* UIView::nearestViewController() {
  for (UIView* v = this; v; v = v->superview_) {
    if (v->owningController_) return v->owningController_;
  }
  return nullptr;
}

void UIView::layoutIfNeeded() {
  ensurePrepared();
  if (needsLayout()) {
    // Cleared first, so a setNeedsLayout during layoutSubviews lasts until the next pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Layout may change the subviews; walk a copy.
  auto children = subviews_;
  for (auto& view : children) {
    // Skips children that an earlier child's layout moved away.
    if (view->superview_ == this) view->layoutIfNeeded();
  }
}

void UIView::ensurePrepared() {
  if (prepared_) return;
  // Marked before prepare() runs, so a prepare that reaches ensurePrepared again does not run
  // twice.
  prepared_ = true;
  prepare();
}

bool UIView::endEditing(bool force) {
  auto responder = UIApplication::shared()->firstResponder();
  if (!responder || !responder->isDescendantOfView(this)) return true;
  if (responder->resignFirstResponder()) return true;
  if (force) {
    // Forcing clears the responder directly after the control refused to resign.
    UIApplication::shared()->setFirstResponder(nullptr);
    return true;
  }
  return false;
}

}  // namespace uikit
