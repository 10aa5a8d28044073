#include "platform/web/Session.h"

#include <cstdint>
#include <new>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/console/Console.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/CommandAnswers.h"
#include "platform/web/PageActions.h"
#include "platform/web/RandomToken.h"
#include "platform/web/ShownText.h"

namespace web {

using nlohmann::json;

namespace {

// Brackets one event in the scope (when there is one): begun when made; cancelled on
// request; otherwise ended when it goes, also when an exception passes through.
class Bracket {
 public:
  explicit Bracket(EventScope* scope) : scope_(scope) {
    if (scope_) scope_->beginEvent();
  }
  ~Bracket() {
    if (scope_ && open_) scope_->endEvent();
  }
  Bracket(const Bracket&) = delete;
  Bracket& operator=(const Bracket&) = delete;

  // Whether everything the event changed was taken back.
  bool cancel() {
    open_ = false;
    if (!scope_) return false;
    try {
      return scope_->cancelEvent();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      console::writeLine(console::Channel::StandardError, std::string("web: taking back the event failed: ") + e.what());
      return false;
    }
  }

 private:
  EventScope* scope_;
  bool open_ = true;
};

}  // namespace

Session::Session(std::shared_ptr<uikit::UIWindow> window, std::shared_ptr<EventScope> scope)
    : driver_(std::move(window)), scope_(std::move(scope)), run_(randomToken().substr(0, 16)),
      answers_(std::make_shared<CommandAnswers>()) {
  uikit::UIApplication::shared()->setURLOpener([this](const std::string& url) {
    commands_.push_back(json{{"open", url}});
  });
}

Session::~Session() { uikit::UIApplication::shared()->setURLOpener({}); }

uint64_t Session::refresh() {
  if (pageExtraHeight_) {
    // Tables the page has not measured yet: shown as tall as the page shows its others.
    auto& window = *driver_.window();
    window.layoutIfNeeded();
    for (auto& level : uikit::visibleLevels(window)) {
      if (auto v = level->viewIfLoaded()) v->layoutIfNeeded();
    }
    for (const auto& view : uikit::visibleViews(window)) {
      auto table = std::dynamic_pointer_cast<uikit::UITableView>(view);
      if (table && !table->renderedViewportHeight()) {
        table->setRenderedViewportHeight(table->frameViewportHeight() + *pageExtraHeight_);
      }
    }
  }
  ViewIndex index;
  std::string tree =
      serializeWindow(*driver_.window(), index, &served_, &images_).dump(-1, ' ', false, json::error_handler_t::replace);
  served_.keepOnly(index);
  images_.treeSent();
  if (tree != lastTree_ || version_ == 0) {
    ++version_;
    lastTree_ = std::move(tree);
  }
  index_ = std::move(index);
  return version_;
}

bool Session::hasCommands() const { return !commands_.empty() || answers_->hasCommands(); }

std::string Session::currentTree() {
  refresh();
  for (auto& command : answers_->takeCommands()) commands_.push_back(std::move(command));
  std::string out = "{\"v\":" + std::to_string(version_) + ",\"run\":\"" + run_ + "\",\"tree\":" + lastTree_ +
                    ",\"commands\":";
  out += json(commands_).dump(-1, ' ', false, json::error_handler_t::replace);
  commands_.clear();
  if (unsavedWork_) {
    const std::string notice = unsavedWork_();
    if (!notice.empty()) out += ",\"unsaved\":" + json(notice).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  if (workTakenBack_) out += ",\"dropped\":" + std::to_string(workTakenBack_());
  out += "}";
  return out;
}

Session::Outcome Session::apply(const json& event) {
  if (!event.is_object() || !event.contains("v") || !event["v"].is_number_unsigned() || !event.contains("id") ||
      !event["id"].is_number_unsigned() || !event.contains("kind") || !event["kind"].is_string()) {
    return {400, "malformed event"};
  }
  const std::string kind = event["kind"].get<std::string>();
  // By reference: a copy of a deeply nested value would recurse once per level.
  static const json kNoValue;
  const auto found = event.find("value");
  const json& value = found != event.end() ? *found : kNoValue;
  // An edit or a selection that names the text it was made on is carried onto the text
  // held now, whatever else changed in the tree since.
  const bool namesItsText = (kind == "edit" || kind == "selection") && value.is_object() && value.contains("was");
  // A field's clear, as an edit that names its text, does not hang on the tree it was made
  // on: it empties the field its id names, whatever that holds now.
  const bool anyVersion = namesItsText || kind == "clear";
  if (!anyVersion && event["v"].get<uint64_t>() != version_) return {409, "stale tree version"};
  auto it = index_.find(event["id"].get<uint64_t>());
  if (it == index_.end()) return viewGone();
  auto view = it->second.lock();
  if (!view) return viewGone();
  return guarded(kind, [&] { return dispatch(view, kind, value); });
}

Session::Outcome Session::guarded(const std::string& kind, const std::function<Outcome()>& effect) {
  Bracket bracket(scope_.get());
  try {
    return effect();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const uikit::ProgrammingError& e) {
    return failed(kind, e.what(), "programming error", bracket.cancel());
  } catch (const std::exception& e) {
    return failed(kind, e.what(), "error", bracket.cancel());
  }
}

Session::Outcome Session::failed(const std::string& kind, const char* what, const char* sort, bool takenBack) {
  console::writeLine(console::Channel::StandardError,
                     std::string("web: the screen failed on \"") + kind + "\": " + sort + ": " + what +
                         (takenBack ? " (its changes were taken back)" : " (its changes could not be taken back)"));
  return {500, std::string("the screen failed: ") + what};
}

Session::Outcome Session::dispatch(const std::shared_ptr<uikit::UIView>& view, const std::string& kind,
                                   const json& value) {
  using namespace uikit;
  auto refused = [](const Driver::Result& r) -> Outcome {
    if (r) return {};
    // A Back (the bar's button or the page's gesture) that a screen's check kept from leaving.
    if (r.refusal == kInputRefusedRefusal) return {422, r.refusal, kInputRefusedCode};
    return {422, r.refusal};
  };
  // Focus, blur and edits reach text views as they reach fields.
  auto field = std::dynamic_pointer_cast<UITextInput>(view);
  auto cell = std::dynamic_pointer_cast<UITableViewCell>(view);
  auto tableOf = [](const std::shared_ptr<UITableViewCell>& c) -> std::shared_ptr<UITableView> {
    if (!c || !c->superview()) return nullptr;
    return std::dynamic_pointer_cast<UITableView>(c->superview()->shared_from_this());
  };

  if (kind == "tap" || kind == "select") return refused(tapView(driver_, view));
  if (kind == "delete" || kind == "insert") {
    auto table = tableOf(cell);
    auto path = table ? table->indexPathForCell(*cell) : std::nullopt;
    if (!path) return {422, "not a row"};
    return refused(kind == "delete" ? driver_.swipeDelete(table, *path) : driver_.commitInsert(table, *path));
  }
  if (kind == "toggle") {
    auto control = std::dynamic_pointer_cast<UISwitch>(view);
    if (!control) return {422, "not a switch"};
    return refused(driver_.toggleSwitch(control));
  }
  if (kind == "scroll") {
    auto table = std::dynamic_pointer_cast<UITableView>(view);
    if (!table || !value.is_number()) return {422, "not a table"};
    return refused(driver_.scroll(table, value.get<double>()));
  }
  if (kind == "back") {
    const auto r = goBack(driver_, value == "history" ? BackGesture::History : BackGesture::Escape);
    if (!r && r.refusal == kHoldsChangesRefusal) {
      Outcome kept{422, r.refusal, kHoldsChangesCode};
      kept.say = keepsChangesNotice(driver_);
      return kept;
    }
    if (!r && r.refusal == kNoWayBackRefusal) return {422, r.refusal, kNoWayBackCode};
    return refused(r);
  }
  if (kind == "reveal") {
    auto table = std::dynamic_pointer_cast<UITableView>(view);
    if (!table) return {422, "not a table"};
    return refused(revealRow(driver_, table, value));
  }
  if (kind == "measure") {
    auto table = std::dynamic_pointer_cast<UITableView>(view);
    if (!table) return {422, "not a table"};
    if (!takeMeasuredRowHeights(*table, value)) return {400, "malformed measure"};
    if (auto shown = table->renderedViewportHeight(); shown && value.contains("viewport")) {
      pageExtraHeight_ = *shown - table->frameViewportHeight();
    }
    driver_.layout();
    return {};
  }
  if (kind == "date") return pickDate(view, value);
  if (!field) return {422, "not a text field"};
  if (kind == "focus") return refused(driver_.focus(field));
  if (kind == "blur") {
    if (driver_.firstResponder() != field) return {};
    return refused(driver_.endEditing());
  }
  if (kind == "return" || kind == "clear") {
    auto oneLine = std::dynamic_pointer_cast<UITextField>(field);
    if (!oneLine) return {422, "not a text field"};
    return kind == "return" ? refused(driver_.returnKey(oneLine)) : clearShown(oneLine);
  }
  if (kind == "edit") {
    if (!value.is_object() || !value.contains("text") || !value["text"].is_string()) return {400, "malformed edit"};
    const auto text = value["text"].get<std::string>();
    if (utf16Length(text) > UITextInput::kMaxLength) return {422, "edit too long"};
    TextRange range;
    if (auto bad = rangeOnHeldText(*field, value, !text.empty(), range); bad.status != 200) return bad;
    return refused(driver_.replace(field, range, text));
  }
  if (kind == "selection") {
    TextRange range;
    if (auto bad = rangeOnHeldText(*field, value, false, range); bad.status != 200) return bad;
    return refused(driver_.select(field, range));
  }
  return {400, "unknown event kind"};
}

Session::Outcome Session::clearShown(const std::shared_ptr<uikit::UITextField>& field) {
  // The page drew the button from the last tree it holds: the person may have gone to
  // another field since (the program has heard so, the page not yet drawn it), or emptied
  // this one by keys. The button they pressed is still this field's: it is edited again and
  // emptied, and one already empty is as asked, so the keys typed next have their field.
  if (!field->isFirstResponder()) {
    if (auto r = driver_.focus(field); !r) return {422, r.refusal};
  }
  if (field->isFirstResponder() && field->text().empty()) return {};
  auto r = driver_.clear(field);
  if (!r) return {422, r.refusal};
  return {};
}

Session::Outcome Session::rangeOnHeldText(const uikit::UITextInput& field, const json& value, bool inserts,
                                          uikit::TextRange& range) {
  if (!value.is_object() || !value.contains("loc") || !value["loc"].is_number_unsigned() || !value.contains("len") ||
      !value["len"].is_number_unsigned() || (value.contains("was") && !value["was"].is_string())) {
    return {400, "malformed range"};
  }
  range = uikit::TextRange{value["loc"].get<size_t>(), value["len"].get<size_t>()};
  if (!value.contains("was")) return {};
  const auto shown = value["was"].get<std::string>();
  if (uikit::utf16Length(shown) > uikit::UITextInput::kMaxLength) return {422, "shown text too long"};
  if (range.location > SIZE_MAX - range.length || range.location + range.length > uikit::utf16Length(shown)) {
    return {422, "range outside the text"};
  }
  auto carried = carryOnto(shown, field.text(), range, inserts);
  if (!carried) return {409, "the text changed where the range lies"};
  range = *carried;
  return {};
}

Session::Outcome Session::pickDate(const std::shared_ptr<uikit::UIView>& view, const json& value) {
  auto picker = std::dynamic_pointer_cast<uikit::UIDatePicker>(view);
  if (!picker) return {422, "not a date picker"};
  if (!value.is_string()) return {400, "malformed date"};
  auto r = driver_.pickDay(picker, value.get<std::string>());
  if (!r) return {422, r.refusal};
  return {};
}

}  // namespace web
