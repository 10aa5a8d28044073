/*
 * Runs a fetch request through a context, splits the results into named sections, and keeps them
 * current as the context reports changes. performFetch stores the results and sections and
 * registers one change observer, which captures only a weak pointer to the controller. Each change
 * report goes to contextDidChange. It takes the followed objects the report names and keeps the
 * unchanged objects in their order. It inserts the changed ones that still match by the sort,
 * rebuilds the sections reusing the names already known, and compares old and new places. The new
 * results are stored before the delegate hears the batch, bracketed by its will/did calls.
 */
#include "platform/coredata/FetchedResultsController.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace coredata {

std::shared_ptr<FetchedResultsController> FetchedResultsController::create(
    FetchRequest request, std::shared_ptr<ManagedObjectContext> context, std::optional<std::string> sectionNameKeyPath,
    std::optional<std::string> cacheName) {
  return std::shared_ptr<FetchedResultsController>(new FetchedResultsController(
      std::move(request), std::move(context), std::move(sectionNameKeyPath), std::move(cacheName)));
}

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                                                   std::optional<std::string> sectionNameKeyPath,
                                                   std::optional<std::string> cacheName)
    : request_(std::move(request)),
      context_(std::move(context)),
      sectionNameKeyPath_(std::move(sectionNameKeyPath)),
      cacheName_(std::move(cacheName)) {
  // The key path is parsed once here; sectionName and makeSections test sectionKeyPath_, never the
  // string.
  if (sectionNameKeyPath_) sectionKeyPath_.emplace(*sectionNameKeyPath_);
}

bool FetchedResultsController::performFetch(foundation::Error* error) {
  foundation::Error fetchError;
  objects_ = context_ ? context_->executeFetchRequest(request_, &fetchError) : decltype(objects_){};
  // Success means a context was present and the fetch left the error domain empty; without a
  // context only the description is filled in.
  bool ok = context_ && fetchError.domain.empty();
  if (!context_) fetchError.localizedDescription = "The controller has no context.";
  if (!ok && error) *error = fetchError;
  // Sections are rebuilt even after a failure, so the results then read as one empty section
  // without a key path, or no sections with one.
  sections_ = makeSections(objects_);
  // The observer is registered once, on the first fetch that has a context; later fetches refresh
  // the results through the same observer. weak_from_this is only non-empty because create() puts
  // the controller in a shared_ptr.
  if (!observer_ && context_) {
    std::weak_ptr<FetchedResultsController> weak = weak_from_this();
    observer_ = std::make_shared<ManagedObjectContext::ChangeObserver>([weak](const ObjectsDidChange& change) {
      if (auto self = weak.lock()) self->contextDidChange(change);
    });
    context_->addObjectsDidChangeObserver(observer_);
  }
  return ok;
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& indexPath) const {
  // An out-of-range section or row yields nullptr instead of touching memory past the vectors.
  if (!sections_ || indexPath.section >= sections_->size()) return nullptr;
  const auto& objects = (*sections_)[indexPath.section].objects;
  return indexPath.row < objects.size() ? objects[indexPath.row] : nullptr;
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject* object) const {
  if (!sections_ || !object) return std::nullopt;
  // A linear scan by pointer identity, so the cost grows with the number of results.
  for (size_t s = 0; s < sections_->size(); ++s) {
    const auto& objects = (*sections_)[s].objects;
    for (size_t r = 0; r < objects.size(); ++r) {
      if (objects[r].get() == object) return IndexPath{s, r};
    }
  }
  return std::nullopt;
}

std::optional<std::string> FetchedResultsController::sectionIndexTitleForSectionName(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  int32_t i = 0, length = static_cast<int32_t>(name.size());
  UChar32 c;
  // U8_NEXT decodes the first code point and advances i past it; on an ill-formed sequence c is
  // negative and the bytes it consumed are returned unchanged.
  U8_NEXT(s, i, length, c);
  if (c < 0) return std::string(name.substr(0, static_cast<size_t>(i)));
  // Upper-casing maps one code point to one, so "apple" gives "A" and "ñu" gives "Ñ".
  c = u_toupper(c);
  char out[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  // The buffer is sized to hold any single code point, so the append cannot run out of room and
  // the error flag is not checked.
  U8_APPEND(out, n, U8_MAX_LENGTH, c, error);
  (void)error;
  return std::string(out, static_cast<size_t>(n));
}

std::vector<std::string> FetchedResultsController::sectionIndexTitles() const {
  std::vector<std::string> titles;
  if (!sections_) return titles;
  for (const auto& section : *sections_) {
    // Duplicate titles are listed once: sections "Apple" and "avocado" both contribute "A".
    if (section.indexTitle && std::find(titles.begin(), titles.end(), *section.indexTitle) == titles.end()) {
      titles.push_back(*section.indexTitle);
    }
  }
  return titles;
}

size_t FetchedResultsController::sectionForSectionIndexTitle(std::string_view title, size_t atIndex) const {
  if (!sections_ || sections_->empty()) return 0;
  for (size_t s = 0; s < sections_->size(); ++s) {
    // A section without an index title never matches, since an empty optional compares unequal to
    // any string.
    if ((*sections_)[s].indexTitle == title) return s;
  }
  // With no match, atIndex is clamped to the last section: with 3 sections and atIndex 7 the
  // result is 2. The empty check above keeps size() - 1 from wrapping.
  return std::min(atIndex, sections_->size() - 1);
}

bool FetchedResultsController::isFollowed(const ManagedObject& object) const {
  // A description set on the request is used first; otherwise the name is looked up in the
  // context's model on every call.
  const EntityDescription* entity = request_.entity();
  if (!entity && context_) entity = context_->model().entityNamed(request_.entityName());
  if (!entity) return false;
  return request_.includesSubentities() ? object.entity().isKindOfEntity(*entity) : &object.entity() == entity;
}

bool FetchedResultsController::before(const ManagedObject& a, const ManagedObject& b,
                                      const foundation::Locale& locale) const {
  // Descriptors are tried in order and the first that tells the objects apart decides. Full ties
  // fall back to object ID order, so two distinct objects always compare one way.
  for (const auto& d : request_.sortDescriptors()) {
    int c = d.compare(d.keyPath().evaluate(a), d.keyPath().evaluate(b), locale);
    if (c != 0) return c < 0;
  }
  return a.objectID() < b.objectID();
}

std::string FetchedResultsController::sectionName(const ManagedObject& object) const {
  // Without a key path every object is named "", matching the single section makeSections builds.
  return sectionKeyPath_ ? sectionKeyPath_->evaluate(object).description() : std::string();
}

std::vector<FetchedResultsSectionInfo> FetchedResultsController::makeSections(
    const std::vector<std::shared_ptr<ManagedObject>>& objects,
    const std::unordered_map<const ManagedObject*, const std::string*>& known) const {
  std::vector<FetchedResultsSectionInfo> sections;
  // The single section holds all objects and exists even when there are none.
  if (!sectionKeyPath_) {
    sections.push_back({"", std::nullopt, objects});
    return sections;
  }
  // One pass over the rows. The sort usually puts a section's rows together, so a row
  // whose name is its predecessor's joins that section without a look-up; the names are
  // looked up (and copied) only where they change.
  std::unordered_map<std::string, size_t> index;
  size_t current = 0;
  std::string read;
  for (const auto& o : objects) {
    const std::string* name = nullptr;
    // Only contextDidChange passes known names; performFetch reads every object's key path.
    if (!known.empty()) {
      if (auto found = known.find(o.get()); found != known.end()) name = found->second;
    }
    if (!name) {
      // `read` is reused for every row; `name` points into it only until the next row, and the
      // name is copied when a section is created.
      read = sectionName(*o);
      name = &read;
    }
    // Rows named A, A, B, A make section A with rows 1, 2 and 4 and section B with row 3. The map
    // sends a non-adjacent row back to the section its name first opened.
    if (sections.empty() || sections[current].name != *name) {
      auto [it, added] = index.try_emplace(*name, sections.size());
      if (added) sections.push_back({*name, sectionIndexTitleForSectionName(*name), {}});
      current = it->second;
    }
    sections[current].objects.push_back(o);
  }
  return sections;
}

namespace {

// Where a changed object stands in one set of sections: its index path, and how many
// unchanged objects of its section come before it. The unchanged objects keep their order
// through a batch, so an object that has the same number of them before it, in the same
// section, has not moved among the rows a table keeps.
struct Place {
  IndexPath path;
  size_t unchangedBefore = 0;
};

// Only changed objects get a place. Each place counts the unchanged rows before it in its own
// section, starting again at zero in each section. For example, rows U1, C1, U2, C2 give C1 one
// and C2 two.
std::unordered_map<const ManagedObject*, Place> placesOf(const std::vector<FetchedResultsSectionInfo>& sections,
                                                        const std::unordered_set<const ManagedObject*>& changed) {
  std::unordered_map<const ManagedObject*, Place> places;
  for (size_t s = 0; s < sections.size(); ++s) {
    size_t unchanged = 0;
    for (size_t r = 0; r < sections[s].objects.size(); ++r) {
      const ManagedObject* o = sections[s].objects[r].get();
      if (changed.count(o)) {
        places[o] = Place{IndexPath{s, r}, unchanged};
      } else {
        ++unchanged;
      }
    }
  }
  return places;
}

}  // namespace

void FetchedResultsController::contextDidChange(const ObjectsDidChange& change) {
  // Before the first performFetch there are no results to update and nothing is reported.
  if (!sections_) return;
  std::vector<std::shared_ptr<ManagedObject>> changed;
  std::unordered_set<const ManagedObject*> changedSet;
  // An object named in several lists is taken once. `changed` keeps the order deleted, updated,
  // inserted, which is also the order of their object change reports.
  for (const auto* list : {&change.deleted, &change.updated, &change.inserted}) {
    for (const auto& o : *list) {
      if (isFollowed(*o) && changedSet.insert(o.get()).second) changed.push_back(o);
    }
  }
  // A report that names no followed object leaves the results untouched and the delegate uncalled.
  if (changed.empty()) return;

  // Old places must be read before sections_ is replaced below.
  auto oldPlaces = placesOf(*sections_, changedSet);
  // The new results: the unchanged objects keep their order; the changed ones that still
  // match are placed anew.
  std::vector<std::shared_ptr<ManagedObject>> objects;
  objects.reserve(objects_.size() + changed.size());
  // Unchanged objects are neither re-sorted nor re-tested against the predicate; they keep their
  // order from the previous results.
  for (const auto& o : objects_) {
    if (!changedSet.count(o.get())) objects.push_back(o);
  }
  // The locale is read once for every comparison of the batch.
  foundation::Locale locale = foundation::Locale::current();
  for (const auto& o : changed) {
    // Deleted objects and objects now in another context leave the results, as do those that no
    // longer match the predicate.
    if (o->isDeleted() || o->managedObjectContext() != context_.get()) continue;
    if (request_.predicate() && !request_.predicate()->evaluateWithObject(*o)) continue;
    // upper_bound needs `objects` sorted by `before`; inserting the changed objects one at a time
    // at their bound keeps it sorted for the next search.
    auto at = std::upper_bound(objects.begin(), objects.end(), o,
                               [&](const std::shared_ptr<ManagedObject>& a, const std::shared_ptr<ManagedObject>& b) {
                                 return before(*a, *b, locale);
                               });
    objects.insert(at, o);
  }
  // The unchanged objects keep their section names: only the changed ones are read.
  std::unordered_map<const ManagedObject*, const std::string*> known;
  // Without a key path makeSections ignores names, so the map stays empty.
  if (sectionKeyPath_) {
    known.reserve(objects_.size());
    for (const auto& section : *sections_) {
      for (const auto& o : section.objects) {
        if (!changedSet.count(o.get())) known.emplace(o.get(), &section.name);
      }
    }
  }
  std::vector<FetchedResultsSectionInfo> sections = makeSections(objects, known);
  auto newPlaces = placesOf(sections, changedSet);

  struct SectionChange { size_t index; FetchedResultsChangeType type; bool old; };
  std::vector<SectionChange> sectionChanges;
  // Sections are matched by name only: a section whose name exists before and after is never
  // reported, even if its index shifts.
  if (sectionKeyPath_) {
    std::unordered_set<std::string> oldNames, newNames;
    for (const auto& s : *sections_) oldNames.insert(s.name);
    for (const auto& s : sections) newNames.insert(s.name);
    for (size_t i = 0; i < sections_->size(); ++i) {
      // Deleted sections carry their old index and inserted ones their new index, as the delegate
      // expects.
      if (!newNames.count((*sections_)[i].name)) sectionChanges.push_back({i, FetchedResultsChangeType::Delete, true});
    }
    for (size_t i = 0; i < sections.size(); ++i) {
      if (!oldNames.count(sections[i].name)) sectionChanges.push_back({i, FetchedResultsChangeType::Insert, false});
    }
  }
  struct ObjectChange {
    std::shared_ptr<ManagedObject> object;
    std::optional<IndexPath> from, to;
    FetchedResultsChangeType type;
  };
  std::vector<ObjectChange> objectChanges;
  for (const auto& o : changed) {
    auto from = oldPlaces.find(o.get());
    auto to = newPlaces.find(o.get());
    // A changed object in neither the old nor the new results, such as an insert that fails the
    // predicate, is not reported.
    bool wasThere = from != oldPlaces.end(), isThere = to != newPlaces.end();
    if (wasThere && !isThere) {
      objectChanges.push_back({o, from->second.path, std::nullopt, FetchedResultsChangeType::Delete});
    } else if (!wasThere && isThere) {
      objectChanges.push_back({o, std::nullopt, to->second.path, FetchedResultsChangeType::Insert});
    } else if (wasThere && isThere) {
      const IndexPath& oldPath = from->second.path;
      const IndexPath& newPath = to->second.path;
      // Staying needs an equal path, a section of the same name, and the same number of unchanged
      // rows before it.
      const bool stayed = oldPath == newPath &&
                          (*sections_)[oldPath.section].name == sections[newPath.section].name &&
                          from->second.unchangedBefore == to->second.unchangedBefore;
      if (stayed) {
        // Also an inserted object that a fetch took in before its insert was reported: it
        // may have changed since, so its row is refreshed.
        objectChanges.push_back({o, oldPath, newPath, FetchedResultsChangeType::Update});
      } else if (oldPath != newPath) {
        objectChanges.push_back({o, oldPath, newPath, FetchedResultsChangeType::Move});
      } else {
        // Moved, yet its index path reads the same (rows before it left while others
        // arrived, or another section took its section's index): a move between equal
        // paths would tell a table nothing, so it leaves and arrives.
        objectChanges.push_back({o, oldPath, std::nullopt, FetchedResultsChangeType::Delete});
        // Rows D, C, U with D deleted and C re-sorted after U give rows U, C. C reads path 1 both
        // times, but had 0 unchanged rows before it and now has 1.
        objectChanges.push_back({o, std::nullopt, newPath, FetchedResultsChangeType::Insert});
      }
    }
  }

  // The old sections are kept so a deleted section can still be described by its old index. The
  // new state is committed before any callback, so the delegate sees the new results.
  std::vector<FetchedResultsSectionInfo> oldSections = std::move(*sections_);
  objects_ = std::move(objects);
  sections_ = std::move(sections);
  // Also skipped when changed objects produced no place change at all, such as objects that were
  // and still are outside the results.
  if (sectionChanges.empty() && objectChanges.empty()) return;
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // Holds the controller alive in case a callback drops the last other reference to it mid-batch.
  auto keepAlive = shared_from_this();
  delegate->controllerWillChangeContent(*this);
  // All section changes go out before any object change, the order the delegate contract
  // describes.
  for (const auto& c : sectionChanges) {
    const FetchedResultsSectionInfo& info = c.old ? oldSections[c.index] : (*sections_)[c.index];
    delegate->didChangeSection(*this, info, c.index, c.type);
  }
  for (const auto& c : objectChanges) delegate->didChangeObject(*this, c.object, c.from, c.type, c.to);
  delegate->controllerDidChangeContent(*this);
}

}  // namespace coredata
