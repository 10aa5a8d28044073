// Edits and selections the page makes on the text as it showed it: applied exactly, carried
// past a change the program made elsewhere in the text, refused where the program's change
// overlaps them.
#include <gtest/gtest.h>

#include "platform/web/Session.h"
#include "tests/platform/web/ScreenSessionTest.h"
#include "tests/platform/web/WebTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using namespace uikit;

// Records the ranges the field asks about, as "loc,len:replacement".
class Recorder : public UITextFieldDelegate {
 public:
  std::vector<std::string> asked;
  bool shouldChangeCharactersInRange(UITextField&, TextRange range, const std::string& replacement) override {
    asked.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + ":" + replacement);
    return true;
  }
};

class ShownTextTest : public webtest::ScreenSessionTest {
 protected:
  void SetUp() override {
    ScreenSessionTest::SetUp();
    field = make<UITextField>();
    field->delegate = recorder;
    show({field});
  }

  // The program holds `held` (set in code, caret at its end) when the page's event comes,
  // sent against a tree older than the one last sent.
  Session::Outcome sendOn(const std::string& held, const char* kind, json value) {
    field->setText(held);
    recorder->asked.clear();
    (void)session->currentTree();
    const uint64_t old = session->version() - 1;
    return session->apply(json{{"v", old}, {"id", field->viewId()}, {"kind", kind}, {"value", std::move(value)}});
  }

  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<UITextField> field;
};

const std::string kGrin = "\xF0\x9F\x98\x80";  // two UTF-16 units

TEST_F(ShownTextTest, AnEditLandsOnTheTextItWasMadeOnOrIsRefused) {
  struct Case {
    const char* name;
    std::string held;  // the program's text when the edit arrives
    json edit;         // {"loc", "len", "text", "was"}
    int status;
    std::string after;  // the program's text after it
    std::string asked;  // the range the delegate was asked about; empty: not asked
  };
  auto edit = [](size_t loc, size_t len, const std::string& text, const std::string& was) {
    return json{{"loc", loc}, {"len", len}, {"text", text}, {"was", was}};
  };
  const std::vector<Case> cases = {
      // On the text the program holds: exactly that range.
      {"select all and type", "1", edit(0, 1, "3", "1"), 200, "3", "0,1:3"},
      {"a middle range", "123", edit(1, 1, "9", "123"), 200, "193", "1,1:9"},
      {"a caret in a run of one character", "aa", edit(1, 0, "a", "aa"), 200, "aaa", "1,0:a"},
      // On an older text, the program's change wholly elsewhere: carried past it.
      {"change after the edit", "12.50", edit(0, 0, "3", "12"), 200, "312.50", "0,0:3"},
      {"change before the edit", "X" + kGrin + "b", edit(3, 0, "c", kGrin + "b"), 200, "X" + kGrin + "bc",
       "4,0:c"},
      {"after a keystroke the program refused", "a", edit(2, 0, "b", "a1"), 200, "ab", "1,0:b"},
      {"after a refused repeat of a character", "a", edit(2, 0, "b", "aa"), 200, "ab", "1,0:b"},
      {"after a refused emoji", "x", edit(3, 0, "y", "x" + kGrin), 200, "xy", "1,0:y"},
      {"a deletion beside what the program put in", "abX", edit(1, 1, "", "ab"), 200, "aX", "1,1:"},
      // The program's change overlaps the edit: refused, the text as the program holds it.
      {"the selected text changed", "1.5", edit(0, 1, "3", "1"), 409, "1.5", ""},
      {"replaced while typing at its end", "0.5", edit(2, 0, "3", "12"), 409, "0.5", ""},
      {"an edit inside the change", "aZc", edit(1, 1, "X", "abc"), 409, "aZc", ""},
      {"both put text at one point", "aZZb", edit(1, 0, "X", "ab"), 409, "aZZb", ""},
      // Malformed or impossible ranges.
      {"past the end of the shown text", "ab", edit(3, 0, "x", "ab"), 422, "ab", ""},
      {"half an emoji", kGrin, edit(1, 0, "x", kGrin), 422, kGrin, ""},
      {"the shown text not a string", "ab", json{{"loc", 0}, {"len", 0}, {"text", "x"}, {"was", 1}}, 400, "ab", ""},
      // Without the shown text the range is of the text held now, on the current tree only.
      {"no shown text on an old tree", "ab", json{{"loc", 2}, {"len", 0}, {"text", "c"}}, 409, "ab", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sendOn(c.held, "edit", c.edit).status, c.status);
    EXPECT_EQ(field->text(), c.after);
    EXPECT_EQ(recorder->asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
  }
}

TEST_F(ShownTextTest, ASelectionIsTheFieldsSelectedTextRangeOnTheTextHeldNow) {
  struct Case {
    const char* name;
    std::string held;
    json selection;  // {"loc", "len", "was"}
    int status;
    TextRange selected;  // the field's selection after it
  };
  auto selection = [](size_t loc, size_t len, const std::string& was) {
    return json{{"loc", loc}, {"len", len}, {"was", was}};
  };
  const std::vector<Case> cases = {
      {"all of the text", "123", selection(0, 3, "123"), 200, {0, 3}},
      {"carried past a change before it", "X12", selection(1, 1, "12"), 200, {2, 1}},
      {"a caret where the program put text", "ab!", selection(2, 0, "ab"), 200, {2, 0}},
      {"the selected text changed", "15", selection(1, 1, "12"), 409, {2, 0}},
      {"half an emoji", kGrin, selection(1, 0, kGrin), 422, {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(field->resignFirstResponder());
    EXPECT_EQ(sendOn(c.held, "selection", c.selection).status, c.status);
    EXPECT_EQ(field->selectedTextRange(), c.selected);
    // Selecting in the field is editing it; one that cannot be carried changes nothing.
    EXPECT_EQ(field->isFirstResponder(), c.status == 200);
    EXPECT_TRUE(recorder->asked.empty());
  }
  // The page's next tree carries the selection.
  ASSERT_EQ(sendOn("abc", "selection", selection(1, 2, "abc")).status, 200);
  const json tree = json::parse(session->currentTree())["tree"];
  EXPECT_EQ(tree["fr"], field->viewId());
  EXPECT_EQ(webtest::findNode(tree, "field")["sel"], json::array({1, 2}));
}

}  // namespace
}  // namespace web
