#include "platform/web/PageActions.h"

#include <algorithm>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/foundation/StringTable.h"
#include "platform/material/FABMenu.h"
#include "platform/uikit/UIKit.h"

namespace web {
namespace {

using namespace uikit;

enum class Role { None, Cancel, Done };

Role roleOfItem(const UIBarButtonItem& item) {
  if (item.systemItem == UIBarButtonSystemItem::Cancel) return Role::Cancel;
  if (item.systemItem == UIBarButtonSystemItem::Done) return Role::Done;
  if (item.title == UIBarButtonItem::systemTitle(UIBarButtonSystemItem::Cancel)) return Role::Cancel;
  if (item.title == UIBarButtonItem::systemTitle(UIBarButtonSystemItem::Done)) return Role::Done;
  return Role::None;
}

Role roleOfView(const UIView& view) {
  auto* button = dynamic_cast<const UIButton*>(&view);
  if (!button) return Role::None;
  // A kit button titled as the system's Cancel is one (a new payer's screen has two titled
  // kit buttons in its bar); one titled Done is not taken for Done: the trip's members
  // close only by their own Done, which Back does not press for the person.
  if (button->currentTitle() == UIBarButtonItem::systemTitle(UIBarButtonSystemItem::Cancel)) return Role::Cancel;
  auto image = button->currentImage();
  if (!image) return Role::None;
  if (image->name() == "cm.close") return Role::Cancel;
  if (image->name() == "cm.check") return Role::Done;
  return Role::None;
}

// A shown view of a bar, with what it does and the words it shows ("" for an icon alone).
struct BarButton {
  std::shared_ptr<UIView> view;
  Role role = Role::None;
  std::string title;
  bool right = false;
};

// The shown views of the bar's sides, left side first.
std::vector<BarButton> barButtons(UINavigationBar& bar) {
  bar.layoutIfNeeded();
  std::vector<BarButton> found;
  auto item = bar.topItem();
  for (const auto* views : {&bar.shownLeftViews(), &bar.shownRightViews()}) {
    for (const auto& v : *views) {
      if (!v) continue;
      BarButton b{v, roleOfView(*v), {}, views == &bar.shownRightViews()};
      if (auto* button = dynamic_cast<const UIButton*>(v.get())) b.title = button->currentTitle();
      if (item) {
        for (const auto* items : {&item->leftBarButtonItems, &item->rightBarButtonItems}) {
          for (const auto& i : *items) {
            if (!i || i->buttonView() != v) continue;
            b.role = roleOfItem(*i);
            if (!i->title.empty()) b.title = i->title;
          }
        }
      }
      found.push_back(std::move(b));
    }
  }
  return found;
}

// The shown view of the bar to tap for `wanted`, or nullptr.
std::shared_ptr<UIView> barButton(UINavigationBar& bar, Role wanted) {
  for (const auto& b : barButtons(bar)) {
    if (b.role == wanted) return b.view;
  }
  return nullptr;
}

// The navigation bar of the innermost visible navigation controller: the last one drawn.
std::shared_ptr<UINavigationBar> innermostBar(Driver& driver) {
  std::shared_ptr<UINavigationBar> bar;
  for (auto& v : visibleViews(*driver.window())) {
    if (auto b = std::dynamic_pointer_cast<UINavigationBar>(v)) bar = b;
  }
  return bar;
}

// The root controller and the controllers presented over it, in order.
std::vector<std::shared_ptr<UIViewController>> presentationChain(UIWindow& window) {
  std::vector<std::shared_ptr<UIViewController>> chain;
  for (auto c = window.rootViewController(); c; c = c->presentedViewController()) {
    if (!chain.empty() && chain.back() == c) break;
    chain.push_back(c);
  }
  return chain;
}

int pushedDepth(UIViewController& controller) {
  int depth = 0;
  if (auto* nav = dynamic_cast<UINavigationController*>(&controller)) {
    depth += static_cast<int>(nav->viewControllers().size()) - 1;
  }
  for (const auto& child : controller.childViewControllers()) depth += pushedDepth(*child);
  return depth;
}

// Presses the bar's back button by `press`. A screen that checks its input before it is
// left (a ValidationDelegate) stays when the check fails: the press was taken, and nothing
// moved, which is refused with kInputRefusedRefusal.
template <class Press>
Driver::Result pressBack(Driver& driver, Press press) {
  const int before = backDepth(*driver.window());
  auto r = press();
  if (r && backDepth(*driver.window()) == before) return Driver::Result::refused(kInputRefusedRefusal);
  return r;
}

}  // namespace

Driver::Result tapView(Driver& driver, const std::shared_ptr<UIView>& view) {
  const auto bar = innermostBar(driver);
  if (bar && view && bar->visibleBackButton() == view) return pressBack(driver, [&] { return driver.tap(view); });
  return driver.tap(view);
}

Driver::Result goBack(Driver& driver, BackGesture gesture) {
  if (auto alert = driver.alert()) {
    const auto& actions = alert->actions();
    for (const auto& action : actions) {
      if (action->style() == UIAlertActionStyle::Cancel) return driver.tap(alert->buttonForAction(*action));
    }
    if (actions.size() == 1) return driver.tap(alert->buttonForAction(*actions.front()));
    return Driver::Result::refused("the alert has no cancel action and more than one other");
  }
  driver.layout();
  // An open menu stands over the screen: going back closes it first, as a tap on its button does.
  if (auto menu = driver.find<material::FABMenu>([](material::FABMenu& m) { return m.isOpened(); })) {
    if (menu->fabButton()) return driver.tap(menu->fabButton());
  }
  const auto bar = innermostBar(driver);
  if (bar && bar->visibleBackButton()) return pressBack(driver, [&] { return driver.back(); });
  const auto chain = presentationChain(*driver.window());
  if (chain.size() < 2 || !bar) return Driver::Result::refused("nothing to go back to");
  if (chain.back()->isModalInPresentationAnywhere()) return Driver::Result::refused(kHoldsChangesRefusal);
  if (auto cancel = barButton(*bar, Role::Cancel)) return driver.tap(cancel);
  if (gesture == BackGesture::History) {
    if (auto done = barButton(*bar, Role::Done)) return driver.tap(done);
  }
  return Driver::Result::refused(kNoWayBackRefusal);
}

std::string keepsChangesNotice(Driver& driver) {
  driver.layout();
  std::string discards, keeps;
  if (const auto bar = innermostBar(driver)) {
    for (const auto& b : barButtons(*bar)) {
      if (b.title.empty()) continue;
      if (b.role == Role::Cancel && discards.empty()) discards = b.title;
      // What keeps them: Done by name, else the first titled button on the right.
      if (b.role == Role::Done || (b.right && b.role == Role::None && keeps.empty())) keeps = b.title;
    }
  }
  if (discards.empty()) discards = foundation::localizedString("COMMON_CANCEL");
  if (keeps.empty()) keeps = foundation::localizedString("COMMON_SAVE");
  return foundation::localizedStringWithFormat("PAGE_BACK_KEEPS_CHANGES", {discards, keeps});
}

int backDepth(UIWindow& window) {
  auto chain = presentationChain(window);
  int depth = chain.empty() ? 0 : static_cast<int>(chain.size()) - 1;
  for (const auto& level : chain) depth += pushedDepth(*level);
  return depth;
}

namespace {

// A section or row number as the page sends one.
bool isPlace(const nlohmann::json& p) { return p.is_number_integer() && p.get<int64_t>() >= 0; }

// The first row of the first section from `section` on that has rows, or nothing.
std::optional<IndexPath> firstRowFrom(const UITableView& table, size_t section) {
  for (size_t s = section; s < table.numberOfSections(); ++s) {
    if (table.numberOfRowsInSection(s) > 0) return IndexPath(s, 0);
  }
  return std::nullopt;
}

// The last row of the last section before `section` that has rows, or nothing.
std::optional<IndexPath> lastRowBefore(const UITableView& table, size_t section) {
  for (size_t s = section; s-- > 0;) {
    if (const size_t rows = table.numberOfRowsInSection(s)) return IndexPath(s, rows - 1);
  }
  return std::nullopt;
}

// The row whose identity (UITableViewDataSource::identityForRowAtIndexPath) is `key`, or
// nothing.
std::optional<IndexPath> rowOfIdentity(UITableView& table, const std::string& key) {
  auto source = table.dataSource.lock();
  if (!source) return std::nullopt;
  for (size_t s = 0; s < table.numberOfSections(); ++s) {
    for (size_t r = 0; r < table.numberOfRowsInSection(s); ++r) {
      if (source->identityForRowAtIndexPath(table, IndexPath(s, r)) == key) return IndexPath(s, r);
    }
  }
  return std::nullopt;
}

// The row next to `path` by `by` (+1 after, -1 before, 0 itself) in the table's order
// (sections without rows skipped), or nothing where there is none that way.
std::optional<IndexPath> rowBeside(const UITableView& table, const IndexPath& path, int by) {
  if (by > 0) {
    return path.row + 1 < table.numberOfRowsInSection(path.section) ? IndexPath(path.section, path.row + 1)
                                                                     : firstRowFrom(table, path.section + 1);
  }
  if (by < 0) return path.row > 0 ? IndexPath(path.section, path.row - 1) : lastRowBefore(table, path.section);
  return path;
}

// The rows `value` names in `table` (see revealRow): the row to reveal and the row to keep
// in view beside it (itself, but for a row named from an object's row: that row), or nothing.
std::optional<std::pair<IndexPath, IndexPath>> namedRows(UITableView& table, const nlohmann::json& value) {
  auto alone = [](std::optional<IndexPath> path) -> std::optional<std::pair<IndexPath, IndexPath>> {
    if (!path) return std::nullopt;
    return std::pair(*path, *path);
  };
  const size_t sections = table.numberOfSections();
  if (value == "first") return alone(firstRowFrom(table, 0));
  if (value == "last") return alone(lastRowBefore(table, sections));
  if (value.is_object()) {
    const auto key = value.find("key");
    const auto by = value.find("by");
    if (key == value.end() || !key->is_string() || by == value.end() || !by->is_number_integer()) return std::nullopt;
    const auto path = rowOfIdentity(table, key->get<std::string>());
    if (!path) return std::nullopt;
    const int step = static_cast<int>(std::clamp<int64_t>(by->get<int64_t>(), -1, 1));
    return std::pair(rowBeside(table, *path, step).value_or(*path), *path);
  }
  if (!value.is_array() || value.size() != 2 || !isPlace(value[0]) || !isPlace(value[1])) return std::nullopt;
  const IndexPath path(value[0].get<size_t>(), value[1].get<size_t>());
  if (path.section >= sections || path.row >= table.numberOfRowsInSection(path.section)) return std::nullopt;
  return alone(path);
}

}  // namespace

Driver::Result revealRow(Driver& driver, const std::shared_ptr<UITableView>& table, const nlohmann::json& value) {
  const auto named = table ? namedRows(*table, value) : std::nullopt;
  if (!named) return Driver::Result::refused("no such row");
  const auto [path, beside] = *named;
  const auto geometry = table->geometry();
  auto top = [&](const IndexPath& p) { return geometry.rowY[p.section][p.row]; };
  auto bottom = [&](const IndexPath& p) { return top(p) + geometry.rowHeight[p.section][p.row]; };
  // Both rows when they fit in the view together (the page finds the one revealed beside
  // the other), else the one revealed.
  const double view = table->viewportHeight();
  const double both = std::max(bottom(path), bottom(beside)) - std::min(top(path), top(beside));
  const double y = both <= view ? std::min(top(path), top(beside)) : top(path);
  const double h = both <= view ? both : bottom(path) - top(path);
  const double offset = table->contentOffsetY();
  if (y < offset) return driver.scroll(table, y);
  if (y + h > offset + view) return driver.scroll(table, std::min(y, y + h - view));
  return driver.scroll(table, offset);
}

RowsBeyondView rowsBeyondView(const UITableView& table, const std::vector<IndexPath>& inView) {
  RowsBeyondView beyond;
  if (inView.empty()) return beyond;
  const auto [first, last] = std::minmax_element(inView.begin(), inView.end());
  beyond.before = rowBeside(table, *first, -1);
  beyond.after = rowBeside(table, *last, +1);
  return beyond;
}

bool takeMeasuredRowHeights(UITableView& table, const nlohmann::json& value) {
  auto height = [](const nlohmann::json& h) { return h.is_number() && h.get<double>() > 0 && h.get<double>() < 1e6; };
  if (!value.is_object()) return false;
  const auto rows = value.find("rows");
  const auto viewport = value.find("viewport");
  if (viewport != value.end() && !height(*viewport)) return false;
  if (rows != value.end()) {
    if (!rows->is_array() || rows->size() > 1000) return false;
    for (const auto& entry : *rows) {
      if (!entry.is_array() || entry.size() != 3 || !isPlace(entry[0]) || !isPlace(entry[1]) || !height(entry[2])) {
        return false;
      }
    }
    for (const auto& entry : *rows) {
      table.setMeasuredRowHeight(IndexPath(entry[0].get<size_t>(), entry[1].get<size_t>()), entry[2].get<double>());
    }
  }
  if (viewport != value.end()) table.setRenderedViewportHeight(viewport->get<double>());
  return true;
}

}  // namespace web
