// The date picker and the text view as the page receives and works them: their JSON, the
// "date" event with its refusals, and range edits on a text view.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/TimeZone.h"
#include "platform/web/Session.h"
#include "tests/platform/web/ScreenSessionTest.h"

namespace web {
namespace {

using foundation::Date;
using foundation::TimeZone;
using nlohmann::json;
using namespace uikit;

constexpr int64_t kOpened = 1770113700;  // 2026-02-03T10:15:00Z

class PageControlsTest : public webtest::ScreenSessionTest {
 protected:
  // Fixes the zone to UTC so kOpened reads as 2026-02-03 and days are read in UTC; TearDown resets
  // it after the session is torn down.
  void SetUp() override {
    ScreenSessionTest::SetUp();
    TimeZone::setCurrent(*TimeZone::named("UTC"));
    picker = make<UIDatePicker>();
    // The date takes microseconds, hence seconds times 1,000,000.
    picker->setDate(Date::fromMicrosecondsSince1970(kOpened * 1000000));
    picker->accessibilityLabel = "Day";
    // changes counts ValueChanged, so refused dates must leave it at 0.
    picker->addTarget([this](UIControl&) { ++changes; }, UIControlEvents::ValueChanged);
    textView = make<UITextView>();
    textView->setText("one\ntwo");
    textView->accessibilityLabel = "Note";
    show({picker, textView});
  }
  void TearDown() override {
    ScreenSessionTest::TearDown();
    TimeZone::resetCurrent();
  }

  // The node of the current tree with `id`, or null.
  json nodeOf(uint64_t id) {
    // Depth-first search for the node with id; it also stores the tree's "v" in version, which
    // event relies on.
    const json state = json::parse(session->currentTree());
    version = state["v"];
    std::function<json(const json&)> find = [&](const json& n) -> json {
      if (n.is_object() && n.value("id", 0ull) == id) return n;
      if (n.is_object() || n.is_array()) {
        for (const auto& v : n) {
          if (json found = find(v); !found.is_null()) return found;
        }
      }
      return nullptr;
    };
    return find(state["tree"]);
  }
  Session::Outcome event(const std::shared_ptr<UIView>& view, const char* kind, json value = nullptr) {
    (void)nodeOf(view->viewId());
    json e{{"v", version}, {"id", view->viewId()}, {"kind", kind}};
    // A null value is left out of the event entirely.
    if (!value.is_null()) e["value"] = std::move(value);
    return session->apply(e);
  }

  std::shared_ptr<UIDatePicker> picker;
  std::shared_ptr<UITextView> textView;
  uint64_t version = 0;
  int changes = 0;
};

TEST_F(PageControlsTest, ThePageGetsThePickersDayAndTheTextViewsLines) {
  // The whole picker node: class, a zero frame, type "date", the day in the current zone, and the
  // accessibility label as "an".
  EXPECT_EQ(nodeOf(picker->viewId()), (json{{"id", picker->viewId()},
                                            {"c", "UIDatePicker"},
                                            {"f", json::array({0, 0, 0, 0})},
                                            {"t", "date"},
                                            {"day", "2026-02-03"},
                                            {"an", "Day"}}));
  const json area = nodeOf(textView->viewId());
  EXPECT_EQ(area["t"], "textview");
  EXPECT_EQ(area["text"], "one\ntwo");
  // Selection is [location, length]: the caret at the end of the 7-character "one\ntwo".
  EXPECT_EQ(area["sel"], json::array({7, 0}));
  EXPECT_EQ(area["an"], "Note");
  EXPECT_FALSE(area.contains("ro"));

  // A hidden picker is not drawn, so the page has nothing to send it.
  picker->hidden = true;
  // Hidden, the picker drops out of the tree; a date event for it is refused with 422 and the day
  // stays.
  EXPECT_TRUE(nodeOf(picker->viewId()).is_null());
  EXPECT_EQ(session->apply(json{{"v", version}, {"id", picker->viewId()}, {"kind", "date"}, {"value", "2026-02-04"}})
                .status,
            422);
  EXPECT_EQ(picker->dayText(), "2026-02-03");
}

TEST_F(PageControlsTest, TheDateEventTakesOnlyARealDayAndKeepsTheTimeOfDay) {
  struct Case {
    json value;
    int status;
  };
  // Strings that are no real day get 422: 30 February, unpadded parts, empty, "abc", month 13, a
  // time appended, year zero; a number or null is the wrong type and gets 400.
  const std::vector<Case> refused = {
      {"2026-02-30", 422}, {"2026-2-3", 422},  {"", 422},          {"abc", 422}, {"2026-13-01", 422},
      {"2026-02-03T10:00", 422}, {"0000-01-01", 422}, {20260204, 400}, {nullptr, 400},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(event(picker, "date", c.value).status, c.status);
    EXPECT_EQ(picker->date(), Date::fromMicrosecondsSince1970(kOpened * 1000000));
  }
  EXPECT_EQ(changes, 0);

  ASSERT_EQ(event(picker, "date", "2024-02-29").status, 200);
  EXPECT_EQ(changes, 1);
  // From 2026-02-03 back to 2024-02-29 is 705 days (365 to 2025-02-28, then 340 more), so the time
  // of day, 10:15, stays.
  EXPECT_EQ(picker->date(), Date::fromMicrosecondsSince1970((kOpened - (705 * 86400)) * 1000000))
      << "10:15 on the new day";
  EXPECT_EQ(nodeOf(picker->viewId())["day"], "2024-02-29");
  // Only a date picker takes a day.
  EXPECT_EQ(event(textView, "date", "2026-02-04").status, 422);
}

TEST_F(PageControlsTest, ATextViewTakesFocusEditsAndBlurButNotTheFieldsKeys) {
  ASSERT_EQ(event(textView, "focus").status, 200);
  // Focus shows in the tree's "fr" as the focused view's id; blur sets it to null.
  EXPECT_EQ(json::parse(session->currentTree())["tree"]["fr"], textView->viewId());
  // "one\ntwo" -> "one\n🍕\ntwo": the page's edit after the first line break.
  ASSERT_EQ(event(textView, "edit", json{{"loc", 4u}, {"len", 0u}, {"text", "\xF0\x9F\x8D\x95\n"}}).status, 200);
  EXPECT_EQ(textView->text(), "one\n\xF0\x9F\x8D\x95\ntwo");
  // loc 5 falls inside the emoji inserted at 4, so cutting there is refused with 422; an edit
  // missing len and text is malformed, 400.
  EXPECT_EQ(event(textView, "edit", json{{"loc", 5u}, {"len", 1u}, {"text", ""}}).status, 422) << "half the emoji";
  EXPECT_EQ(event(textView, "edit", json{{"loc", 4u}}).status, 400);
  EXPECT_EQ(nodeOf(textView->viewId())["sel"], json::array({7, 0}));
  // return and clear are field keys; a text view refuses both with 422, and its text stays.
  EXPECT_EQ(event(textView, "return").status, 422);
  EXPECT_EQ(event(textView, "clear").status, 422);
  EXPECT_EQ(textView->text(), "one\n\xF0\x9F\x8D\x95\ntwo");
  ASSERT_EQ(event(textView, "blur").status, 200);
  EXPECT_TRUE(json::parse(session->currentTree())["tree"]["fr"].is_null());
}

}  // namespace
}  // namespace web
