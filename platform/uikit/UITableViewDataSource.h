#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NamedText.h"
#include "platform/uikit/IndexPath.h"
#include "platform/uikit/UITableViewCell.h"

namespace uikit {

class UITableView;

// What a table asks for its rows. Held weakly by the table. Defaults are the platform's,
// except canEditRowAtIndexPath: a row takes a delete or insert action only when the data
// source answers true (there is no way to tell whether commitEditingStyle was overridden).
class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual size_t numberOfSectionsInTableView(UITableView& tableView) {
    (void)tableView;
    return 1;
  }
  virtual size_t numberOfRowsInSection(UITableView& tableView, size_t section) = 0;
  // The cell for a row; a table given nullptr throws InternalInconsistency.
  virtual std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                                 const IndexPath& indexPath) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(UITableView& tableView, size_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  // The header's title as the interface's words and names (see foundation::NamedText), for
  // a title that names someone ("Who paid (Ann could pay next)"); the table shows this one.
  // By default titleForHeaderInSection's title, as words alone.
  virtual std::optional<foundation::NamedText> namedTitleForHeaderInSection(UITableView& tableView, size_t section) {
    auto title = titleForHeaderInSection(tableView, section);
    if (!title) return std::nullopt;
    return foundation::NamedText::words(std::move(*title));
  }
  virtual std::optional<std::string> titleForFooterInSection(UITableView& tableView, size_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual bool canEditRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return false;
  }
  // Who the row stands for, the same wherever the table draws it (the ID of the object it
  // shows): a page keeps its focus on the row of the same object when the table is drawn
  // anew with cells handed to other rows. Unique among the table's rows; nothing for a row
  // that stands for no one.
  virtual std::optional<std::string> identityForRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return std::nullopt;
  }
  virtual bool canMoveRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return false;
  }
  // The user confirmed a delete (swipe or editing control) or an insert on a row.
  virtual void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle editingStyle,
                                  const IndexPath& indexPath) {
    (void)tableView, (void)editingStyle, (void)indexPath;
  }
  // nullptr-free list of index titles; empty for no section index.
  virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView) {
    (void)tableView;
    return {};
  }
  virtual size_t sectionForSectionIndexTitle(UITableView& tableView, const std::string& title, size_t index) {
    (void)tableView, (void)title;
    return index;
  }
};

// What a table tells about the user's work and asks about the look of its rows. Held
// weakly by the table.
class UITableViewDelegate {
 public:
  virtual ~UITableViewDelegate() = default;
  // A row's height in points; nothing for the table's rowHeight.
  virtual std::optional<double> heightForRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return std::nullopt;
  }
  virtual std::optional<double> heightForHeaderInSection(UITableView& tableView, size_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual std::optional<double> heightForFooterInSection(UITableView& tableView, size_t section) {
    (void)tableView, (void)section;
    return std::nullopt;
  }
  virtual std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, size_t section) {
    (void)tableView, (void)section;
    return nullptr;
  }
  virtual std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, size_t section) {
    (void)tableView, (void)section;
    return nullptr;
  }
  virtual void willDisplayCell(UITableView& tableView, UITableViewCell& cell, const IndexPath& indexPath) {
    (void)tableView, (void)cell, (void)indexPath;
  }
  // The row the user's selection goes to; nothing to refuse it.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) {
    (void)tableView;
    return indexPath;
  }
  virtual void didSelectRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
  virtual void didDeselectRowAtIndexPath(UITableView& tableView, const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
  }
  virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView& tableView,
                                                                    const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return UITableViewCellEditingStyle::Delete;
  }
  // The delete button's title; nothing for the platform's "Delete".
  virtual std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView& tableView,
                                                                                       const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return std::nullopt;
  }
  // What a row that can be deleted is, in a word ("payer"), which names the delete control
  // of a table being edited with the row's own name ("Delete payer Ann"); nothing for none
  // ("Delete Ann"). For a row that inserts, what it adds ("participants"), which names its
  // insert control ("Insert participants").
  virtual std::optional<std::string> deletionNounForRowAtIndexPath(UITableView& tableView,
                                                                   const IndexPath& indexPath) {
    (void)tableView, (void)indexPath;
    return std::nullopt;
  }
};

}  // namespace uikit
