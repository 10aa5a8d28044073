// The page's tree for a screen holding one of every kind of view the serializer writes, in
// every state that changes what it writes (texts naming someone included), compared byte
// for byte with the tree recorded in TreeSerializer_expected.json (view ids and
// served-document tokens, which differ between runs, renumbered first).

#include "platform/web/TreeSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/foundation/NamedText.h"
#include "platform/material/ErrorTextField.h"
#include "platform/web/ServedDocuments.h"
#include "platform/web/ServedImages.h"
#include "tests/support/UIKitTestSupport.h"

namespace web {
namespace {

using nlohmann::json;
using namespace uikit;

// An HTML document shown in a frame.
class FramePreview : public UIView, public UIServedDocument {
 public:
  const char* className() const override { return "FramePreview"; }
  // The frame kind and this fixed HTML body are what the recorded tree must show for a served
  // document; the address it is served under carries a token that differs between runs, which
  // renumbered() rewrites before comparing.
  Kind servedKind() const override { return Kind::Frame; }
  std::optional<std::string> servedContent() const override { return "<p>body</p>"; }
  std::string servedTitle() const override { return "Message"; }
};

// Every view gets the same 120 by 30 frame at x 8, with only y varying, and comes back typed as
// given so the caller can go on setting its own properties.
template <class V>
std::shared_ptr<V> add(UIView& parent, std::shared_ptr<V> view, double y) {
  view->frame = Rect::make(8, y, 120, 30);
  parent.addSubview(view);
  return view;
}

// The views of the table's header, one of each kind.
void fillHeader(UIView& header) {
  double y = 0;
  // Each call adds 31 to y before returning it, so the views sit at y 31, 62, 93 and so on, with a
  // one-point gap under each 30-point frame.
  auto next = [&] { return y += 31; };

  auto label = add(header, make<UILabel>(), next());
  label->text = "Two \"lines\"\nof text";
  label->textColor = UIColor{0.2, 0.4, 0.6, 1};
  label->textAlignment = NSTextAlignment::Center;
  label->numberOfLines = 2;

  auto field = add(header, make<UITextField>(), next());
  field->setText("typed");
  field->placeholder = "Name";
  field->accessibilityLabel = "Name of the trip";
  field->keyboardType = UIKeyboardType::EmailAddress;
  field->secureTextEntry = true;
  field->clearButtonMode = UITextFieldViewMode::Always;
  field->setLeftView(make<UILabel>());
  field->leftViewMode = UITextFieldViewMode::WhileEditing;
  (void)field->becomeFirstResponder();
  field->setSelectedTextRange(TextRange{1, 2});

  auto errorField = add(header, make<material::ErrorTextField>(), next());
  errorField->enabled = false;
  errorField->keyboardType = UIKeyboardType::DecimalPad;
  errorField->error = "Too small";
  errorField->isErrorRevealed = true;
  // A second error field whose error is set but never revealed, written beside the revealed one
  // above.
  add(header, make<material::ErrorTextField>(), next())->error = "Hidden error";

  auto file = add(header, make<UIFileInput>(), next());
  file->title = "Photo";
  file->accept = "image/*";
  file->capture = UIFileInputCapture::Environment;
  file->enabled = false;

  auto toggle = add(header, make<UISwitch>(), next());
  toggle->setOn(true);

  auto picker = add(header, make<UIDatePicker>(), next());
  // A fixed instant, so the written date is the same on every run.
  picker->setDate(foundation::Date::fromTimeIntervalSince1970(1700000000));
  picker->accessibilityLabel = "Day";

  auto text = add(header, make<UITextView>(), next());
  text->setText("line one\nline two");
  text->editable = false;
  text->accessibilityLabel = "Comment";

  auto imageButton = add(header, make<UIButton>(), next());
  imageButton->setImage(UIImage::imageNamed("button_delete.png"));
  auto addButton = add(header, make<UIButton>(), next());
  addButton->setTitle(UIBarButtonItem::systemTitle(UIBarButtonSystemItem::Add));
  auto button = add(header, make<UIButton>(), next());
  // The title is given only for the disabled state, and the button is disabled below, so the
  // written title depends on the state the button is in.
  button->setTitle("Off", UIControlState::Disabled);
  button->accessibilityLabel = "Switched off";
  button->tintColor = UIColor{1, 0, 0, 0.5};
  button->setTitleColor(UIColor{0, 0, 1, 1});
  button->enabled = false;
  button->selected = true;
  // A child inside the button, so the tree shows what is written for a button's subviews.
  button->addSubview(make<UIView>(Rect::make(1, 2, 3, 4)));

  auto named = add(header, make<UIImageView>(), next());
  named->image = UIImage::imageNamed("icon_film.png");
  named->accessibilityLabel = "Film";
  auto photo = add(header, make<UIImageView>(), next());
  // Raw bytes with a MIME type and a 4 by 3 size instead of a named image; the scroll view below
  // displays this same image object.
  photo->image = std::make_shared<UIImage>(UIImage::Data{{1, 2, 3}, "image/png", 4, 3});
  add(header, make<ImageScrollView>(), next())->display(photo->image);

  auto download = add(header, make<UIDownloadLink>(), next());
  download->title = "Report";
  download->file = "/tmp/report.pdf";
  // A link with a title but no file, the case where there is nothing to save.
  add(header, make<UIDownloadLink>(), next())->title = "Nothing to save";
  add(header, make<FramePreview>(), next());

  auto plain = add(header, make<UIView>(), next());
  plain->backgroundColor = UIColor{0.5, 0.5, 0.5, 1};
  plain->alpha = 0.25;
  plain->layer.cornerRadius = 2.5;
  plain->constraints.top = 1;
  // Three constraints are set, one of them to zero and the width with three decimals, so the tree
  // shows how such values are written.
  plain->constraints.width = 12.345;
  plain->constraints.centerX = 0;
  plain->userInteractionEnabled = false;
  plain->tag = 7;
  // A hidden child placed at y 0 inside the plain view, not in the header's column.
  add(*plain, make<UIView>(), 0)->hidden = true;

  // A sentence naming two people says where its names are; a name alone, and a text set
  // anew after its names, say nothing of names.
  const auto ann = foundation::NamedText::name("Ann");
  const auto muhammad = foundation::NamedText::name("\u0645\u062d\u0645\u062f");
  add(header, make<UILabel>(), next())->setNamedText(foundation::namedTextWithFormat("%@ pays %@", {muhammad, ann}));
  add(header, make<UILabel>(), next())->setNamedText(muhammad);
  auto renamed = add(header, make<UILabel>(), next());
  renamed->setNamedText(foundation::namedTextWithFormat("%@ pays %@", {muhammad, ann}));
  renamed->text = "Ann pays Bob";
}

// A table of two sections, in editing: rows with every cell decoration, deletable rows and
// an insertion row.
class Everything : public UITableViewController {
 public:
  // The grouped style is part of what the recorded tree holds for the table.
  Everything() : UITableViewController(UITableViewStyle::Grouped) {}
  void viewDidLoad() override {
    setTitle("Everything");
    navigationItem()->rightBarButtonItems = {std::make_shared<UIBarButtonItem>("Save", UIBarButtonItemStyle::Done)};
    navigationItem()->searchController = std::make_shared<UISearchController>();
    toolbarItems = {std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FlexibleSpace),
                    std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::Add)};
    auto header = make<UIView>(Rect::make(0, 0, 375, 100));  // its views overflow it: the rows stay in view
    fillHeader(*header);
    auto table = tableView();
    table->setTableHeaderView(header);
    table->setTableFooterView(make<UILabel>(Rect::make(0, 0, 375, 20)));
    table->setBackgroundView(make<UIView>());
    // Editing is switched on without animation after the header and footer are set, so the rows
    // are written with their editing styles and editing accessories.
    setEditing(true, false);
  }
  size_t numberOfSectionsInTableView(UITableView&) override { return 2; }
  size_t numberOfRowsInSection(UITableView&, size_t section) override { return section == 0 ? 2 : 1; }
  std::optional<std::string> titleForHeaderInSection(UITableView& table, size_t section) override {
    // The plain title is read from the named one, so section 0 gives the same text both ways and
    // section 1 gives no title either way.
    auto named = namedTitleForHeaderInSection(table, section);
    return named ? std::optional<std::string>(named->text()) : std::nullopt;
  }
  // The payers' title names who could pay next.
  std::optional<foundation::NamedText> namedTitleForHeaderInSection(UITableView&, size_t section) override {
    if (section != 0) return std::nullopt;
    return foundation::namedTextWithFormat("Payers (%@ next)", {foundation::NamedText::name("Ann")});
  }
  std::optional<std::string> titleForFooterInSection(UITableView&, size_t section) override {
    // Section 0 gets an empty string, not nullopt, while section 1 gets a footer.
    return section == 1 ? "Total" : "";
  }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    // Every row is a fresh subtitle cell; only row 0.0 gets the decorations below, so rows 0.1 and
    // 1.0 show the undecorated case.
    auto cell = make<UITableViewCell>(UITableViewCellStyle::Subtitle, "Row");
    cell->textLabel()->text = "row " + std::to_string(p.section) + "." + std::to_string(p.row);
    if (p.section == 0 && p.row == 0) {
      cell->accessoryType = UITableViewCellAccessoryType::Checkmark;
      cell->editingAccessoryType = UITableViewCellAccessoryType::DisclosureIndicator;
      cell->accessoryView = make<UISwitch>();
      cell->accessibilityLabel = "First";
      cell->backgroundColor = UIColor{1, 1, 0.7, 1};
      cell->setBackgroundView(make<UIView>());
      cell->addSubview(make<UILabel>());
      cell->selfSizing = true;
    }
    return cell;
  }
  // Only section 0 can be edited; its row 0 is a deletion and row 1 an insertion. Section 1's row
  // would get Delete from the rule below but is not editable.
  bool canEditRowAtIndexPath(UITableView&, const IndexPath& p) override { return p.section == 0; }
  UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView&, const IndexPath& p) override {
    return p.row == 0 ? UITableViewCellEditingStyle::Delete : UITableViewCellEditingStyle::Insert;
  }
  std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&,
                                                                               const IndexPath&) override {
    return "Remove";
  }
  std::optional<std::string> deletionNounForRowAtIndexPath(UITableView&, const IndexPath&) override { return "payer"; }
};

// View ids and served-document tokens become their order of first appearance.
json renumbered(json tree) {
  // Each run-specific view id maps to its rank of first appearance, from 1: ids.size() + 1 is
  // computed before emplace, and emplace leaves an id already seen at its first number, so an "fr"
  // naming a view met earlier under "id" gets that same number.
  std::map<uint64_t, uint64_t> ids;
  std::map<std::string, std::string> tokens;
  std::function<void(json&)> walk = [&](json& n) {
    if (n.is_array()) {
      for (auto& v : n) walk(v);
      return;
    }
    if (!n.is_object()) return;
    // With nlohmann's default object type keys are visited in sorted order, so first appearance
    // means first in that order, not in the written text.
    for (auto& [key, value] : n.items()) {
      // A value under these keys that is not an unsigned number falls to the last branch and is
      // walked instead.
      if ((key == "id" || key == "fr") && value.is_number_unsigned()) {
        value = ids.emplace(value.get<uint64_t>(), ids.size() + 1).first->second;
      } else if ((key == "href" || key == "src") && value.is_string()) {
        std::string address = value;
        // Each address is tried against both prefixes and only the part after a matching one is
        // renamed, e.g. the first token met becomes "token1" after its prefix; an address with
        // neither prefix is written back unchanged.
        for (const std::string prefix : {kDownloadPrefix, kFramePrefix}) {
          if (address.rfind(prefix, 0) != 0) continue;
          const std::string token = address.substr(prefix.size());
          address = prefix + tokens.emplace(token, "token" + std::to_string(tokens.size() + 1)).first->second;
        }
        value = address;
      } else {
        walk(value);
      }
    }
  };
  walk(tree);
  return tree;
}

std::string expectedTree() {
  // The file is looked up under TALLIFY_SOURCE_DIR when that is set, else relative to the working
  // directory; a file that cannot be opened yields an empty string, which the test reports as
  // missing.
  const char* root = std::getenv("TALLIFY_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/tests/platform/web/TreeSerializer_expected.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using TreeSerializerTest = testsupport::UIKitTest;

TEST_F(TreeSerializerTest, EveryKindOfViewIsWrittenAsRecorded) {
  auto start = std::make_shared<UIViewController>();
  start->setTitle("Start");
  // The table screen is pushed onto a stack that already holds a start screen, so the tree holds a
  // navigation stack two screens deep.
  auto nav = std::make_shared<UINavigationController>(start);
  auto window = make<UIWindow>();
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  auto screen = std::make_shared<Everything>();
  nav->pushViewController(screen, false);
  // The toolbar is shown so that the screen's toolbar items are written.
  nav->setToolbarHidden(false, false);
  auto alert = UIAlertController::alertControllerWithTitle(
      "Delete?", foundation::namedTextWithFormat("%@ cannot be undone.", {foundation::NamedText::name("Ann")}),
      UIAlertControllerStyle::Alert);
  alert->accessibilityLabel = "Delete the trip Rome?";
  alert->addTextFieldWithConfigurationHandler([](UITextField& f) { f.placeholder = "Reason"; });
  alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel));
  alert->addAction(UIAlertAction::actionWithTitle("Delete", UIAlertActionStyle::Destructive));
  alert->addAction(UIAlertAction::actionWithTitle("Archive", UIAlertActionStyle::Default));
  // The alert is presented without animation, so it is in place when the window is serialized
  // right after.
  screen->presentViewController(alert, false);

  ViewIndex index;
  ServedDocuments served;
  ServedImages images;
  // The served-document and image registries are passed so their addresses are written; ids come
  // from the index and tokens from the registries, and both are renumbered before the comparison.
  const json tree = renumbered(serializeWindow(*window, index, &served, &images));
  const std::string expected = expectedTree();
  ASSERT_FALSE(expected.empty()) << "the recorded tree is missing";
  // Both sides are dumped compactly, so the recorded file's own layout does not matter; on failure
  // the tree written now is printed indented, for comparing with the file by eye.
  EXPECT_EQ(tree.dump(), json::parse(expected).dump()) << "written now:\n" << tree.dump(1);
}

// A thousand days of three rows each (44 points), each day under a 28-point header.
class LongList : public UITableViewController {
 public:
  // Registering the class lets the dequeue below make rows without any cells built by hand.
  void viewDidLoad() override { tableView()->registerClass<UITableViewCell>("Row"); }
  size_t numberOfSectionsInTableView(UITableView&) override { return 1000; }
  size_t numberOfRowsInSection(UITableView&, size_t) override { return 3; }
  std::optional<std::string> titleForHeaderInSection(UITableView&, size_t s) override { return "Day " + std::to_string(s); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    return t.dequeueReusableCellWithIdentifier("Row", p);
  }
};

TEST_F(TreeSerializerTest, ALongTableSendsTheSectionTitlesInViewAndThoseOfItsRows) {
  auto screen = std::make_shared<LongList>();
  auto window = make<UIWindow>();
  window->setRootViewController(screen);
  window->makeKeyAndVisible();
  auto table = screen->tableView();
  // A 300-point viewport, against 160 points per day (a 28-point header and three 44-point rows),
  // leaves only parts of three days in view.
  table->setRenderedViewportHeight(300);
  // Day 500 begins at 500 * 160: its header lies above the view, its last two rows in it.
  table->setContentOffsetY(500 * 160 + 28 + 44 + 10);
  // The visible band runs from 80082 to 80382: day 500's header (80000 to 80028) lies above it
  // while its rows from 80072 reach into it, day 501 lies wholly inside, and day 502's header at
  // 80320 and first row (80348 to 80392) reach into it, giving the three sections and six rows
  // expected.
  ViewIndex index;
  const json tree = serializeWindow(*window, index);
  const json* node = nullptr;
  // The walk keeps the last node of type "table" it meets; this window holds one table.
  std::function<void(const json&)> find = [&](const json& n) {
    if (n.is_object() && n.value("t", "") == "table") node = &n;
    if (n.is_object() || n.is_array()) {
      for (const auto& v : n) find(v);
    }
  };
  find(tree);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ((*node)["sections"], json::parse(R"([{"s": 500, "h": "Day 500", "hy": 80000},
                                                 {"s": 501, "h": "Day 501", "hy": 80160},
                                                 {"s": 502, "h": "Day 502", "hy": 80320}])"));
  EXPECT_EQ((*node)["rows"].size(), 6u) << "two rows of day 500, three of day 501, one of day 502";
  // The content height counts all thousand days at 160 points each, though only rows near the
  // viewport are written.
  EXPECT_EQ((*node)["ch"], 1000 * 160);
}

}  // namespace
}  // namespace web
