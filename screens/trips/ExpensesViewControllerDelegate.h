#pragma once

namespace tallify {

// Told by the per-trip screen that its trip has been deleted there. Held weakly.
class ExpensesViewControllerDelegate {
 public:
  virtual ~ExpensesViewControllerDelegate() = default;
  virtual void tripHasBeenDeleted() = 0;
};

}  // namespace tallify
