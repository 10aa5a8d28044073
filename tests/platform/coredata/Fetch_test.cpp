/*
 * Tests fetch requests against five shelves and their books: predicate matching, sort descriptors
 * with offset and limit, and requests whose entity cannot be resolved. SetUp inserts the shelves
 * and books in a fixed order, and every "store order" expectation relies on that order. labels()
 * runs a request and maps each fetched shelf to its label, with "-" for an absent one.
 */
#include <gtest/gtest.h>

#include "tests/platform/coredata/TestModel.h"

namespace coredata::test {
namespace {

class FetchTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManagedObjectContext> context = ManagedObjectContext::create(model());
  std::vector<std::shared_ptr<Shelf>> shelves;
  std::vector<std::shared_ptr<Book>> books;

  void SetUp() override {
    // Fixes the current locale so localized comparisons give the same order on every machine;
    // TearDown resets it afterwards.
    foundation::Locale::setCurrent(foundation::Locale("en_US"));
    // label, capacity; each shelf gets books titled "<label>-<n>".
    struct Row { std::optional<std::string> label; std::optional<int64_t> capacity; int books; };
    // The shelves are beta (capacity 2, one book), Alpha (1, two), an unlabelled one (3, none),
    // alpha (1, one) and Éclair (no capacity, none). That gives books beta-0, Alpha-0, Alpha-1 and
    // alpha-0, so books[0] belongs to beta.
    for (const Row& r : std::vector<Row>{{"beta", 2, 1}, {"Alpha", 1, 2}, {std::nullopt, 3, 0}, {"alpha", 1, 1},
                                         {"Éclair", std::nullopt, 0}}) {
      auto s = insert<Shelf>(*context, "Shelf");
      s->setLabel(r.label);
      s->setCapacity(r.capacity);
      for (int i = 0; i < r.books; ++i) {
        auto b = insert<Book>(*context, "Book");
        b->setTitle(r.label.value_or("none") + "-" + std::to_string(i));
        b->setShelf(s.get());
        books.push_back(b);
      }
      shelves.push_back(s);
    }
  }
  void TearDown() override { foundation::Locale::resetCurrent(); }

  std::vector<std::string> labels(const FetchRequest& request) {
    std::vector<std::string> out;
    for (auto& s : context->fetch<Shelf>(request)) out.push_back(s->label().value_or("-"));
    return out;
  }
};

TEST_F(FetchTest, PredicatesSelectAsTheyRead) {
  struct Case {
    const char* what;
    Predicate predicate;
    std::vector<std::string> expected;  // labels in store order
  };
  // shelves[0] and shelves[1] are beta and Alpha, so the negated membership case keeps the other
  // three shelves.
  std::vector<Value> firstTwo{Value::object(shelves[0].get()), Value::object(shelves[1].get())};
  std::vector<Case> cases = {
      {"== integer", key("capacity") == 1, {"Alpha", "alpha"}},
      {"== decimal against integer", key("capacity") == foundation::Decimal(2), {"beta"}},
      {"!= passes absent values", key("capacity") != 1, {"beta", "-", "Éclair"}},
      {"< fails absent values", key("capacity") < 3, {"beta", "Alpha", "alpha"}},
      {"like is whole and case-sensitive", key("label").like("al*"), {"alpha"}},
      {"like[c] with ? wildcard", key("label").like("?LPHA", kCaseInsensitive), {"Alpha", "alpha"}},
      {"like[c] anywhere", key("label").like("*CL*", kCaseInsensitive), {"Éclair"}},
      {"== absent", key("label") == Value(), {"-"}},
      {"object in a to-many path", Expression(Value::object(books[0].get())).in(key("books")), {"beta"}},
      {"value in a to-many path", Expression("Alpha-1").in(key("books.title")), {"Alpha"}},
      {"not(self in list)", !self().in(Value::list(firstTwo)), {"-", "alpha", "Éclair"}},
      {"and / or", (key("capacity") == 1 && key("label") == "alpha") || key("label") == "beta", {"beta", "alpha"}},
      {"any element of a to-many path", key("books.title").beginsWith("Alpha"), {"Alpha"}},
      {"block", Predicate::block([](const ManagedObject& o) { return static_cast<const Shelf&>(o).books().size() == 2; }),
       {"Alpha"}},
  };
  for (const auto& c : cases) {
    FetchRequest request("Shelf");
    request.setPredicate(c.predicate);
    // Streams the case name into any failure message, so a mismatch names the predicate that
    // caused it.
    EXPECT_EQ(labels(request), c.expected) << c.what;
  }
  // Paths through absent links: fail "== x", pass "!= x".
  auto loose = insert<Book>(*context, "Book");
  // The loose book has no shelf, so the path cannot reach a capacity and compares as absent.
  EXPECT_FALSE((key("shelf.capacity") == 1).evaluateWithObject(*loose));
  EXPECT_TRUE((key("shelf.capacity") != 1).evaluateWithObject(*loose));
  EXPECT_TRUE((key("shelf") == Value()).evaluateWithObject(*loose));
}

TEST_F(FetchTest, SortsLocalizedAndKeepsTheStoreOrderOnTies) {
  FetchRequest request("Shelf");
  request.setSortDescriptors({SortDescriptor::localizedCaseInsensitive("label")});
  // Absent first; "Alpha" and "alpha" tie and keep the store order; É sorts with E.
  EXPECT_EQ(labels(request), (std::vector<std::string>{"-", "Alpha", "alpha", "beta", "Éclair"}));
  // Bytewise, "A" (0x41) comes before "a", and É's UTF-8 lead byte sorts after all ASCII. For
  // these labels the order therefore matches the localized one.
  request.setSortDescriptors({SortDescriptor("label")});  // bytewise
  EXPECT_EQ(labels(request), (std::vector<std::string>{"-", "Alpha", "alpha", "beta", "Éclair"}));
  // Capacity descending puts 3 ("-") first, then 2 (beta), then the tie at 1, which label breaks
  // as Alpha before alpha; Éclair's absent capacity comes last.
  request.setSortDescriptors({SortDescriptor("capacity", false), SortDescriptor("label", true)});
  EXPECT_EQ(labels(request), (std::vector<std::string>{"-", "beta", "Alpha", "alpha", "Éclair"}));
  // The offset skips "-" and the limit keeps the next two, so the count honours both and gives 2,
  // not 5.
  request.setFetchOffset(1);
  request.setFetchLimit(2);
  EXPECT_EQ(labels(request), (std::vector<std::string>{"beta", "Alpha"}));
  EXPECT_EQ(context->countForFetchRequest(request), 2u);

  FetchRequest byShelf("Book");
  // Descending by shelf label: beta comes first, then Alpha and alpha tie case-insensitively, so
  // their books keep store order.
  byShelf.setSortDescriptors({SortDescriptor::localizedCaseInsensitive("shelf.label", false)});
  std::vector<std::string> titles;
  for (auto& b : context->fetch<Book>(byShelf)) titles.push_back(*b->title());
  EXPECT_EQ(titles, (std::vector<std::string>{"beta-0", "Alpha-0", "Alpha-1", "alpha-0"}));
}

TEST_F(FetchTest, RequestsWithoutAKnownEntityFail) {
  foundation::Error error;
  // A default request names no entity: the fetch returns nothing and reports a validation error.
  EXPECT_TRUE(context->executeFetchRequest(FetchRequest(), &error).empty());
  EXPECT_EQ(error.code, kValidationError);
  FetchRequest request;
  // Setting the entity from its description also fills in the name, so the fetch returns all four
  // books.
  request.setEntity(EntityDescription::entityForName("Book", context.get()));
  EXPECT_EQ(request.entityName(), "Book");
  EXPECT_EQ(context->executeFetchRequest(request).size(), books.size());
}

}  // namespace
}  // namespace coredata::test
