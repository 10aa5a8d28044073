// The multi-line text view: the same UTF-16 range edits as a field (a line break is text
// like any other), asked of its own delegate, and one first responder shared with fields.
#include <gtest/gtest.h>

#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

// Records what the text view asks and tells, and refuses tabs.
class RecordingTextViewDelegate : public UITextViewDelegate {
 public:
  std::vector<std::string> calls;
  bool shouldChangeTextInRange(UITextView&, TextRange range, const std::string& text) override {
    calls.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + ":" + text);
    return text != "\t";
  }
  void textViewDidBeginEditing(UITextView&) override { calls.push_back("begin"); }
  void textViewDidEndEditing(UITextView&) override { calls.push_back("end"); }
  void textViewDidChange(UITextView& view) override { calls.push_back("changed " + view.text()); }
};

class TextViewTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    auto screen = std::make_shared<UIViewController>();
    view = make<UITextView>();
    field = make<UITextField>();
    delegate = std::make_shared<RecordingTextViewDelegate>();
    view->delegate = delegate;
    screen->view()->addSubview(view);
    screen->view()->addSubview(field);
    driver = std::make_unique<Driver>(screen);
  }
  std::shared_ptr<UITextView> view;
  std::shared_ptr<UITextField> field;
  std::shared_ptr<RecordingTextViewDelegate> delegate;
  std::unique_ptr<Driver> driver;
};

TEST_F(TextViewTest, LineBreaksAndEmojiAreRangeEditsInUtf16Units) {
  const std::string emoji = "\xF0\x9F\x8D\x95";  // two UTF-16 units
  ASSERT_TRUE(driver->type(view, "a\n" + emoji));
  EXPECT_EQ(view->text(), "a\n" + emoji);
  EXPECT_EQ(view->selectedTextRange(), (TextRange{4, 0}));
  // The page's edits as the browser counts: after the emoji is unit 4.
  ASSERT_TRUE(driver->replace(view, {4, 0}, "\nb"));
  ASSERT_TRUE(driver->replace(view, {1, 1}, " "));  // the first line break becomes a space
  EXPECT_EQ(view->text(), "a " + emoji + "\nb");
  view->setSelectedTextRange({6, 0});
  ASSERT_TRUE(driver->deleteBackward(view));
  ASSERT_TRUE(driver->deleteBackward(view));
  ASSERT_TRUE(driver->deleteBackward(view));
  EXPECT_EQ(view->text(), "a ");
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"begin", "0,0:a", "changed a", "1,0:\n", "changed a\n", "2,0:" + emoji,
                                      "changed a\n" + emoji, "4,0:\nb", "changed a\n" + emoji + "\nb", "1,1: ",
                                      "changed a " + emoji + "\nb", "5,1:", "changed a " + emoji + "\n", "4,1:",
                                      "changed a " + emoji, "2,2:", "changed a "}));

  // Half an emoji, past the end, or the delegate's refusal change nothing.
  view->setText(emoji);
  delegate->calls.clear();
  EXPECT_FALSE(driver->replace(view, {1, 0}, "x"));
  EXPECT_FALSE(driver->replace(view, {0, 3}, ""));
  EXPECT_TRUE(delegate->calls.empty());
  EXPECT_TRUE(driver->replace(view, {2, 0}, "\t"));
  EXPECT_EQ(view->text(), emoji);
}

TEST_F(TextViewTest, ShareTheFirstResponderWithFieldsAndAReadOnlyViewWillNotEdit) {
  ASSERT_TRUE(driver->focus(view));
  EXPECT_EQ(driver->firstResponder(), view);
  ASSERT_TRUE(driver->focus(field));
  EXPECT_EQ(driver->firstResponder(), field);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin", "end"}));

  view->editable = false;
  view->setText("kept");
  EXPECT_EQ(driver->type(view, "x").refusal, "edit refused");
  EXPECT_EQ(view->text(), "kept");
  EXPECT_EQ(driver->firstResponder(), field);
}

}  // namespace
}  // namespace uikit::testing
