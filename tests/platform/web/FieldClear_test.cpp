// A field's clear button as the page gets it: drawn only while the field is being edited and
// holds text, and taken whenever the page drew it, whatever the page has not drawn yet.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "platform/web/Session.h"
#include "tests/platform/web/ScreenSessionTest.h"

namespace web {
namespace {

using nlohmann::json;
using namespace uikit;

class FieldClearTest : public webtest::ScreenSessionTest {
 protected:
  void SetUp() override {
    ScreenSessionTest::SetUp();
    for (auto* field : {&name, &mail}) {
      *field = make<UITextField>();
      (*field)->clearButtonMode = UITextFieldViewMode::WhileEditing;
    }
    name->setText("Anna0");
    mail->setText("old0@x.org");
    show({name, mail});
  }

  // The node drawn for `field` in the current tree.
  json nodeOf(const std::shared_ptr<UITextField>& field) {
    std::function<json(const json&)> find = [&](const json& n) -> json {
      if (n.is_object() && n.value("id", 0ull) == field->viewId()) return n;
      if (n.is_object() || n.is_array()) {
        for (const auto& v : n) {
          if (json found = find(v); !found.is_null()) return found;
        }
      }
      return nullptr;
    };
    return find(json::parse(session->currentTree())["tree"]);
  }

  std::shared_ptr<UITextField> name;
  std::shared_ptr<UITextField> mail;
};

TEST_F(FieldClearTest, TheButtonIsDrawnOnlyWhileTheFieldIsEditedAndHoldsText) {
  EXPECT_FALSE(nodeOf(mail).contains("clear")) << "not being edited";
  ASSERT_TRUE(mail->becomeFirstResponder());
  EXPECT_EQ(nodeOf(mail)["clear"], true);
  EXPECT_FALSE(nodeOf(name).contains("clear")) << "another field is edited";
  mail->setText("");
  EXPECT_FALSE(nodeOf(mail).contains("clear")) << "nothing to clear";
}

TEST_F(FieldClearTest, AClearThePageDrewIsTakenWhateverTheProgramHeardSince) {
  struct Case {
    const char* name;
    std::shared_ptr<UITextField> editing;  // the field being edited when the clear comes; null: none
    std::string held;                      // the text of the field cleared then
    bool olderTree;                        // sent on a tree older than the last one drawn
  };
  const std::vector<Case> cases = {
      {"the field being edited", mail, "old0@x.org", false},
      {"the page went to another field since", name, "old0@x.org", false},
      {"the page ended its editing since", nullptr, "old0@x.org", false},
      {"the page's keys emptied it since", mail, "", false},
      {"made on an older tree", mail, "old0@x.org", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    name->setText("Anna0");
    mail->setText(c.held);
    if (c.editing) {
      ASSERT_TRUE(c.editing->becomeFirstResponder());
    } else if (auto* editing = name->isFirstResponder() ? name.get() : mail.get(); editing->isFirstResponder()) {
      ASSERT_TRUE(editing->resignFirstResponder());
    }
    (void)session->currentTree();
    const uint64_t v = session->version() - (c.olderTree ? 1 : 0);
    EXPECT_EQ(session->apply(json{{"v", v}, {"id", mail->viewId()}, {"kind", "clear"}}).status, 200);
    EXPECT_EQ(mail->text(), "");
    EXPECT_TRUE(mail->isFirstResponder()) << "the keys typed next go into it";
    EXPECT_EQ(name->text(), "Anna0");
  }

  // A field the person cannot reach keeps its text.
  mail->setText("old0@x.org");
  mail->enabled = false;
  (void)session->currentTree();
  EXPECT_EQ(session->apply(json{{"v", session->version()}, {"id", mail->viewId()}, {"kind", "clear"}}).status, 422);
  EXPECT_EQ(mail->text(), "old0@x.org");
}

}  // namespace
}  // namespace web
