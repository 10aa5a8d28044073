#include "platform/web/TreeSerializer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/NamedText.h"
#include "platform/foundation/StringTable.h"
#include "platform/material/ErrorTextField.h"
#include "platform/uikit/UIKit.h"
#include "platform/web/PageActions.h"
#include "platform/web/ServedDocuments.h"
#include "platform/web/ServedImages.h"

namespace web {
namespace {

using nlohmann::json;
using namespace uikit;

std::string keyboardName(UIKeyboardType type) {
  switch (type) {
    case UIKeyboardType::DecimalPad: return "decimal";
    case UIKeyboardType::NumberPad: return "numeric";
    case UIKeyboardType::PhonePad: return "tel";
    case UIKeyboardType::EmailAddress: return "email";
    default: return "text";
  }
}

std::string alignName(NSTextAlignment a) {
  switch (a) {
    case NSTextAlignment::Center: return "center";
    case NSTextAlignment::Right: return "right";
    case NSTextAlignment::Justified: return "justify";
    default: return "left";
  }
}

std::string accessoryName(UITableViewCellAccessoryType a) {
  switch (a) {
    case UITableViewCellAccessoryType::Checkmark: return "check";
    case UITableViewCellAccessoryType::DisclosureIndicator: return "disclosure";
    case UITableViewCellAccessoryType::DetailDisclosureButton:
    case UITableViewCellAccessoryType::DetailButton: return "detail";
    default: return "";
  }
}

// The texts the page itself shows, from the string table.
json pageTexts() {
  json o = json::object();
  for (const auto& [name, key] : {std::pair{"serverError", "PAGE_ERROR_SERVER"},
                                  std::pair{"connectionLost", "PAGE_ERROR_CONNECTION_LOST"},
                                  std::pair{"reconnected", "PAGE_RECONNECTED"},
                                  std::pair{"tapLost", "PAGE_TAP_LOST"},
                                  std::pair{"changedElsewhere", "PAGE_TEXT_CHANGED_ELSEWHERE"},
                                  std::pair{"cancelledElsewhere", "PAGE_CANCELLED_ELSEWHERE"},
                                  std::pair{"typingLost", "PAGE_CLOSED_ELSEWHERE"},
                                  std::pair{"noWayBack", "PAGE_BACK_NO_WAY_BACK"},
                                  std::pair{"inputRefused", "PAGE_BACK_INPUT_REFUSED"}}) {
    o[name] = foundation::localizedString(key);
  }
  // A refused Back names the editor's own buttons (see keepsChangesNotice); until it does,
  // the trip's and the expense's.
  o["keepsChanges"] =
      foundation::localizedStringWithFormat("PAGE_BACK_KEEPS_CHANGES", {foundation::localizedString("COMMON_CANCEL"),
                                                                        foundation::localizedString("COMMON_SAVE")});
  return o;
}

// A text naming someone as the page draws it: the text cut at its names (words, name,
// words, ...), each name drawn isolated in its own direction and the whole in the page's.
// Nothing for a text without names, or one that is a name alone: the page draws that in
// the direction of its own letters.
json nameParts(const foundation::NamedText& text) {
  if (text.names().empty() || text.isNameAlone()) return nullptr;
  json parts = json::array();
  for (std::string_view part : text.parts()) parts.push_back(std::string(part));
  return parts;
}

json number(double v) {
  // Whole points stay integers: shorter JSON.
  if (std::floor(v) == v && std::fabs(v) < 1e9) return static_cast<int64_t>(v);
  return std::round(v * 100) / 100;
}

class Writer {
 public:
  Writer(UIWindow& window, ViewIndex& index, ServedDocuments* served, ServedImages* images)
      : window_(window), index_(index), served_(served), images_(images) {}

  json node(const std::shared_ptr<UIView>& view) {
    if (!view || !isDrawn(*view)) return nullptr;
    index_[view->viewId()] = view;
    json n;
    n["id"] = view->viewId();
    n["c"] = view->className();
    const Rect& f = view->frame;
    n["f"] = json::array({number(f.origin.x), number(f.origin.y), number(f.size.width), number(f.size.height)});
    if (view->backgroundColor) n["bg"] = cssColor(*view->backgroundColor);
    if (view->alpha < 1) n["a"] = number(view->alpha);
    if (view->layer.cornerRadius > 0) n["r"] = number(view->layer.cornerRadius);
    if (view->constraints.any()) n["lc"] = constraints(view->constraints);
    if (!view->userInteractionEnabled) n["dis"] = true;
    if (view->tag != 0) n["tag"] = view->tag;
    return (this->*writerFor(*view).write)(*view, n);
  }

 private:
  // --- Which function writes a view --------------------------------------------------------
  //
  // A class's function adds what its views show to the node begun with what every view
  // has, and returns the node. A view is written by the function of its own class, else of
  // its nearest registered base class.
  using WriteFunction = json (Writer::*)(UIView&, json&);
  struct ClassWriter {
    bool (*is)(const UIView&);
    WriteFunction write;
  };

  template <class T>
  static bool isA(const UIView& view) {
    // Every view is a UIView; the cast's null test would only draw a warning there.
    if constexpr (std::is_same_v<T, UIView>) {
      return true;
    } else {
      return dynamic_cast<const T*>(&view) != nullptr;
    }
  }
  template <class T, json (Writer::*Write)(T&, json&)>
  json as(UIView& view, json& n) {
    return (this->*Write)(static_cast<T&>(view), n);
  }
  template <class T, json (Writer::*Write)(T&, json&)>
  static ClassWriter writerOf() {
    return {&isA<T>, &Writer::as<T, Write>};
  }

  // Derived classes before their bases, UIView (every view) last: a view goes to the first
  // entry it is an instance of.
  static const std::vector<ClassWriter>& classWriters() {
    static const std::vector<ClassWriter> table = {
        writerOf<UITableView, &Writer::tableNode>(),
        writerOf<UINavigationBar, &Writer::navBarNode>(),
        writerOf<UISearchBar, &Writer::searchBarNode>(),
        // A mixin beside UIView: its views are written as documents while they serve one.
        ClassWriter{&isA<UIServedDocument>, &Writer::servedNode},
        writerOf<UILabel, &Writer::labelNode>(),
        writerOf<material::ErrorTextField, &Writer::errorFieldNode>(),
        writerOf<UITextField, &Writer::fieldNode>(),
        writerOf<UIFileInput, &Writer::fileInputNode>(),
        writerOf<UISwitch, &Writer::switchNode>(),
        writerOf<UIDatePicker, &Writer::datePickerNode>(),
        writerOf<UITextView, &Writer::textViewNode>(),
        writerOf<UIButton, &Writer::buttonNode>(),
        writerOf<ImageScrollView, &Writer::imageScrollNode>(),
        writerOf<UIImageView, &Writer::imageNode>(),
        writerOf<UIToolbar, &Writer::toolbarNode>(),
        writerOf<UIView, &Writer::viewNode>(),
    };
    return table;
  }

  // The first entry from `from` on that `view` is an instance of.
  static const ClassWriter& firstWriterFrom(std::vector<ClassWriter>::const_iterator from, const UIView& view) {
    const auto& table = classWriters();
    auto it = std::find_if(from, table.end(), [&](const ClassWriter& entry) { return entry.is(view); });
    return it != table.end() ? *it : table.back();
  }

  // Found once per class of view met in a tree.
  const ClassWriter& writerFor(const UIView& view) {
    const std::type_index type(typeid(view));
    auto it = resolved_.find(type);
    if (it == resolved_.end()) it = resolved_.emplace(type, &firstWriterFrom(classWriters().begin(), view)).first;
    return *it->second;
  }

  // --- One function per class --------------------------------------------------------------

  // A plain view draws its subviews; the root view of an alert is the alert.
  json viewNode(UIView& view, json& n) {
    if (auto* alert = dynamic_cast<UIAlertController*>(view.owningViewController())) return alertNode(*alert, n);
    n["t"] = "view";
    children(view, n);
    return n;
  }

  json labelNode(UILabel& label, json& n) {
    n["t"] = "label";
    n["text"] = label.text;
    if (json parts = nameParts(label.namedText()); !parts.is_null()) n["nm"] = std::move(parts);
    if (label.textColor) n["color"] = cssColor(*label.textColor);
    n["font"] = json::array({number(label.font.pointSize), label.font.bold});
    n["align"] = alignName(label.textAlignment);
    if (label.numberOfLines != 1) n["lines"] = label.numberOfLines;
    if (label.adjustsFontSizeToFitWidth) n["fit"] = number(label.minimumScaleFactor);
    const auto keep = label.contentCompressionResistancePriority(UILayoutConstraintAxis::Horizontal);
    if (keep != UILayoutPriorityDefaultHigh) n["keep"] = number(keep);
    return n;
  }

  json fieldNode(UITextField& field, json& n) {
    n["t"] = "field";
    n["text"] = field.text();
    n["ph"] = field.placeholder;
    if (!field.accessibilityLabel.empty()) n["an"] = field.accessibilityLabel;
    n["kb"] = keyboardName(field.keyboardType);
    if (field.secureTextEntry) n["secure"] = true;
    // As the phone draws it: while its mode shows it now (mostly: while the field is being
    // edited), and the field holds text. A page never offers a clear the program would refuse.
    if (field.isClearButtonShown()) n["clear"] = true;
    if (!field.enabled) n["dis"] = true;
    const auto sel = field.selectedTextRange();
    n["sel"] = json::array({sel.location, sel.length});
    if (field.isLeftViewShown()) n["left"] = node(field.leftView());
    return n;
  }

  // A field that can show an error message beneath it, while it is revealed.
  json errorFieldNode(material::ErrorTextField& field, json& n) {
    fieldNode(field, n);
    if (field.isErrorRevealed) n["error"] = field.error;
    return n;
  }

  json fileInputNode(UIFileInput& input, json& n) {
    n["t"] = "file";
    n["title"] = input.title;
    n["accept"] = input.accept;
    if (input.capture != UIFileInputCapture::None) {
      n["capture"] = input.capture == UIFileInputCapture::User ? "user" : "environment";
    }
    n["max"] = input.maximumBytes();
    if (!input.chosenFileName().empty()) n["name"] = input.chosenFileName();
    if (!input.enabled) n["dis"] = true;
    return n;
  }

  json switchNode(UISwitch& sw, json& n) {
    n["t"] = "switch";
    n["on"] = sw.isOn();
    if (!sw.enabled) n["dis"] = true;
    return n;
  }

  // A date picker: the page's date input, with the day it shows.
  json datePickerNode(UIDatePicker& picker, json& n) {
    n["t"] = "date";
    n["day"] = picker.dayText();
    if (!picker.accessibilityLabel.empty()) n["an"] = picker.accessibilityLabel;
    if (!picker.enabled) n["dis"] = true;
    return n;
  }

  // A text view: the page's text area; its line breaks travel as "\n".
  json textViewNode(UITextView& textView, json& n) {
    n["t"] = "textview";
    n["text"] = textView.text();
    const auto sel = textView.selectedTextRange();
    n["sel"] = json::array({sel.location, sel.length});
    if (!textView.accessibilityLabel.empty()) n["an"] = textView.accessibilityLabel;
    if (!textView.editable) n["ro"] = true;
    if (!textView.enabled) n["dis"] = true;
    return n;
  }

  json buttonNode(UIButton& button, json& n) {
    n["t"] = "button";
    n["title"] = button.currentTitle();
    if (auto image = button.currentImage()) {
      n["img"] = image->name();
      // A button drawn by its image alone still needs a name for screen readers.
      if (button.currentTitle().empty()) {
        if (auto name = foundation::StringTable::shared()->find(accessibilityKey(image->name()))) n["an"] = *name;
      }
    }
    // The add item's title is a symbol: read aloud it says "plus", not what it does.
    if (button.currentTitle() == UIBarButtonItem::systemTitle(UIBarButtonSystemItem::Add)) {
      if (auto name = foundation::StringTable::shared()->find("ACCESSIBILITY_CM_ADD")) n["an"] = *name;
    }
    if (!button.accessibilityLabel.empty()) n["an"] = button.accessibilityLabel;
    if (button.tintColor) n["tint"] = cssColor(*button.tintColor);
    if (auto color = button.titleColorForState(UIControlState::Normal)) n["color"] = cssColor(*color);
    if (!button.enabled) n["dis"] = true;
    if (button.selected) n["on"] = true;
    children(button, n);
    return n;
  }

  // A named image by its name; a photo by its address, which the session serves while the
  // photo is in the tree.
  json imageNode(UIImageView& view, json& n) {
    n["t"] = "image";
    if (view.image && view.image->data()) {
      const auto& data = *view.image->data();
      const std::string address = images_ ? images_->addressOf(view.image) : "";
      if (!address.empty()) n["src"] = address;
      n["px"] = json::array({data.width, data.height});
    } else if (view.image) {
      n["img"] = view.image->name();
    }
    if (!view.accessibilityLabel.empty()) n["alt"] = view.accessibilityLabel;
    return n;
  }

  // An image the user can zoom and pan on the page.
  json imageScrollNode(ImageScrollView& view, json& n) {
    imageNode(view, n);
    n["zoom"] = true;
    return n;
  }

  json toolbarNode(UIToolbar& toolbar, json& n) {
    n["t"] = "toolbar";
    children(toolbar, n);
    // A flexible space only pushes its neighbours apart: drawn as the button it is made
    // of, it would be a control without a name. It goes as a spacer.
    if (n.contains("k")) {
      for (const auto& item : toolbar.items) {
        if (item->systemItem != UIBarButtonSystemItem::FlexibleSpace || item->customView) continue;
        const auto id = item->buttonView()->viewId();
        for (auto& k : n["k"]) {
          if (k.value("id", json()) == id) k = json{{"t", "view"}, {"c", "FlexibleSpace"}};
        }
      }
    }
    return n;
  }

  json searchBarNode(UISearchBar& search, json& n) {
    n["t"] = "searchbar";
    n["field"] = node(search.searchTextField());
    if (search.cancelButton()->superview() == &search) n["cancel"] = node(search.cancelButton());
    return n;
  }

  json navBarNode(UINavigationBar& bar, json& n) {
    n["t"] = "navbar";
    if (bar.barTintColor) n["bg"] = cssColor(*bar.barTintColor);
    if (bar.tintColor) n["tint"] = cssColor(*bar.tintColor);
    if (auto back = bar.visibleBackButton()) n["back"] = node(back);
    n["title"] = list(bar.shownTitleViews());
    n["left"] = list(bar.shownLeftViews());
    n["right"] = list(bar.shownRightViews());
    if (bar.shownSearchBar()) n["search"] = node(bar.shownSearchBar());
    return n;
  }

  json tableNode(UITableView& table, json& n) {
    n["t"] = "table";
    auto geometry = table.geometry();
    n["ch"] = number(geometry.contentHeight);
    n["off"] = number(table.contentOffsetY());
    n["vh"] = number(table.viewportHeight());
    n["sep"] = table.separatorStyle == UITableViewCellSeparatorStyle::SingleLine;
    if (table.isEditing()) n["editing"] = true;
    if (table.backgroundView()) n["bgv"] = node(table.backgroundView());
    if (table.tableHeaderView()) n["hv"] = node(table.tableHeaderView());
    if (table.tableFooterView()) n["fv"] = node(table.tableFooterView());
    // Only the titles in view, as only the rows (a list of a thousand days sends a
    // screenful), and the header of each section a row in view is in: it names the row's
    // field even when scrolled out of view.
    std::map<size_t, json> titles;
    for (const auto& title : table.visibleSectionTitles()) {
      json& o = titles[title.section];
      o[title.footer ? "ft" : "h"] = title.text;
      o[title.footer ? "fy" : "hy"] = number(title.y);
      json parts = nameParts(foundation::NamedText::withNames(title.text, title.names));
      if (!title.footer && !parts.is_null()) o["hnm"] = std::move(parts);
    }
    const auto inView = table.indexPathsForVisibleRows();
    // The rows just past those sent: the page draws them for the keyboard's focus.
    const auto beyond = rowsBeyondView(table, inView);
    if (beyond.before) n["before"] = json::array({beyond.before->section, beyond.before->row});
    if (beyond.after) n["after"] = json::array({beyond.after->section, beyond.after->row});
    for (const auto& path : inView) {
      const auto& s = geometry.sections[path.section];
      if (s.header && !s.header->empty() && !titles[path.section].contains("h")) {
        titles[path.section]["h"] = *s.header, titles[path.section]["hy"] = number(s.headerY);
        json parts = nameParts(foundation::NamedText::withNames(*s.header, s.headerNames));
        if (!parts.is_null()) titles[path.section]["hnm"] = std::move(parts);
      }
    }
    json sections = json::array();
    for (auto& [section, o] : titles) {
      if (o.is_null()) continue;
      o["s"] = section;
      sections.push_back(std::move(o));
    }
    n["sections"] = std::move(sections);
    auto source = table.dataSource.lock();
    auto delegate = table.delegate.lock();
    json rows = json::array();
    for (const auto& cell : table.visibleCells()) {
      auto path = table.indexPathForCell(*cell);
      if (!path) continue;
      json r;
      r["s"] = path->section;
      r["r"] = path->row;
      r["y"] = number(geometry.rowY[path->section][path->row]);
      r["h"] = number(geometry.rowHeight[path->section][path->row]);
      if (source && source->canEditRowAtIndexPath(table, *path)) {
        const auto style = delegate ? delegate->editingStyleForRowAtIndexPath(table, *path)
                                    : UITableViewCellEditingStyle::Delete;
        const bool inserts = style == UITableViewCellEditingStyle::Insert && table.isEditing();
        if (style == UITableViewCellEditingStyle::Delete) {
          r["del"] = delegate ? delegate->titleForDeleteConfirmationButtonForRowAtIndexPath(table, *path).value_or("Delete")
                              : "Delete";
        }
        if (inserts) r["ins"] = true;
        if (style == UITableViewCellEditingStyle::Delete || inserts) {
          if (auto noun = delegate ? delegate->deletionNounForRowAtIndexPath(table, *path) : std::nullopt) {
            r["dn"] = *noun;
          }
        }
      }
      if (auto key = source ? source->identityForRowAtIndexPath(table, *path) : std::nullopt) r["k"] = *key;
      if (cell->selfSizing) r["est"] = true;
      r["cell"] = cellNode(cell);
      rows.push_back(std::move(r));
    }
    n["rows"] = std::move(rows);
    return n;
  }

  json cellNode(const std::shared_ptr<UITableViewCell>& cell) {
    index_[cell->viewId()] = cell;
    json n;
    n["id"] = cell->viewId();
    n["t"] = "cell";
    n["c"] = cell->className();
    if (cell->backgroundColor) n["bg"] = cssColor(*cell->backgroundColor);
    const auto accessory = cell->isEditing() ? cell->editingAccessoryType : cell->accessoryType;
    if (auto a = accessoryName(accessory); !a.empty()) n["acc"] = a;
    if (cell->accessoryView) n["accv"] = node(cell->accessoryView);
    if (cell->isSelected()) n["sel"] = true;
    if (cell->accessibilityLabel) n["an"] = *cell->accessibilityLabel;
    if (cell->backgroundView()) n["bgv"] = node(cell->backgroundView());
    json content = node(cell->contentView());
    if (!content.is_null()) n["k"] = json::array({std::move(content)});
    // Views a cell adds beside its content view (a kit cell's card).
    for (const auto& sub : cell->subviews()) {
      if (sub == cell->contentView() || sub == cell->backgroundView() || sub == cell->selectedBackgroundView()) continue;
      json k = node(sub);
      if (!k.is_null()) n["k"].push_back(std::move(k));
    }
    return n;
  }

  // A document the server hands out at an address of its own (see ServedDocuments); a view
  // that serves none now is written as its class would be.
  json servedNode(UIView& view, json& n) {
    const auto& document = dynamic_cast<const UIServedDocument&>(view);
    if (document.servedKind() == UIServedDocument::Kind::None) {
      const auto& table = classWriters();
      auto served = std::find_if(table.begin(), table.end(),
                                 [](const ClassWriter& entry) { return entry.write == &Writer::servedNode; });
      return (this->*firstWriterFrom(served + 1, view).write)(view, n);
    }
    const bool download = document.servedKind() == UIServedDocument::Kind::Download;
    n["t"] = download ? "download" : "frame";
    n["title"] = document.servedTitle();
    if (download) n["name"] = document.servedFileName();
    const std::string address = served_ ? served_->addressOf(view.shared_from_this(), document) : "";
    if (!address.empty()) n[download ? "href" : "src"] = address;
    return n;
  }

  json alertNode(UIAlertController& alert, json& n) {
    n["t"] = "alert";
    n["style"] = alert.preferredStyle() == UIAlertControllerStyle::Alert ? "alert" : "sheet";
    if (alert.alertTitle()) n["title"] = *alert.alertTitle();
    if (alert.message()) n["message"] = *alert.message();
    if (!alert.accessibilityLabel.empty()) n["an"] = alert.accessibilityLabel;
    if (json parts = nameParts(alert.namedMessage()); !parts.is_null()) n["mnm"] = std::move(parts);
    json fields = json::array();
    for (const auto& f : alert.textFields()) fields.push_back(node(f));
    n["fields"] = std::move(fields);
    json actions = json::array();
    for (const auto& sub : alert.view()->subviews()) {
      auto button = std::dynamic_pointer_cast<UIButton>(sub);
      if (!button) continue;
      json b = node(button);
      for (const auto& action : alert.actions()) {
        if (alert.buttonForAction(*action) == button) {
          b["style"] = action->style() == UIAlertActionStyle::Cancel        ? "cancel"
                       : action->style() == UIAlertActionStyle::Destructive ? "destructive"
                                                                            : "default";
        }
      }
      actions.push_back(std::move(b));
    }
    n["actions"] = std::move(actions);
    return n;
  }

  // --- Shared parts ------------------------------------------------------------------------

  static json constraints(const LayoutConstraints& c) {
    json o = json::object();
    auto put = [&](const char* k, const std::optional<double>& v) {
      if (v) o[k] = number(*v);
    };
    put("top", c.top), put("left", c.left), put("bottom", c.bottom), put("right", c.right);
    put("width", c.width), put("height", c.height), put("cx", c.centerX), put("cy", c.centerY);
    return o;
  }

  void children(UIView& view, json& n) {
    json kids = list(view.subviews());
    if (!kids.empty()) n["k"] = std::move(kids);
  }

  json list(const std::vector<std::shared_ptr<UIView>>& views) {
    json out = json::array();
    for (const auto& v : views) {
      json k = node(v);
      if (!k.is_null()) out.push_back(std::move(k));
    }
    return out;
  }

  UIWindow& window_;
  ViewIndex& index_;
  ServedDocuments* served_;
  ServedImages* images_;
  std::unordered_map<std::type_index, const ClassWriter*> resolved_;
};

}  // namespace

std::string accessibilityKey(const std::string& imageName) {
  std::string key = "ACCESSIBILITY_";
  std::string stem = imageName;
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".svg"}) {
    if (stem.size() > ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0) {
      stem.resize(stem.size() - ext.size());
      break;
    }
  }
  for (char c : stem) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    key += alnum ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) : '_';
  }
  return key;
}

std::string cssColor(const uikit::UIColor& c) {
  auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%.3g)", channel(c.red), channel(c.green), channel(c.blue),
                std::clamp(c.alpha, 0.0, 1.0));
  return buffer;
}

nlohmann::json serializeWindow(uikit::UIWindow& window, ViewIndex& index, ServedDocuments* served,
                               ServedImages* images) {
  window.layoutIfNeeded();
  Writer writer(window, index, served, images);
  json levels = json::array();
  auto shown = uikit::visibleLevels(window);
  // Presented screens hang from their presenters, not from the window's view tree: lay
  // each drawn level out too, or its views would be sent without their frames.
  for (auto& level : shown) {
    if (auto v = level->viewIfLoaded()) v->layoutIfNeeded();
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    json level;
    level["overlay"] = i > 0 && shown[i]->modalPresentationStyle != uikit::UIModalPresentationStyle::FullScreen;
    level["inert"] = i + 1 != shown.size();
    level["root"] = writer.node(shown[i]->view());
    levels.push_back(std::move(level));
  }
  json tree;
  tree["w"] = number(window.frame.width());
  tree["h"] = number(window.frame.height());
  tree["levels"] = std::move(levels);
  auto responder = uikit::UIApplication::shared()->firstResponder();
  tree["depth"] = backDepth(window);
  tree["ui"] = pageTexts();
  tree["fr"] = responder && index.count(responder->viewId()) ? json(responder->viewId()) : json(nullptr);
  return tree;
}

}  // namespace web
