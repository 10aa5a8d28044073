#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/coredata/FetchRequest.h"
#include "platform/coredata/IndexPath.h"
#include "platform/coredata/ManagedObjectContext.h"

namespace coredata {

class FetchedResultsController;

// Kinds of change a controller reports (the platform's numbering).
enum class FetchedResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

// One section of a controller's results.
struct FetchedResultsSectionInfo {
  std::string name;                                       // the section key's text; "" for none
  std::optional<std::string> indexTitle;                  // see sectionIndexTitleForSectionName
  std::vector<std::shared_ptr<ManagedObject>> objects;    // in result order
  size_t numberOfObjects() const { return objects.size(); }
};

// Receives a controller's change reports. Held weakly by the controller. Every batch is
// bracketed by controllerWillChangeContent and controllerDidChangeContent; in between
// come the section changes (Delete with the old section index, Insert with the new one),
// then the object changes:
//  - Delete: `indexPath` is the old place, `newIndexPath` none;
//  - Insert: `indexPath` none, `newIndexPath` the new place;
//  - Move: a changed object in the results before and after whose index path changed;
//    both places given;
//  - Update: a changed object in the results before and after that kept its place: the
//    same index path, in a section of the same name, behind the same unchanged objects;
//    both places given, equal. (An object a fetch took in before its insert was reported
//    counts as changed: it may have changed since.)
// A changed object whose place changed although its index path reads the same (rows before
// it left while it moved past others, or another section took its section's index) is
// reported as a Delete at the old place followed by an Insert at the new one, since a move
// between equal index paths tells a table nothing.
// Old places refer to the results before the batch, new places to those after it, as a
// table's batch update expects: deleting the old places, inserting the new ones and
// reloading the updated rows turns the table's rows into the new results. Objects in a
// deleted or inserted section are reported too. When the callbacks run, the controller
// already holds the new results.
class FetchedResultsControllerDelegate {
 public:
  virtual ~FetchedResultsControllerDelegate() = default;
  virtual void controllerWillChangeContent(FetchedResultsController& controller) { (void)controller; }
  virtual void didChangeSection(FetchedResultsController& controller, const FetchedResultsSectionInfo& section,
                                size_t sectionIndex, FetchedResultsChangeType type) {
    (void)controller, (void)section, (void)sectionIndex, (void)type;
  }
  virtual void didChangeObject(FetchedResultsController& controller, const std::shared_ptr<ManagedObject>& object,
                               std::optional<IndexPath> indexPath, FetchedResultsChangeType type,
                               std::optional<IndexPath> newIndexPath) {
    (void)controller, (void)object, (void)indexPath, (void)type, (void)newIndexPath;
  }
  virtual void controllerDidChangeContent(FetchedResultsController& controller) { (void)controller; }
};

// The results of one fetch request, in sections, kept up to date as the context changes
// (the platform's NSFetchedResultsController). Handled through std::shared_ptr (create()).
//
// Sections: without a section key path there is exactly one section, named "", also
// when it is empty. With one, each distinct text of the key path's value (Value::
// description(), "" for none) is a section, in the order of its first object; objects keep
// the request's order within their section. The sort descriptors should put objects of one
// section together.
//
// After performFetch() the controller follows every change report of its context
// (ManagedObjectContext::processPendingChanges, save): objects of the request's entity
// that are inserted, updated or deleted are added, re-placed or removed, and the changes
// are reported to the delegate in one batch per report. Offset and limit of the request
// apply to performFetch only. A change that matters only through a related object
// (renaming the group of a member sorted by "group.name") is seen only when the object
// itself is reported as updated; likewise an object keeps its section name until it is
// reported as updated (a key path that reads the process's time zone or locale is read
// anew for every object by performFetch only), so a change report costs reading the keys
// of the changed objects, not of all of them.
class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
 public:
  // The cache name is accepted and ignored (there is nothing worth caching in memory).
  static std::shared_ptr<FetchedResultsController> create(FetchRequest request,
                                                          std::shared_ptr<ManagedObjectContext> context,
                                                          std::optional<std::string> sectionNameKeyPath = std::nullopt,
                                                          std::optional<std::string> cacheName = std::nullopt);
  virtual ~FetchedResultsController() = default;
  FetchedResultsController(const FetchedResultsController&) = delete;
  FetchedResultsController& operator=(const FetchedResultsController&) = delete;

  const FetchRequest& fetchRequest() const { return request_; }
  const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
  const std::optional<std::string>& sectionNameKeyPath() const { return sectionNameKeyPath_; }
  const std::optional<std::string>& cacheName() const { return cacheName_; }

  std::weak_ptr<FetchedResultsControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // Runs the request and starts following changes. On failure (see
  // ManagedObjectContext::executeFetchRequest) false with `*error` filled; the results are
  // then empty (one empty section without a section key path).
  [[nodiscard]] bool performFetch(foundation::Error* error = nullptr);

  // The results; empty before the first performFetch.
  const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
  // The sections; nothing before the first performFetch.
  const std::optional<std::vector<FetchedResultsSectionInfo>>& sections() const { return sections_; }
  // The object at a place; nullptr when there is none.
  std::shared_ptr<ManagedObject> objectAtIndexPath(const IndexPath& indexPath) const;
  // The place of an object; nothing when it is not in the results.
  std::optional<IndexPath> indexPathForObject(const ManagedObject* object) const;

  // The index title of a section name: its first character, upper-cased; nothing for "".
  virtual std::optional<std::string> sectionIndexTitleForSectionName(std::string_view name) const;
  // The distinct index titles of the sections, in section order.
  std::vector<std::string> sectionIndexTitles() const;
  // The first section with that index title; `atIndex` when none has it (clamped to the
  // sections; 0 without sections).
  size_t sectionForSectionIndexTitle(std::string_view title, size_t atIndex) const;

 protected:
  FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                           std::optional<std::string> sectionNameKeyPath, std::optional<std::string> cacheName);

 private:
  bool isFollowed(const ManagedObject& object) const;
  bool before(const ManagedObject& a, const ManagedObject& b, const foundation::Locale& locale) const;
  std::string sectionName(const ManagedObject& object) const;
  // The sections of `objects`; the section names in `known` are taken as they are, the
  // others read from the key path.
  std::vector<FetchedResultsSectionInfo> makeSections(
      const std::vector<std::shared_ptr<ManagedObject>>& objects,
      const std::unordered_map<const ManagedObject*, const std::string*>& known = {}) const;
  void contextDidChange(const ObjectsDidChange& change);

  FetchRequest request_;
  std::shared_ptr<ManagedObjectContext> context_;
  std::optional<std::string> sectionNameKeyPath_;
  std::optional<KeyPath> sectionKeyPath_;
  std::optional<std::string> cacheName_;
  std::weak_ptr<FetchedResultsControllerDelegate> delegate_;
  std::vector<std::shared_ptr<ManagedObject>> objects_;
  std::optional<std::vector<FetchedResultsSectionInfo>> sections_;
  std::shared_ptr<ManagedObjectContext::ChangeObserver> observer_;
};

}  // namespace coredata
