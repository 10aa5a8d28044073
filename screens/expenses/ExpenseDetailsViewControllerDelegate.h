#pragma once

namespace tallify {

// What the expense editor tells the list that opened it. Held weakly by the editor.
class ExpenseDetailsViewControllerDelegate {
 public:
  virtual ~ExpenseDetailsViewControllerDelegate() = default;
  // The expense was saved; the editor has closed.
  virtual void expenseDetailsControllerDidSave() = 0;
  // The editor was cancelled (everything undone), or it deleted its expense; it has closed.
  virtual void expenseDetailsControllerDidCancel() = 0;
};

}  // namespace tallify
