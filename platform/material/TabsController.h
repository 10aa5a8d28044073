#pragma once

#include <memory>
#include <vector>

#include "platform/material/Bar.h"
#include "platform/material/Button.h"
#include "platform/material/TransitionController.h"

namespace material {

enum class TabBarAlignment { top, bottom };

class TabsController;

// Told after the user selected a tab (never for select() called by code). Held weakly.
class TabsControllerDelegate {
 public:
  virtual ~TabsControllerDelegate() = default;
  virtual void tabsControllerDidSelect(TabsController& tabsController, uikit::UIViewController& viewController) = 0;
};

// Tabs: one child per tab, the selected one shown (and on screen), a bar of tab buttons
// that select them. Every tab is a child; rootViewController() is the selected one.
//
// A tab's button is the child's own tab item when the child is a TransitionController (it
// titles it in its prepare()), else a button titled by the child's title() when the bar
// is built. prepare() loads every tab's view (so each child's own preparation has run and
// its tab item is titled); only the selected tab gets appearance calls.
class TabsController : public TransitionController {
  UIKIT_CONTROLLER_CLASS(TabsController, TransitionController)

 public:
  explicit TabsController(std::vector<std::shared_ptr<uikit::UIViewController>> viewControllers,
                          size_t selectedIndex = 0);

  const std::vector<std::shared_ptr<uikit::UIViewController>>& viewControllers() const { return tabs_; }
  size_t selectedIndex() const { return selected_; }
  // The selected tab is the shown one.
  uikit::UIContainerKind containerKind() const override { return uikit::UIContainerKind::TabBar; }
  std::shared_ptr<uikit::UIViewController> shownChild() override { return rootViewController(); }
  // Shows tab `index` (the old tab disappears, the new one appears). Out of range: nothing.
  void select(size_t index);

  // The bar and its buttons (one per tab).
  const std::shared_ptr<Bar>& tabBar() const { return tabBar_; }
  const std::shared_ptr<Button>& tabItem(size_t index) const { return items_.at(index); }

  std::weak_ptr<TabsControllerDelegate> delegate;

  // Where the bar stands, read by prepare(): at the top it is framed above the container
  // and comes before it among the view's subviews, at the bottom below and after it.
  TabBarAlignment tabBarAlignment = TabBarAlignment::bottom;
  // The bar's look. Visual only.
  bool isDividerHidden = false;
  bool isLineAlignmentTop = false;
  std::optional<uikit::UIColor> lineColor;  // the selected tab's underline

  void prepare() override;

 protected:
  std::vector<std::shared_ptr<uikit::UIViewController>> childrenForAppearance() const override;

 private:
  std::vector<std::shared_ptr<uikit::UIViewController>> tabs_;
  std::vector<std::shared_ptr<Button>> items_;
  std::shared_ptr<Bar> tabBar_;
  size_t selected_ = 0;
};

}  // namespace material
