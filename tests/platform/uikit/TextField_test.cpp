/*
 * Tests text editing counted in UTF-16 units, first through the free functions utf16Length,
 * replaceCharactersInRange and rangeOfCharacterBefore, then through a Driver acting on a
 * UITextField in a screen. Each Driver keystroke becomes a range edit that is checked against the
 * text, then offered to the field's delegate, which may refuse it before the text changes.
 * RecordingFieldDelegate logs every question and event in order, so a test can compare the whole
 * sequence. Later tests cover focus, return, clear and end of editing, and the refusals for a
 * read-only delegate and for hidden, disabled or covered views.
 */
#include <gtest/gtest.h>

#include "tests/support/UIKitTestSupport.h"

namespace uikit::testing {
namespace {

using testsupport::UIKitTest;

// The text is 4 UTF-16 units but 6 UTF-8 bytes, so every range below is in units: an edit that
// starts or ends between the emoji's two units, or reaches past unit 4, gives std::nullopt.
TEST(Utf16Test, RangeEditsCountUtf16UnitsAndNeverSplitACharacter) {
  // "a😀b": a (1 unit), the emoji (2 units), b (1 unit).
  const std::string text = "a\xF0\x9F\x98\x80" "b";
  EXPECT_EQ(utf16Length(text), 4u);
  struct Case {
    TextRange range;
    const char* replacement;
    std::optional<std::string> expected;
  };
  // Traces: {1,2} covers units 1 and 2, the emoji's pair, so removing it leaves "ab"; {2,0} falls
  // between the pair and is refused; {4,1} would end at unit 5 of 4 and is refused.
  const std::vector<Case> cases = {
      {{0, 0}, "x", "xa\xF0\x9F\x98\x80" "b"},
      {{1, 2}, "", "ab"},                           // the whole emoji
      {{3, 1}, "\xC3\xA9", "a\xF0\x9F\x98\x80\xC3\xA9"},  // b -> é
      {{4, 0}, "!", text + "!"},
      {{2, 0}, "x", std::nullopt},                 // inside the emoji
      {{1, 1}, "", std::nullopt},                  // half the emoji
      {{4, 1}, "", std::nullopt},                  // past the end
      {{5, 0}, "x", std::nullopt},
  };
  for (const auto& c : cases) {
    // Labels a failing case with its range, since the expected values alone do not say which row
    // failed.
    SCOPED_TRACE(std::to_string(c.range.location) + "," + std::to_string(c.range.length));
    EXPECT_EQ(replaceCharactersInRange(text, c.range, c.replacement), c.expected);
  }
  // The character ending at unit 3 is the emoji at units 1–2, hence {1,2}; offset 2 lies inside
  // the emoji, so there is no whole character before it.
  EXPECT_EQ(rangeOfCharacterBefore(text, 3), (TextRange{1, 2}));
  EXPECT_EQ(rangeOfCharacterBefore(text, 2), std::nullopt);
}

// Records what the field asks, and refuses digits.
class RecordingFieldDelegate : public UITextFieldDelegate {
 public:
  // Entries are "location,length:replacement" for edits or an event name, in call order.
  std::vector<std::string> calls;
  bool shouldChangeCharactersInRange(UITextField&, TextRange range, const std::string& replacement) override {
    calls.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + ":" + replacement);
    // An empty replacement (a deletion) is always allowed; the cast keeps lead bytes of multi-byte
    // characters non-negative, as std::isdigit requires.
    return replacement.empty() || !std::isdigit(static_cast<unsigned char>(replacement[0]));
  }
  void textFieldDidBeginEditing(UITextField&) override { calls.push_back("begin"); }
  void textFieldDidEndEditing(UITextField&) override { calls.push_back("end"); }
  bool textFieldShouldReturn(UITextField&) override {
    calls.push_back("return");
    return true;
  }
  bool textFieldShouldClear(UITextField&) override {
    calls.push_back("clear");
    return true;
  }
};

// Two fields share one screen so focus can move from one to the other; only field has the
// recording delegate.
class TextFieldTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<UIViewController>();
    field = make<UITextField>();
    other = make<UITextField>();
    delegate = std::make_shared<RecordingFieldDelegate>();
    field->delegate = delegate;
    screen->view()->addSubview(field);
    screen->view()->addSubview(other);
    driver = std::make_unique<Driver>(screen);
  }
  std::shared_ptr<UIViewController> screen;
  std::shared_ptr<UITextField> field, other;
  std::shared_ptr<RecordingFieldDelegate> delegate;
  std::unique_ptr<Driver> driver;
};

// The emoji takes units 1–2, so the digit is offered at 3,0 and refused; "b" is then offered at
// 3,0 again because the refused edit did not move the caret.
TEST_F(TextFieldTest, EveryKeystrokeIsARangeEditTheDelegateMayRefuse) {
  ASSERT_TRUE(driver->type(field, "a\xF0\x9F\x98\x80" "1b"));
  EXPECT_EQ(field->text(), "a\xF0\x9F\x98\x80" "b") << "the digit was refused";
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"begin", "0,0:a", "1,0:\xF0\x9F\x98\x80", "3,0:1", "3,0:b"}));
  EXPECT_EQ(driver->firstResponder(), field);

  delegate->calls.clear();
  // Each backspace removes the whole character before the caret: "b" as 3,1, then the emoji as 1,2
  // in one edit, never half of it.
  ASSERT_TRUE(driver->deleteBackward(field));
  ASSERT_TRUE(driver->deleteBackward(field));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"3,1:", "1,2:"}));
  EXPECT_EQ(field->text(), "a");

  // An edit splitting a character, or past the end, never reaches the delegate.
  field->setText("\xF0\x9F\x98\x80");
  delegate->calls.clear();
  // {1,0} falls inside the two-unit emoji and {0,3} runs past its length of 2, so both fail before
  // any delegate call.
  EXPECT_FALSE(driver->replace(field, {1, 0}, "x"));
  EXPECT_FALSE(driver->replace(field, {0, 3}, ""));
  EXPECT_TRUE(delegate->calls.empty());
}

// With WhileEditing, the clear button exists only while the field is first responder, so clear
// fails before focus and succeeds after it.
TEST_F(TextFieldTest, FocusReturnClearAndEndEditing) {
  field->clearButtonMode = UITextFieldViewMode::WhileEditing;
  field->setText("abc");
  EXPECT_FALSE(driver->clear(field)) << "no clear button while not editing";
  ASSERT_TRUE(driver->focus(field));
  ASSERT_TRUE(driver->returnKey(field));
  ASSERT_TRUE(driver->clear(field));
  EXPECT_EQ(field->text(), "");
  // Another field taking the focus ends this one's editing.
  ASSERT_TRUE(driver->focus(other));
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"begin", "return", "clear", "end"}));
  EXPECT_EQ(driver->firstResponder(), other);
  ASSERT_TRUE(driver->endEditing());
  EXPECT_EQ(driver->firstResponder(), nullptr);
}

// Refuses to start editing.
class ReadOnlyDelegate : public UITextFieldDelegate {
 public:
  // Returning false here is what makes the driver's keystrokes on this field fail with "edit
  // refused".
  bool textFieldShouldBeginEditing(UITextField&) override { return false; }
};

TEST_F(TextFieldTest, KeystrokesOnAFieldThatWillNotEditAreRefused) {
  auto readOnly = std::make_shared<ReadOnlyDelegate>();
  field->delegate = readOnly;
  field->setText("abc");
  struct Case {
    const char* name;
    // Each case returns a Driver::Result, so the three kinds of keystroke share one loop and one
    // check of their refusal text.
    std::function<Driver::Result()> act;
  };
  const std::vector<Case> cases = {
      {"type", [&] { return driver->type(field, "x"); }},
      {"replace", [&] { return driver->replace(field, {0, 1}, "x"); }},
      {"backspace", [&] { return driver->deleteBackward(field); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.act().refusal, "edit refused");
    EXPECT_EQ(field->text(), "abc");
  }
  // Focusing still reaches the field: the screen's refusal is its answer to the tap.
  EXPECT_TRUE(driver->focus(field));
  EXPECT_EQ(driver->firstResponder(), nullptr);
}

// Each cause is set, checked and undone before the next, so every refusal names a single cause.
TEST_F(TextFieldTest, HiddenDisabledOrCoveredViewsRefuseTheUser) {
  field->hidden = true;
  EXPECT_EQ(driver->type(field, "x").refusal, "not visible");
  field->hidden = false;
  field->enabled = false;
  EXPECT_EQ(driver->type(field, "x").refusal, "disabled");
  field->enabled = true;
  auto alert = UIAlertController::alertControllerWithTitle("T", std::nullopt, UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default));
  // Presenting without animation means the alert covers the screen at once.
  screen->presentViewController(alert, false);
  EXPECT_EQ(driver->type(field, "x").refusal, "covered by another screen");
  // None of the three refused keystrokes changed the text.
  EXPECT_EQ(field->text(), "");
  // A view that is in no window at all.
  EXPECT_EQ(driver->tap(make<UIButton>()).refusal, "not visible");
}

}  // namespace
}  // namespace uikit::testing
