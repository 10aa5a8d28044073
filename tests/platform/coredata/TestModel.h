/*
 * Declares the entity classes used by the store tests and builds the model that describes them.
 * Each class reads and writes its values and links through ManagedObject accessors keyed by its
 * enums, and makeModel registers those same indices with names, types, inverses and delete rules,
 * so an enum and its builder call must agree. model() builds version 1 once and shares it. insert
 * casts a new object to its class. TemporaryDirectory and openContainer give each test a fresh
 * folder and a loaded container over a file in it.
 */
#pragma once

// A small model of its own for the store layer's tests: shelves holding books, an
// abstract party with people and clubs, and a one-to-one plate per shelf.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "platform/coredata/CoreDataError.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/coredata/ManagedObjectModel.h"
#include "platform/coredata/PersistentContainer.h"
#include "platform/coredata/ToManySet.h"

namespace coredata::test {

// Forward declarations let the classes name each other. The accessors that return Plate, Person
// and Club are defined after all the classes, where every class they name is complete.
class Book;
class Plate;
class Person;
class Club;

class Shelf : public ManagedObject {
 public:
  // These values are the attribute indices passed to makeModel, so their order is the model's. In
  // version 2, note takes kOpen + 1, which is 7.
  enum Attr { kLabel, kCapacity, kPrice, kBuiltAt, kPhoto, kRatio, kOpen };
  enum ToOne { kPlate };
  enum ToMany { kBooks };
  std::optional<std::string> label() const { return stringValue(kLabel); }
  void setLabel(std::optional<std::string> v) { setValue(kLabel, Value(v)); }
  std::optional<int64_t> capacity() const { return integerValue(kCapacity); }
  void setCapacity(std::optional<int64_t> v) { setValue(kCapacity, Value(v)); }
  std::optional<foundation::Decimal> price() const { return decimalValue(kPrice); }
  void setPrice(std::optional<foundation::Decimal> v) { setValue(kPrice, Value(v)); }
  std::optional<foundation::Date> builtAt() const { return dateValue(kBuiltAt); }
  void setBuiltAt(std::optional<foundation::Date> v) { setValue(kBuiltAt, Value(v)); }
  std::optional<Bytes> photo() const { return dataValue(kPhoto); }
  void setPhoto(std::optional<Bytes> v) { setValue(kPhoto, Value(v)); }
  std::optional<double> ratio() const { return doubleValue(kRatio); }
  void setRatio(std::optional<double> v) { setValue(kRatio, Value(v)); }
  std::optional<bool> open() const { return boolValue(kOpen); }
  void setOpen(std::optional<bool> v) { setValue(kOpen, Value(v)); }
  Plate* plate() const;
  void setPlate(Plate* p);
  ToManySet<Book> books() const;
  void addBooksObject(Book* b);
  void removeBooksObject(Book* b);
};

class Book : public ManagedObject {
 public:
  // Book's indices start again at 0. Attributes, to-ones and to-manys are each numbered per
  // entity, as the builder's calls below use them.
  enum Attr { kTitle };
  enum ToOne { kShelf, kAuthor };
  std::optional<std::string> title() const { return stringValue(kTitle); }
  void setTitle(std::optional<std::string> v) { setValue(kTitle, Value(v)); }
  Shelf* shelf() const { return toOne<Shelf>(kShelf); }
  void setShelf(Shelf* s) { setToOne(kShelf, s); }
  Person* author() const;
  void setAuthor(Person* p);
};

class Plate : public ManagedObject {
 public:
  enum Attr { kText };
  enum ToOne { kShelf };
  Shelf* shelf() const { return toOne<Shelf>(kShelf); }
  void setShelf(Shelf* s) { setToOne(kShelf, s); }
};

class Party : public ManagedObject {
 public:
  enum Attr { kName };
  std::optional<std::string> name() const { return stringValue(kName); }
  void setName(std::optional<std::string> v) { setValue(kName, Value(v)); }
};

class Person : public Party {
 public:
  // kEmail starts at 1 so it does not reuse Party::kName's index 0. That gives kClubName the index
  // 2. Club's kEmail is also 1 for the same reason.
  enum Attr { kEmail = 1, kClubName };
  enum ToOne { kClub };
  enum ToMany { kBooks };
  std::optional<std::string> clubName() const { return stringValue(kClubName); }
  Club* club() const;
  void setClub(Club* c);
  ToManySet<Book> books() const { return toMany<Book>(kBooks); }
};

class Club : public Party {
 public:
  enum Attr { kEmail = 1 };
  enum ToMany { kMembers };
  ToManySet<Person> members() const { return toMany<Person>(kMembers); }
  void addMembersObject(Person* p) { addToMany(kMembers, p); }
  void removeMembersObject(Person* p) { removeFromToMany(kMembers, p); }
};

inline Plate* Shelf::plate() const { return toOne<Plate>(kPlate); }
inline void Shelf::setPlate(Plate* p) { setToOne(kPlate, p); }
inline ToManySet<Book> Shelf::books() const { return toMany<Book>(kBooks); }
inline void Shelf::addBooksObject(Book* b) { addToMany(kBooks, b); }
inline void Shelf::removeBooksObject(Book* b) { removeFromToMany(kBooks, b); }
inline Person* Book::author() const { return toOne<Person>(kAuthor); }
inline void Book::setAuthor(Person* p) { setToOne(kAuthor, p); }
inline Club* Person::club() const { return toOne<Club>(kClub); }
inline void Person::setClub(Club* c) { setToOne(kClub, c); }

// Version 1 of the model; version 2 adds Shelf.note (for the migration test).
inline std::shared_ptr<const ManagedObjectModel> makeModel(int version = 1, std::string name = "Shelves") {
  ModelBuilder b(name, version);
  auto& shelf = b.entity("Shelf", [] { return std::make_shared<Shelf>(); })
                    .attribute(Shelf::kLabel, "label", AttributeType::String)
                    .attribute(Shelf::kCapacity, "capacity", AttributeType::Integer)
                    .attribute(Shelf::kPrice, "price", AttributeType::Decimal)
                    .attribute(Shelf::kBuiltAt, "builtAt", AttributeType::Date)
                    .attribute(Shelf::kPhoto, "photo", AttributeType::Binary)
                    .attribute(Shelf::kRatio, "ratio", AttributeType::Double)
                    .attribute(Shelf::kOpen, "open", AttributeType::Boolean);
  // The version-2 attribute follows all version-1 attributes, so the indices 0 to 6 keep their
  // meaning across the two versions.
  if (version >= 2) shelf.attribute(Shelf::kOpen + 1, "note", AttributeType::String);
  // Cascade on both of Shelf's links means deleting a shelf deletes its plate and its books. The
  // undo tests rely on this cascade and undo it as one group.
  shelf.toOne(Shelf::kPlate, "plate", "Plate", "shelf", DeleteRule::Cascade, false)
      .toMany(Shelf::kBooks, "books", "Book", "shelf", DeleteRule::Cascade);
  // Book's two links nullify. Deleting a book only takes it out of its shelf's books and its
  // author's books.
  b.entity("Book", [] { return std::make_shared<Book>(); })
      .attribute(Book::kTitle, "title", AttributeType::String)
      .toOne(Book::kShelf, "shelf", "Shelf", "books", DeleteRule::Nullify)
      .toOne(Book::kAuthor, "author", "Person", "books", DeleteRule::Nullify)
      .computed("shelfLabelOrNone", [](const ManagedObject& o) {
        // This gives the shelf's label when the book has a shelf and that shelf has a label.
        // Otherwise it gives "none", for example for a book on an unlabelled shelf or on no shelf.
        auto* shelf = static_cast<const Book&>(o).shelf();
        return shelf && shelf->label() ? Value(*shelf->label()) : Value("none");
      });
  b.entity("Plate", [] { return std::make_shared<Plate>(); })
      .attribute(Plate::kText, "text", AttributeType::String)
      .toOne(Plate::kShelf, "shelf", "Shelf", "plate", DeleteRule::Nullify, true);
  // Party has no factory and is abstract. Person and Club name it as their parent, which makes the
  // entity family that the stored-values tests expect to be refused.
  b.entity("Party", nullptr).abstract().attribute(Party::kName, "name", AttributeType::String);
  b.entity("Person", [] { return std::make_shared<Person>(); }, "Party")
      .attribute(Person::kEmail, "email", AttributeType::String)
      .attribute(Person::kClubName, "clubName", AttributeType::String)
      .toOne(Person::kClub, "club", "Club", "members", DeleteRule::Nullify)
      .toMany(Person::kBooks, "books", "Book", "author", DeleteRule::Nullify)
      .mirror(Person::kClubName, "club", "name");
  b.entity("Club", [] { return std::make_shared<Club>(); }, "Party")
      .attribute(Club::kEmail, "email", AttributeType::String)
      .toMany(Club::kMembers, "members", "Person", "club", DeleteRule::Nullify);
  // The builder reports a failure through error and a null model. Throwing here makes a bad model
  // fail the first test that uses it.
  std::string error;
  auto model = b.build(&error);
  if (!model) throw std::runtime_error(error);
  return model;
}

// The function-local static is built once, on the first call. Every default openContainer and
// every memory-only context then share that one model.
inline const std::shared_ptr<const ManagedObjectModel>& model() {
  static auto m = makeModel();
  return m;
}

template <class T>
std::shared_ptr<T> insert(ManagedObjectContext& context, const char* entity) {
  // The cast is unchecked, so the caller must name an entity whose factory makes a T.
  return std::static_pointer_cast<T>(context.insertNewObjectForEntityForName(entity));
}

// A folder removed with everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "coredata-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer it is given, which is why it gets the string's
    // mutable data.
    path_ = mkdtemp(pattern.data());
  }
  ~TemporaryDirectory() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A container over `file`, loaded; the error (if any) goes to `*error`.
inline std::shared_ptr<PersistentContainer> openContainer(const std::filesystem::path& file,
                                                          std::optional<foundation::Error>* error = nullptr,
                                                          std::shared_ptr<const ManagedObjectModel> m = model()) {
  auto container = PersistentContainer::create("Shelves", std::move(m));
  auto description = PersistentStoreDescription::withURL(file);
  // A zero busy timeout makes a connection that meets another connection's lock fail at once
  // instead of waiting. The tests open two containers over one file.
  description.busyTimeoutMilliseconds = 0;
  container->setPersistentStoreDescriptions({description});
  container->loadPersistentStores([&](const PersistentStoreDescription&, const std::optional<foundation::Error>& e) {
    // The error is stored only when the caller passed a place for it. Otherwise the container
    // comes back without any word of the failure.
    if (error) *error = e;
  });
  return container;
}

}  // namespace coredata::test
