#pragma once

#include <memory>
#include <vector>

#include "platform/material/Bar.h"
#include "platform/material/Button.h"
#include "platform/material/TransitionController.h"

namespace material {

enum class TabBarAlignment { top, bottom };

// Tabs: one child per tab, the selected one shown (and on screen), a bar of tab buttons
// that select them. Every tab is a child; rootViewController() is the selected one.
class TabsController : public TransitionController {
 public:
  explicit TabsController(std::vector<std::shared_ptr<uikit::UIViewController>> viewControllers,
                          size_t selectedIndex = 0);

  const std::vector<std::shared_ptr<uikit::UIViewController>>& viewControllers() const { return tabs_; }
  size_t selectedIndex() const { return selected_; }
  // Shows tab `index` (the old tab disappears, the new one appears). Out of range: nothing.
  void select(size_t index);

  // The bar and its buttons (one per tab, titled by the tab's title unless set).
  const std::shared_ptr<Bar>& tabBar() const { return tabBar_; }
  const std::shared_ptr<Button>& tabItem(size_t index) const { return items_.at(index); }
  TabBarAlignment tabBarAlignment = TabBarAlignment::bottom;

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
