/*
 * Tests the rate editor, which shows one CurrencyRate through two fields, the rate and its
 * reciprocal. Each accepted keystroke writes the rate to the context at once and rewrites the
 * other field as 1 divided by the typed value. A refused keystroke reveals the field's error and
 * keeps the last accepted rate. validate() decides whether Back may leave the screen. The editor
 * never saves: SetUp saves the rate first, so any change left in the context comes from the
 * editor.
 */
#include "screens/trips/SetCurrencyRateController.h"

#include <gtest/gtest.h>

#include "tests/screens/trips/TripEditorTestSupport.h"

namespace tallify::testing {
namespace {

using foundation::Decimal;

// The rate editor pushed on a navigation controller (as trip currencies shows it) over a
// saved rate USD -> EUR of 1.
class SetCurrencyRateTest : public TripEditorTest {
 protected:
  std::shared_ptr<uikit::UINavigationController> navigation;
  std::shared_ptr<SetCurrencyRateController> rateEditor;
  std::shared_ptr<CurrencyRate> rate;

  // The saved rate makes hasChanges a measure of the editor alone. The blank root controller gives
  // Back somewhere to pop to, and the driver is rebuilt to drive this navigation instead of home.
  void SetUp() override {
    TripEditorTest::SetUp();
    Trip* trip = makeTrip("Alps", at(9));
    rate = std::static_pointer_cast<CurrencyRate>(testsupport::TripBuilder(*context, trip).rate(usd, "1")->sharedFromThis());
    ASSERT_TRUE(services->services()->trySaveContext());
    navigation = std::make_shared<uikit::UINavigationController>(std::make_shared<uikit::UIViewController>());
    driver = std::make_unique<uikit::Driver>(navigation);
    rateEditor = std::static_pointer_cast<SetCurrencyRateController>(
        uikit::UIStoryboard::storyboardWithName("MainStoryboard")->instantiateViewControllerWithIdentifier("SetCurrencyRate"));
    // The rate is set before the push, so the first layout already shows it.
    rateEditor->currencyRate = rate;
    navigation->pushViewController(rateEditor, false);
    driver->layout();
  }
  std::shared_ptr<material::ErrorTextField> forward() { return rateEditor->currencyRateField; }
  std::shared_ptr<material::ErrorTextField> backward() { return rateEditor->backCurrencyRateField; }
  // Replaces the whole text of `field` in one range edit.
  void enter(const std::shared_ptr<material::ErrorTextField>& field, const std::string& text) {
    // The range spans the current text in UTF-16 units, so one edit replaces all of it.
    ASSERT_TRUE(driver->replace(field, uikit::TextRange{0, uikit::utf16Length(field->text())}, text));
  }
};

TEST_F(SetCurrencyRateTest, OpensOnTheRateReadBothWays) {
  EXPECT_EQ(rateEditor->title(), "USD>EUR");
  EXPECT_EQ(forward()->text(), "1");
  EXPECT_EQ(backward()->text(), "1");
  EXPECT_EQ(rateEditor->currencyRateCandidate, Decimal(1));
  EXPECT_EQ(rateEditor->currencyRateLabel->text, "1 EUR =");
  EXPECT_EQ(rateEditor->currencyRateRightLabel->text, "USD");
  EXPECT_EQ(rateEditor->backCurrencyRateLabel->text, "1 USD =");
  EXPECT_EQ(rateEditor->backCurrencyRateRightLabel->text, "EUR");
  EXPECT_EQ(driver->firstResponder(), forward());
  for (const auto& field : {forward(), backward()}) {
    EXPECT_EQ(field->keyboardType, uikit::UIKeyboardType::DecimalPad);
    EXPECT_EQ(field->clearButtonMode, uikit::UITextFieldViewMode::WhileEditing);
    // The message is set up front and is only shown once the field rejects its input.
    EXPECT_EQ(field->error, "CURRENCIES_VALIDATION_MESSAGE");
  }
}

TEST_F(SetCurrencyRateTest, EachAcceptedKeystrokeStoresTheRateAndRewritesTheOtherField) {
  // 1/3 has no exact decimal form, so the expected text comes from Decimal itself.
  const std::string third = (Decimal(1) / Decimal(3)).canonicalText();
  struct Step {
    bool inForward;
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* stored;
    std::string forwardText, backwardText;
    bool valid;
  };
  // "backward 0.5" stores 1/0.5 = 2. "1,5" is accepted as 1.5 while the forward field keeps the
  // comma. A refused entry clears the other field and leaves the last accepted rate stored.
  const std::vector<Case> cases = {
      {"forward 4", {{true, "4"}}, "4", "4", "0.25", true},
      {"forward 3", {{true, "3"}}, "3", "3", third, true},
      {"backward 0.5", {{false, "0.5"}}, "2", "2", "0.5", true},
      {"comma", {{true, "1,5"}}, "1.5", "1,5", (Decimal(1) / *Decimal::parse("1.5")).canonicalText(), true},
      {"forward emptied", {{true, "4"}, {true, ""}}, "4", "", "", false},
      {"forward zero", {{true, "4"}, {true, "0"}}, "4", "0", "", false},
      {"backward negative", {{true, "4"}, {false, "-2"}}, "4", "", "-2", false},
      {"backward not a number", {{false, "x"}}, "1", "", "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from a rate of 1. The fields are set directly rather than typed, and
    // their errors are hidden.
    rate->setRate(Decimal(1));
    forward()->setText("1");
    backward()->setText("1");
    forward()->isErrorRevealed = backward()->isErrorRevealed = false;
    for (const Step& step : c.steps) enter(step.inForward ? forward() : backward(), step.text);
    EXPECT_EQ(text(rate->rate()), c.stored);
    EXPECT_EQ(forward()->text(), c.forwardText);
    EXPECT_EQ(backward()->text(), c.backwardText);
    EXPECT_EQ(rateEditor->validate(), c.valid);
    // In every case the stored rate stays above zero.
    EXPECT_GT(*rate->rate(), Decimal(0));
  }
  EXPECT_TRUE(context->hasChanges()) << "the editor never saves";
}

// A refused keystroke leaves the stored rate alone and the field says why; a rate with
// more digits than the money type holds is refused, not rounded.
TEST_F(SetCurrencyRateTest, ARefusedRateSaysWhy) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"0", "CURRENCIES_VALIDATION_MESSAGE"},
      {"x", "COMMON_VALIDATION_NOT_A_NUMBER"},
      {"1e3", "COMMON_VALIDATION_NOT_A_NUMBER"},
      {std::string(39, '9'), "COMMON_VALIDATION_TOO_MANY_DIGITS"},
      {"0." + std::string(39, '3'), "COMMON_VALIDATION_TOO_MANY_DIGITS"},
  };
  for (const auto& field : {forward(), backward()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      // Entering "4" first stores 4 from the forward field or 1/4 = 0.25 from the backward one,
      // which is the rate a refused entry must keep.
      enter(field, "4");
      enter(field, c.text);
      EXPECT_TRUE(field->isErrorRevealed);
      EXPECT_EQ(field->error, c.error);
      EXPECT_EQ(text(rate->rate()), field == forward() ? "4" : "0.25") << "keeps the last accepted rate";
      EXPECT_FALSE(rateEditor->validate());
    }
  }
  // 38 nines still fit, and they are stored exactly, with no rounding.
  enter(forward(), std::string(38, '9'));
  EXPECT_FALSE(forward()->isErrorRevealed);
  EXPECT_EQ(text(rate->rate()), std::string(38, '9'));
}

TEST_F(SetCurrencyRateTest, BackIsRefusedUntilBothFieldsHoldPositiveNumbers) {
  // An empty forward field is refused and its error is shown.
  enter(forward(), "");
  EXPECT_TRUE(forward()->isErrorRevealed);
  ASSERT_TRUE(driver->back());
  // Runs the queue so that a pop, if it were going to happen, would already have taken place.
  driver->runUntilIdle();
  EXPECT_EQ(navigation->topViewController(), rateEditor);

  // The clear button clears only that field's error state.
  enter(backward(), "0");
  ASSERT_TRUE(backward()->isErrorRevealed);
  // The clear button empties the backward field; the rate stays at 1 because nothing valid was
  // entered.
  ASSERT_TRUE(driver->clear(backward()));
  EXPECT_FALSE(backward()->isErrorRevealed);
  EXPECT_TRUE(forward()->isErrorRevealed);
  EXPECT_EQ(text(rate->rate()), "1");

  // Entering 2 makes both fields valid again, and the backward field shows 1/2 = 0.5.
  enter(forward(), "2");
  EXPECT_EQ(backward()->text(), "0.5");
  ASSERT_TRUE(driver->back());
  driver->runUntilIdle();
  EXPECT_NE(navigation->topViewController(), rateEditor);
  EXPECT_EQ(text(rate->rate()), "2");
}

}  // namespace
}  // namespace tallify::testing
