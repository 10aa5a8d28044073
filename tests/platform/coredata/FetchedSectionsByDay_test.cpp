// Sections of rows that the sort keeps together (an expense list's days) and of rows it
// scatters, over a seeded set of changes: the sections are always the distinct names in
// the order of their first row, as a fresh fetch makes them, and where each section's rows
// lie together each batch of reports turns the table's old rows into the new ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/coredata/FetchedResultsController.h"
#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

// A table's rows and section names, kept up to date only from the reports.
struct Table {
  std::vector<std::pair<std::string, std::vector<const ManagedObject*>>> sections;
};

Table tableOf(const FetchedResultsController& controller) {
  Table t;
  for (const auto& s : *controller.sections()) {
    t.sections.push_back({s.name, {}});
    for (const auto& o : s.objects) t.sections.back().second.push_back(o.get());
  }
  return t;
}

// Applies one batch as a table does: old places deleted, then new sections and rows
// inserted in order; updates keep their rows.
class BatchApplier : public FetchedResultsControllerDelegate {
 public:
  explicit BatchApplier(Table* table) : table_(table) {}
  int batches = 0;

  void controllerWillChangeContent(FetchedResultsController&) override {
    deletedSections_.clear();
    insertedSections_.clear();
    deletedRows_.clear();
    insertedRows_.clear();
  }
  void didChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& section, size_t index,
                        FetchedResultsChangeType type) override {
    if (type == FetchedResultsChangeType::Delete) deletedSections_.insert(index);
    if (type == FetchedResultsChangeType::Insert) insertedSections_[index] = section.name;
  }
  void didChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>& object,
                       std::optional<IndexPath> from, FetchedResultsChangeType type,
                       std::optional<IndexPath> to) override {
    switch (type) {
      case FetchedResultsChangeType::Delete: deletedRows_.insert(*from); break;
      case FetchedResultsChangeType::Insert: insertedRows_[*to] = object.get(); break;
      case FetchedResultsChangeType::Move:
        deletedRows_.insert(*from);
        insertedRows_[*to] = object.get();
        break;
      case FetchedResultsChangeType::Update:
        EXPECT_EQ(*from, *to);
        EXPECT_EQ(table_->sections.at(from->section).second.at(from->row), object.get());
        break;
    }
  }
  void controllerDidChangeContent(FetchedResultsController&) override {
    ++batches;
    Table next;
    for (size_t s = 0; s < table_->sections.size(); ++s) {
      if (deletedSections_.count(s)) continue;
      next.sections.push_back({table_->sections[s].first, {}});
      for (size_t r = 0; r < table_->sections[s].second.size(); ++r) {
        if (!deletedRows_.count(IndexPath{s, r})) next.sections.back().second.push_back(table_->sections[s].second[r]);
      }
    }
    for (const auto& [index, name] : insertedSections_) {
      ASSERT_LE(index, next.sections.size());
      next.sections.insert(next.sections.begin() + static_cast<long>(index), {name, {}});
    }
    for (const auto& [path, object] : insertedRows_) {
      ASSERT_LT(path.section, next.sections.size());
      auto& rows = next.sections[path.section].second;
      ASSERT_LE(path.row, rows.size());
      rows.insert(rows.begin() + static_cast<long>(path.row), object);
    }
    *table_ = std::move(next);
  }

 private:
  Table* table_;
  std::set<size_t> deletedSections_;
  std::map<size_t, std::string> insertedSections_;
  std::set<IndexPath> deletedRows_;
  std::map<IndexPath, const ManagedObject*> insertedRows_;
};

// The sections a controller should hold for its rows: each distinct name, in the order
// of its first row, with its rows in result order.
std::vector<std::pair<std::string, std::vector<const ManagedObject*>>> expectedSections(
    const FetchedResultsController& controller) {
  std::vector<std::pair<std::string, std::vector<const ManagedObject*>>> out;
  for (const auto& o : controller.fetchedObjects()) {
    const std::string name = o->valueForKey("shelfLabelOrNone").description();
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& s) { return s.first == name; });
    if (it == out.end()) it = out.insert(out.end(), {name, {}});
    it->second.push_back(o.get());
  }
  return out;
}

std::string dayLabel(int day) {
  char text[16];
  std::snprintf(text, sizeof text, "day %02d", day);
  return text;
}

TEST(FetchedSectionsByDayTest, SectionsAndReportsOverSeededChanges) {
  struct Case {
    unsigned seed;
    int scatteredPercent;  // books whose title does not start with their day: rows out of their section's run
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 0}, Case{4, 15}, Case{5, 40}}) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    auto context = ManagedObjectContext::create(model());
    std::mt19937 random(c.seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::vector<std::shared_ptr<Shelf>> days;
    auto addDay = [&] {
      auto shelf = insert<Shelf>(*context, "Shelf");
      shelf->setLabel(dayLabel(static_cast<int>(days.size())));
      days.push_back(shelf);
    };
    for (int d = 0; d < 12; ++d) addDay();
    int serial = 0;
    // Newest first, as the expense list sorts its days: the title starts with its day.
    auto place = [&](Book& book, int day) {
      book.setShelf(days[static_cast<size_t>(day)].get());
      const int titled = pick(100) < c.scatteredPercent ? pick(static_cast<int>(days.size())) : day;
      book.setTitle(dayLabel(titled) + " #" + std::to_string(1000 + serial++));
    };
    std::vector<std::shared_ptr<Book>> books;
    auto addBook = [&] {
      auto book = insert<Book>(*context, "Book");
      place(*book, pick(static_cast<int>(days.size())));
      books.push_back(book);
    };
    for (int i = 0; i < 150; ++i) addBook();
    context->processPendingChanges();

    FetchRequest request("Book");
    request.setSortDescriptors({SortDescriptor("title", false)});
    auto controller = FetchedResultsController::create(request, context, "shelfLabelOrNone");
    ASSERT_TRUE(controller->performFetch());
    Table table = tableOf(*controller);
    // Reports tell a table how rows and sections come and go, not how sections trade
    // places: a table follows them only while each section's rows lie together.
    const bool together = c.scatteredPercent == 0;
    auto applier = std::make_shared<BatchApplier>(&table);
    if (together) controller->setDelegate(applier);
    ASSERT_EQ(table.sections, expectedSections(*controller));

    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      for (int n = 1 + pick(6); n > 0; --n) {
        const int what = pick(10);
        if (what < 2) {
          addBook();
        } else if (what < 4 && !books.empty()) {
          const size_t i = static_cast<size_t>(pick(static_cast<int>(books.size())));
          context->deleteObject(books[i].get());
          books.erase(books.begin() + static_cast<long>(i));
        } else if (what < 7 && !books.empty()) {
          place(*books[static_cast<size_t>(pick(static_cast<int>(books.size())))], pick(static_cast<int>(days.size())));
        } else if (what < 8 && !books.empty()) {
          // Stays on its day, moves within it.
          auto& book = *books[static_cast<size_t>(pick(static_cast<int>(books.size())))];
          book.setTitle(book.title()->substr(0, 6) + " #" + std::to_string(1000 + serial++));
        } else if (what < 9) {
          // A whole day emptied: its section leaves.
          Shelf* day = days[static_cast<size_t>(pick(static_cast<int>(days.size())))].get();
          for (size_t i = books.size(); i-- > 0;) {
            if (books[i]->shelf() == day) {
              context->deleteObject(books[i].get());
              books.erase(books.begin() + static_cast<long>(i));
            }
          }
        } else {
          addDay();
          addBook();
        }
      }
      const int before = applier->batches;
      context->processPendingChanges();
      ASSERT_EQ(tableOf(*controller).sections, expectedSections(*controller));
      if (together) {
        ASSERT_EQ(applier->batches, before + 1);
        ASSERT_EQ(table.sections, expectedSections(*controller));
      }

      // The rows are those of a fresh fetch, in its order.
      auto fresh = FetchedResultsController::create(request, context, "shelfLabelOrNone");
      ASSERT_TRUE(fresh->performFetch());
      ASSERT_EQ(tableOf(*fresh).sections, tableOf(*controller).sections);
    }
  }
}

}  // namespace
}  // namespace coredata::test
