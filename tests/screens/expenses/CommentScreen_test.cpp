// The comment screen as the expense editor opens it: it starts from the editor's comment,
// Cancel keeps that comment, Done hands back the text (an empty one too, line breaks as
// typed), and only the editor's Save stores it.
#include "screens/expenses/CommentsViewController.h"
#include "tests/screens/expenses/ExpenseEditorTestSupport.h"

namespace tallify::testing {
namespace {

class CommentScreenTest : public ExpenseEditorTest {
 protected:
  std::shared_ptr<CommentsViewController> comments;

  void SetUp() override {
    ExpenseEditorTest::SetUp();
    if (HasFatalFailure()) return;
    uikit::UIStoryboard::registerScene("Expense", "Comments", [] { return std::make_shared<CommentsViewController>(); });
    uikit::UIStoryboard::registerNavigationScene(
        "Expense", "CommentsNavigationController", "Comments",
        [](std::shared_ptr<uikit::UIViewController> r) -> std::shared_ptr<uikit::UIViewController> {
          return std::make_shared<material::NavigationController>(std::move(r));
        });
    uikit::UIStoryboard::registerSegue("Expense", "ExpenseDetails", ExpenseDetailsController::kSegueEditComment,
                                       uikit::UIStoryboardSegueKind::Modal, "CommentsNavigationController");
  }

  // Opens the comment screen from the editor's comment row.
  void openComments() {
    ASSERT_TRUE(driver->selectRow(table(), uikit::IndexPath(ExpenseDetailsController::kExtraSection, 0)));
    driver->runUntilIdle();
    comments = uikit::findController<CommentsViewController>(editor->presentedViewController());
    ASSERT_TRUE(comments);
  }
  std::string commentRowText() {
    auto row = std::dynamic_pointer_cast<ExpenseCommentCell>(cell(ExpenseDetailsController::kExtraSection, 0));
    return row ? row->expenseCommentLabel->text : "?";
  }
};

TEST_F(CommentScreenTest, StartsFromTheEditorsCommentWithTheKeyboardUp) {
  Expense* e = savedExpense("Lunch");
  e->setComment(std::string("by the sea"));
  open(e);
  openComments();
  EXPECT_EQ(comments->commentsTextView->text(), "by the sea");
  EXPECT_EQ(driver->firstResponder(), comments->commentsTextView);
}

TEST_F(CommentScreenTest, CancelKeepsTheCommentAndDoneHandsBackTheText) {
  struct Case {
    const char* name;
    const char* typed;  // replaces the whole text
    bool done;
    const char* expected;
  };
  for (const Case& c : {Case{"cancel", "changed", false, "old"}, Case{"done", "new text", true, "new text"},
                        Case{"done empty", "", true, ""},
                        Case{"done two lines", "first line\nsecond line", true, "first line\nsecond line"}}) {
    SCOPED_TRACE(c.name);
    Expense* e = savedExpense("Lunch");
    e->setComment(std::string("old"));
    ASSERT_TRUE(services->services()->trySaveContext());
    open(e);
    openComments();
    ASSERT_TRUE(driver->replace(comments->commentsTextView, uikit::TextRange{0, 3}, c.typed));
    ASSERT_TRUE(driver->tap(c.done ? comments->doneButton : comments->cancelButton));
    driver->runUntilIdle();
    EXPECT_FALSE(editor->presentedViewController());
    EXPECT_TRUE(editorShown());
    EXPECT_EQ(editor->expenseComment, c.expected);
    EXPECT_EQ(commentRowText(), c.expected);
    // Nothing is stored before the editor's Save.
    EXPECT_EQ(e->comment(), "old");
    ASSERT_TRUE(driver->tap(editor->saveButton));
    driver->runUntilIdle();
    EXPECT_EQ(e->comment(), c.expected);
  }
}

}  // namespace
}  // namespace tallify::testing
