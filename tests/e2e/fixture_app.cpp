// A small program for the browser tests: a navigation controller over a table screen,
// with an alert, a detail screen holding a text field (which may refuse to be left), an
// amount field and a text view whose texts labels mirror, a switch that hides a counting
// button, a disabled button, a hidden one and a file input, shown through the renderer. It
// prints the address to open, then the id of
// the hidden button (which the page never sees), and runs until a stop signal (SIGINT,
// SIGTERM, SIGHUP).
//
//   e2e_fixture_app [--port N]      (N = 0: any free port; a port just left is reused)

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/dispatch/StopSignals.h"
#include "platform/material/Material.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/Server.h"

using namespace uikit;

namespace {

// Delegates the screens hold weakly, kept for the program's life.
std::vector<std::shared_ptr<void>> keepAlive;

// A label that shows `prefix` and the text of `input` after each of its edits.
template <class Input>
std::shared_ptr<UILabel> mirrorOf(const std::shared_ptr<Input>& input, const std::string& prefix) {
  auto label = make<UILabel>();
  label->text = prefix;
  std::weak_ptr<Input> weakInput = input;
  std::weak_ptr<UILabel> weakLabel = label;
  auto update = [weakInput, weakLabel, prefix] {
    auto in = weakInput.lock();
    auto out = weakLabel.lock();
    if (in && out) out->text = prefix + in->text();
  };
  if constexpr (std::is_same_v<Input, UITextView>) {
    // A text view sends no control events: its delegate hears of each edit.
    struct Delegate : UITextViewDelegate {
      std::function<void()> changed;
      void textViewDidChange(UITextView&) override { changed(); }
    };
    auto delegate = std::make_shared<Delegate>();
    delegate->changed = update;
    input->delegate = delegate;
    keepAlive.push_back(delegate);
  } else {
    input->addTarget([update](UIControl&) { update(); }, UIControlEvents::EditingChanged);
  }
  return label;
}

// The detail screen: a field whose text a label mirrors; digits are refused; while the
// field says "stay" the screen refuses to be left by its back button.
class DetailScreen : public UIViewController, public UITextFieldDelegate, public ValidationDelegate {
 public:
  std::shared_ptr<UITextField> field;
  std::shared_ptr<UILabel> mirror;
  std::shared_ptr<UIButton> hiddenButton;
  std::shared_ptr<UILabel> fileReport;
  std::shared_ptr<UILabel> counted;
  int taps = 0;

  void viewDidLoad() override {
    setTitle("Detail");
    auto v = view();
    field = make<UITextField>();
    field->placeholder = "Name";
    field->clearButtonMode = UITextFieldViewMode::WhileEditing;
    field->delegate = weakAs<UITextFieldDelegate>(this);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    field->addTarget(
        [weak](UIControl&) {
          if (auto self = std::static_pointer_cast<DetailScreen>(weak.lock())) self->mirror->text = "typed: " + self->field->text();
        },
        UIControlEvents::EditingChanged);
    mirror = make<UILabel>();
    mirror->text = "typed: ";
    // An amount and a note that take any text.
    auto amount = make<UITextField>();
    amount->placeholder = "Amount";
    amount->keyboardType = UIKeyboardType::DecimalPad;
    auto amountMirror = mirrorOf(amount, "amount: ");
    auto note = make<UITextView>();
    note->accessibilityLabel = "Note";
    auto noteMirror = mirrorOf(note, "note: ");
    // A button that counts its taps; the switch hides it.
    auto count = make<UIButton>();
    count->setTitle("Count");
    counted = make<UILabel>();
    counted->text = "taps: 0";
    count->addTarget(
        [weak](UIControl&) {
          if (auto self = std::static_pointer_cast<DetailScreen>(weak.lock())) {
            self->counted->text = "taps: " + std::to_string(++self->taps);
          }
        },
        UIControlEvents::TouchUpInside);
    auto toggle = make<UISwitch>();
    std::weak_ptr<UIButton> weakCount = count;
    toggle->addTarget(
        [weakCount](UIControl& c) {
          if (auto b = weakCount.lock()) b->hidden = static_cast<UISwitch&>(c).isOn();
        },
        UIControlEvents::ValueChanged);
    auto disabled = make<UIButton>();
    disabled->setTitle("Disabled");
    disabled->enabled = false;
    hiddenButton = make<UIButton>();
    hiddenButton->setTitle("Hidden");
    hiddenButton->hidden = true;
    // A file input whose handler reports what arrived: name, size and an FNV-1a checksum.
    auto file = make<UIFileInput>();
    file->title = "Choose a file";
    file->accept = ".bin,application/octet-stream";
    fileReport = make<UILabel>();
    fileReport->text = "no file";
    file->fileHandler = [weak](UIFileInput&, const std::string& name, const std::vector<uint8_t>& bytes) {
      uint32_t hash = 2166136261u;
      for (const uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
      if (auto self = std::static_pointer_cast<DetailScreen>(weak.lock())) {
        self->fileReport->text = "file " + name + ": " + std::to_string(bytes.size()) + " bytes, " + std::to_string(hash);
      }
    };
    for (auto& sub : std::initializer_list<std::shared_ptr<UIView>>{field, mirror, amount, amountMirror, note,
                                                                     noteMirror, count, counted, toggle, disabled,
                                                                     hiddenButton, file, fileReport}) {
      v->addSubview(sub);
    }
  }
  bool validate() override { return field->text() != "stay"; }
  bool shouldChangeCharactersInRange(UITextField&, TextRange, const std::string& replacement) override {
    return replacement.find_first_of("0123456789") == std::string::npos;
  }
};

class ListScreen : public UITableViewController {
 public:
  std::vector<std::string> rows;
  std::shared_ptr<UILabel> status;
  std::shared_ptr<DetailScreen> detail;

  ListScreen() {
    rows.push_back("<b>&amp;");
    for (int i = 1; i < 40; ++i) rows.push_back("Row " + std::to_string(i));
  }
  void viewDidLoad() override {
    setTitle("Fixture");
    tableView()->registerClass<UITableViewCell>("Row");
    status = make<UILabel>();
    status->text = "ready";
    status->frame = Rect::make(0, 0, 375, 30);
    tableView()->setTableHeaderView(status);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>("Alert", UIBarButtonItemStyle::Plain, [weak](UIControl&) {
      auto self = std::static_pointer_cast<ListScreen>(weak.lock());
      if (!self) return;
      auto alert = UIAlertController::alertControllerWithTitle("Hello", "<i>message</i>", UIAlertControllerStyle::Alert);
      alert->addAction(UIAlertAction::actionWithTitle("Cancel", UIAlertActionStyle::Cancel));
      alert->addAction(UIAlertAction::actionWithTitle("OK", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        if (auto s = std::static_pointer_cast<ListScreen>(weak.lock())) s->status->text = "OK tapped";
      }));
      self->presentViewController(alert, true);
    }));
  }
  size_t numberOfRowsInSection(UITableView&, size_t) override { return rows.size(); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCellWithIdentifier("Row", p);
    cell->textLabel()->text = rows[p.row];
    cell->accessoryType = UITableViewCellAccessoryType::DisclosureIndicator;
    return cell;
  }
  void didSelectRowAtIndexPath(UITableView& t, const IndexPath& p) override {
    t.deselectRowAtIndexPath(p, true);
    if (p.row != 0) return;
    detail = std::make_shared<DetailScreen>();
    navigationController()->pushViewController(detail, true);
    std::printf("hidden-view-id: %llu\n", static_cast<unsigned long long>(detail->hiddenButton->viewId()));
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int port = 8080;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
  }
  if (foundation::Error failure; !dispatch::installStopSignals(&failure)) {
    std::fprintf(stderr, "fixture: %s\n", failure.localizedDescription.c_str());
    return 1;
  }

  auto list = std::make_shared<ListScreen>();
  auto nav = std::make_shared<material::NavigationController>(list);
  if (auto bar = std::dynamic_pointer_cast<material::NavigationBar>(nav->navigationBar())) {
    bar->barTintColor = material::Color::theme;
    bar->tintColor = material::Color::white;
  }
  auto window = make<UIWindow>(material::Screen::bounds());
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  int events = 0;
  UIApplication::shared()->setPendingChangesHook([&events] { ++events; });

  web::ServerOptions options;
  options.port = port;
  web::Server server(options, window);
  if (foundation::Error error; !server.start(&error)) {
    std::fprintf(stderr, "fixture: %s\n", error.localizedDescription.c_str());
    return 1;
  }
  std::printf("listening on %s\n", server.url().c_str());
  std::fflush(stdout);

  dispatch::runMainLoopUntilStopSignal();
  dispatch::runMainLoopDuring([&server] { server.stop(); });
  std::printf("events: %d\n", events);
  return 0;
}
