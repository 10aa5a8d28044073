/*
 * Tests the SQLite-backed store through containers opened on a file in a temporary folder. It
 * covers save and reopen, empty values, deletion, saves with nothing to write, and failed saves.
 * It also covers stores that cannot be read, the system error beneath a failure, tables whose keys
 * run out, a newer model version, a writer killed mid-save, symbolic links on the path and file
 * permissions. Several tests open the file directly with sqlite3 to lock it, edit it or force a
 * journal, and then check what the store does next. Containers are closed before the file is
 * reopened or inspected.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/sqlite/SQLiteError.h"
#include "tests/platform/coredata/TestModel.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/KilledWriter.h"

namespace coredata::test {
namespace {

// Reads the whole file as bytes, so a test can show that a file was left exactly as it was.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StoreTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so each test gets its own temporary folder and store
  // path.
  TemporaryDirectory dir;
  std::filesystem::path file = dir.path() / "Shelves.sqlite";
};

TEST_F(StoreTest, SaveAndReopenKeepsEveryValueAndLink) {
  // Far more digits than a double can hold, so a lossy round trip would show up in canonicalText.
  const auto price = *foundation::Decimal::parse("-12345678901234567890.123456789012345678");
  const auto built = foundation::Date::fromMicrosecondsSince1970(1767225600123457);
  ObjectID shelfID, personID, clubID;
  {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    auto s = insert<Shelf>(context, "Shelf");
    s->setLabel("Ünïcode ✓");
    s->setCapacity(-42);
    s->setPrice(price);
    s->setBuiltAt(built);
    s->setPhoto(Bytes{0, 1, 2, 255});
    s->setRatio(0.25);
    s->setOpen(true);
    // A second shelf with every attribute left absent, to check that absent values come back
    // absent.
    insert<Shelf>(context, "Shelf");  // all empty
    auto plate = insert<Plate>(context, "Plate");
    s->setPlate(plate.get());
    auto club = insert<Club>(context, "Club");
    club->setName("Chess");
    auto person = insert<Person>(context, "Person");
    person->setName("Ann");
    person->setClub(club.get());
    for (const char* t : {"b1", "b2", "b3"}) {
      auto b = insert<Book>(context, "Book");
      b->setTitle(t);
      b->setShelf(s.get());
      b->setAuthor(person.get());
    }
    shelfID = s->objectID();
    personID = person->objectID();
    clubID = club->objectID();
    foundation::Error error;
    ASSERT_TRUE(context.save(&error)) << error.description();
    EXPECT_FALSE(context.hasChanges());
    // The keys given at insertion stay the same after the save, so the IDs kept here find the rows
    // again.
    EXPECT_EQ(s->objectID(), shelfID);  // IDs survive the save
  }
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  // Loaded by ID in a new container, so every value below comes from the file.
  auto s = std::static_pointer_cast<Shelf>(context.objectRegisteredForID(shelfID));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->label(), "Ünïcode ✓");
  EXPECT_EQ(s->capacity(), -42);
  // Compared as canonical text, which keeps every stored digit in view.
  EXPECT_EQ(s->price()->canonicalText(), price.canonicalText());
  EXPECT_EQ(s->builtAt(), built);
  EXPECT_EQ(s->photo(), (Bytes{0, 1, 2, 255}));
  EXPECT_EQ(s->ratio(), 0.25);
  EXPECT_EQ(s->open(), true);
  ASSERT_NE(s->plate(), nullptr);
  EXPECT_EQ(s->plate()->shelf(), s.get());
  std::vector<std::string> titles;
  for (Book* b : s->books()) titles.push_back(*b->title());
  EXPECT_EQ(titles, (std::vector<std::string>{"b1", "b2", "b3"}));
  auto person = std::static_pointer_cast<Person>(context.objectRegisteredForID(personID));
  // The reopened object refers to the shared model's own entity description, not a copy.
  EXPECT_EQ(&person->entity(), model()->entityNamed("Person"));
  EXPECT_EQ(person->club()->objectID(), clubID);
  EXPECT_EQ(person->clubName(), "Chess");
  EXPECT_EQ(person->books().size(), 3u);
  auto shelves = context.fetch<Shelf>(FetchRequest("Shelf"));
  ASSERT_EQ(shelves.size(), 2u);
  // The test expects the second shelf fetched to be the one saved empty.
  EXPECT_FALSE(shelves[1]->label() || shelves[1]->capacity() || shelves[1]->price() || shelves[1]->open());
  // New keys continue after the stored ones.
  EXPECT_LT(shelves[1]->objectID(), insert<Shelf>(context, "Shelf")->objectID());
}

// Empty values are values: they come back empty, not as absent.
TEST_F(StoreTest, EmptyTextAndBytesSurviveAReopen) {
  ObjectID id;
  {
    auto container = openContainer(file);
    auto s = insert<Shelf>(*container->viewContext(), "Shelf");
    s->setLabel("");
    // Empty bytes, which are a value distinct from an absent photo.
    s->setPhoto(Bytes{});
    id = s->objectID();
    ASSERT_TRUE(container->viewContext()->save());
  }
  auto container = openContainer(file);
  auto s = std::static_pointer_cast<Shelf>(container->viewContext()->objectRegisteredForID(id));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->label(), "");
  EXPECT_EQ(s->photo(), Bytes{});
}

TEST_F(StoreTest, DeletionsReachTheStoreAndWeakHandlesExpire) {
  std::weak_ptr<Shelf> weak;
  {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    auto s = insert<Shelf>(context, "Shelf");
    auto b = insert<Book>(context, "Book");
    b->setShelf(s.get());
    ASSERT_TRUE(context.save());
    weak = s;
    s.reset();
    b.reset();
    // weak.lock() keeps the shelf alive only for this call; by the shelf's cascade rule its book
    // goes with it, as the reopened store shows.
    context.deleteObject(weak.lock().get());
    EXPECT_TRUE(context.hasChanges());
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(context.save());
    // After the save the context lets go of the deleted shelf, and no handle is left, so the weak
    // pointer expires.
    EXPECT_TRUE(weak.expired());  // a deleted and released object reads as absent
  }
  auto container = openContainer(file);
  EXPECT_TRUE(container->viewContext()->executeFetchRequest(FetchRequest("Shelf")).empty());
  EXPECT_TRUE(container->viewContext()->executeFetchRequest(FetchRequest("Book")).empty());
}

TEST_F(StoreTest, SaveWithoutChangesLeavesTheFileAlone) {
  auto container = openContainer(file);
  insert<Shelf>(*container->viewContext(), "Shelf");
  ASSERT_TRUE(container->viewContext()->save());
  auto before = std::filesystem::last_write_time(file);
  std::string bytes = readFile(file);
  // A second save with nothing pending must not touch the file: its time and bytes stay the same.
  ASSERT_TRUE(container->viewContext()->save());
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  EXPECT_EQ(readFile(file), bytes);
}

TEST_F(StoreTest, FailedSaveKeepsThePendingState) {
  auto container = openContainer(file);
  auto& context = *container->viewContext();
  auto kept = insert<Shelf>(context, "Shelf");
  ASSERT_TRUE(context.save());
  auto s = insert<Shelf>(context, "Shelf");
  kept->setLabel("changed");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // Another connection's exclusive transaction holds the file's lock, so the context's save cannot
  // write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  foundation::Error error;
  EXPECT_FALSE(context.save(&error));
  EXPECT_EQ(error.code, kPersistentStoreSaveError);
  // The failed save leaves the inserted and updated flags in place, so the retry sends the same
  // work.
  EXPECT_TRUE(context.hasChanges());
  EXPECT_TRUE(s->isInserted());
  EXPECT_TRUE(kept->isUpdated());
  // Releasing the lock lets the retry write both changes.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_TRUE(context.save(&error)) << error.description();
  container.reset();
  auto again = openContainer(file);
  auto shelves = again->viewContext()->fetch<Shelf>(FetchRequest("Shelf"));
  ASSERT_EQ(shelves.size(), 2u);
  // shelves[0] is the shelf saved first, now carrying the retried label.
  EXPECT_EQ(shelves[0]->label(), "changed");
}

TEST_F(StoreTest, UnreadableStoresAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* why;
    std::function<void()> prepare;
  };
  std::vector<Case> cases = {
      {"not a database",
       [&] {
         // Bytes that do not begin with a SQLite header.
         std::ofstream(file, std::ios::binary) << std::string(4096, '\x5a') << "garbage";
       }},
      {"a database of something else",
       [&] {
         sqlite3* db = nullptr;
         sqlite3_open(file.c_str(), &db);
         // A valid SQLite file, but without the store's tables.
         sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"a newer model version", [&] { openContainer(file, nullptr, makeModel(3)); }},
      {"another model", [&] { openContainer(file, nullptr, makeModel(1, "Other")); }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    c.prepare();
    // Snapshot taken before the refused open, to compare against afterwards.
    std::string bytes = readFile(file);
    std::optional<foundation::Error> error;
    auto container = openContainer(file, &error);
    ASSERT_TRUE(error.has_value()) << c.why;
    EXPECT_EQ(error->domain, kCoreDataErrorDomain) << c.why;
    // A container is still returned, but it has no store.
    EXPECT_FALSE(container->viewContext()->hasPersistentStore()) << c.why;
    container.reset();
    EXPECT_EQ(readFile(file), bytes) << c.why;
    // No rollback journal is left beside the file either.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal")) << c.why;
  }
}

// What the system said beneath a store's failure tells the user's remedy apart
// (storeFaultOf): a save that passes the process's file-size limit fails as that limit,
// keeping its changes for a save once the limit is gone; a store that cannot be made (its
// folder is not there: the store's own call fails, not SQLite's) keeps the errno too. The
// errno alone decides, for the limits and for a full disk alike.
TEST_F(StoreTest, TheErrnoBeneathAStoresFailureTellsItsFault) {
  std::optional<foundation::Error> notMade;
  // The folder does not exist, so creating the file fails with ENOENT before SQLite is involved.
  openContainer(dir.path() / "missing" / "Shelves.sqlite", &notMade);
  ASSERT_TRUE(notMade.has_value());
  EXPECT_EQ(notMade->userInfo[sqlite::kSystemErrnoKey], std::to_string(ENOENT)) << notMade->userInfoDescription();
  // ENOENT matches no named limit, so the fault is Other.
  EXPECT_EQ(storeFaultOf(*notMade), StoreFault::Other);

  auto container = openContainer(file);
  auto& context = *container->viewContext();
  insert<Shelf>(context, "Shelf");
  ASSERT_TRUE(context.save());
  auto grown = insert<Shelf>(context, "Shelf");
  // A 64 KiB photo makes the next save grow the file.
  grown->setPhoto(Bytes(65536, 7));
  foundation::Error error;
  {
    // The limit is set to the file's current size, so any growth fails; the scope's end lifts it
    // again.
    testsupport::ScopedFileSizeLimit limit(std::filesystem::file_size(file));
    ASSERT_TRUE(limit.set());
    EXPECT_FALSE(context.save(&error));
  }
  EXPECT_EQ(error.code, kPersistentStoreSaveError);
  EXPECT_EQ(storeFaultOf(error), StoreFault::FileSizeLimit) << error.userInfoDescription();
  EXPECT_TRUE(grown->isInserted());
  // The same pending insert saves once the limit is gone.
  EXPECT_TRUE(context.save(&error)) << error.description();

  // The errno alone decides: each row wraps its errno in the same SQLITE_CANTOPEN error built by
  // hand, and ENOSPC still maps to Other.
  const struct {
    int code;
    StoreFault fault;
  } beneath[] = {{EFBIG, StoreFault::FileSizeLimit}, {EMFILE, StoreFault::OpenFilesLimit},
                 {ENFILE, StoreFault::SystemOpenFilesLimit}, {ENOSPC, StoreFault::Other}};
  for (const auto& b : beneath) {
    const auto failed = makeError(kPersistentStoreOpenError, "The store could not be opened.",
                                  {{sqlite::kExtendedCodeKey, std::to_string(SQLITE_CANTOPEN)},
                                   {sqlite::kSystemErrnoKey, std::to_string(b.code)}});
    EXPECT_EQ(storeFaultOf(failed), b.fault) << b.code;
  }
}

// A table that has held the largest key there is (a hand edit: a row with it, or the
// sequence at it after its row went) gives no further key; one a key below it gives that
// one last key. The store opens all the same and its rows are read and followed; the
// insertion that finds no key answers nothing, the next save is refused once, naming the
// table, with the pending changes kept for the save after it, and no key is given twice.
// Undoing the group the insertion was made in takes the refusal back.
TEST_F(StoreTest, ATableAtTheLargestKeyGivesNoFurtherKeyAndItsSaveSaysSo) {
  constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
  const struct {
    const char* name;
    const char* edit;
    // How many new Book keys are left after the edit: none at the largest key, one when a key one
    // below it is in use.
    size_t booksThatFit;
  } cases[] = {
      {"a row with the largest key", "UPDATE Book SET id = 9223372036854775807", 0},
      {"the sequence at the largest key", "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'Book'",
       0},
      {"a row one below it", "UPDATE Book SET id = 9223372036854775806", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    {
      auto container = openContainer(file);
      auto& context = *container->viewContext();
      auto shelf = insert<Shelf>(context, "Shelf");
      insert<Book>(context, "Book")->setShelf(shelf.get());
      ASSERT_TRUE(context.save());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The edit is made with the store's container closed, through a direct connection.
    EXPECT_EQ(sqlite3_exec(db, c.edit, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::optional<foundation::Error> opened;
    auto container = openContainer(file, &opened);
    ASSERT_FALSE(opened) << opened->description();
    auto& context = *container->viewContext();
    auto shelves = context.fetch<Shelf>(FetchRequest("Shelf"));
    ASSERT_EQ(shelves.size(), 1u);
    // The book keeps its shelf after its own key was changed by the edit.
    EXPECT_EQ(shelves[0]->books().size(), 1u);
    std::vector<int64_t> keys;
    // keys starts with the stored key, and each key given below is appended in the order it is
    // given.
    for (const auto& book : context.fetch<Book>(FetchRequest("Book"))) keys.push_back(book->objectID().key());
    for (size_t i = 0; i < c.booksThatFit; ++i) {
      auto book = insert<Book>(context, "Book");
      ASSERT_TRUE(book);
      keys.push_back(book->objectID().key());
    }
    if (c.booksThatFit) {
      // With one key to spare, that last key is the largest there is.
      EXPECT_EQ(keys.back(), kLargest);
    }
    // Once no key is left, insertion answers null.
    EXPECT_FALSE(insert<Book>(context, "Book")) << "a key beyond the largest";
    auto shelf = insert<Shelf>(context, "Shelf");
    // The Shelf table has keys of its own to spare, so this insert succeeds.
    ASSERT_TRUE(shelf) << "another table has room";

    foundation::Error refused;
    // The failed insertion makes this save fail, even though the shelf alone would fit.
    EXPECT_FALSE(context.save(&refused));
    EXPECT_EQ(refused.code, kPersistentStoreSaveError);
    EXPECT_EQ(refused.localizedDescription, "The store has no room for new entries in the table Book.");
    EXPECT_EQ(storeFaultOf(refused), StoreFault::NoRoomInTable);
    EXPECT_TRUE(shelf->isInserted()) << "the pending changes stay";
    // The second save succeeds and writes the shelf, so the refusal happens only once.
    ASSERT_TRUE(context.save()) << "refused once";

    auto undo = std::make_shared<UndoManager>();
    context.setUndoManager(undo);
    undo->beginUndoGrouping();
    // Another failed insertion, this time inside an undo group.
    EXPECT_FALSE(insert<Book>(context, "Book"));
    undo->endUndoGrouping();
    // Undoing the group takes back the failed insertion, so the save after it succeeds.
    undo->undoNestedGroup();
    EXPECT_TRUE(context.save()) << "the work that needed the key was taken back";

    container.reset();
    auto again = openContainer(file);
    EXPECT_EQ(again->viewContext()->fetch<Shelf>(FetchRequest("Shelf")).size(), 2u);
    std::vector<int64_t> stored;
    for (const auto& book : again->viewContext()->fetch<Book>(FetchRequest("Book"))) {
      stored.push_back(book->objectID().key());
    }
    // The stored keys match those given, each once, in the same order.
    EXPECT_EQ(stored, keys) << "every key once";
  }
}

TEST_F(StoreTest, OlderStoresGainTheNewColumns) {
  {
    auto container = openContainer(file);
    insert<Shelf>(*container->viewContext(), "Shelf")->setLabel("old");
    ASSERT_TRUE(container->viewContext()->save());
  }
  std::optional<foundation::Error> error;
  auto v2 = makeModel(2);
  // A version 2 model opens the version 1 store and adds its new column, note; old rows keep their
  // values and read note as absent.
  auto container = openContainer(file, &error, v2);
  ASSERT_FALSE(error) << error->description();
  auto shelves = container->viewContext()->executeFetchRequest(FetchRequest("Shelf"));
  ASSERT_EQ(shelves.size(), 1u);
  EXPECT_EQ(shelves[0]->valueForKey("label"), Value("old"));
  EXPECT_TRUE(shelves[0]->valueForKey("note").isNone());
  EXPECT_TRUE(shelves[0]->setValueForKey(Value("new"), "note"));
  ASSERT_TRUE(container->viewContext()->save());
  container.reset();
  std::optional<foundation::Error> oldError;
  // Once version 2 has written the store, the default model refuses it.
  openContainer(file, &oldError);  // the older model cannot open the newer store
  EXPECT_TRUE(oldError.has_value());
}

// A child process saves in a loop and reports each committed round; it is killed
// mid-write. Every reopen must find one whole round: the round it last reported, or the one
// after it (committed just before the kill, not yet reported).
TEST_F(StoreTest, KilledWhileSavingTheStoreHoldsTheLastCommittedRound) {
  {
    auto container = openContainer(file);
    // Three shelves at capacity 0 form round 0.
    for (int i = 0; i < 3; ++i) insert<Shelf>(*container->viewContext(), "Shelf")->setCapacity(0);
    ASSERT_TRUE(container->viewContext()->save());
  }  // closed before forking: a connection must not cross a fork
  int lastRound = 0;
  testsupport::KilledWriter writer;
  // This runs in the killed child. Each round sets every shelf's capacity to the round and adds
  // one book in a single save, so after round N the store holds N books and all capacities read N.
  writer.write = [&](const std::function<void(int64_t)>& committed) {
    auto container = openContainer(file);
    auto& context = *container->viewContext();
    context.setPendingChangesScheduler(nullptr);
    auto shelves = context.fetch<Shelf>(FetchRequest("Shelf"));
    // Resumes from the stored round. A writer opened on a store at round 5 writes round 6 next,
    // along with its sixth book.
    int64_t round = shelves[0]->capacity().value_or(0);
    for (;;) {
      ++round;
      for (auto& s : shelves) s->setCapacity(round);
      auto b = insert<Book>(context, "Book");
      b->setTitle(std::to_string(round));
      // round % 3 spreads the books over the three shelves.
      b->setShelf(shelves[static_cast<size_t>(round) % 3].get());
      // A failed save ends the writer without reporting that round.
      if (!context.save()) return;
      committed(round);
    }
  };
  writer.check = [&](int64_t reported) {
    std::optional<foundation::Error> error;
    auto container = openContainer(file, &error);
    ASSERT_FALSE(error) << error->description();
    auto shelves = container->viewContext()->fetch<Shelf>(FetchRequest("Shelf"));
    ASSERT_EQ(shelves.size(), 3u);
    int64_t round = shelves[0]->capacity().value_or(0);
    // All three shelves must show the same round, never a mix of two rounds.
    for (auto& s : shelves) EXPECT_EQ(s->capacity().value_or(0), round);
    EXPECT_TRUE(round == reported || round == reported + 1) << round << " vs " << reported;
    // The book count must equal the round, because each committed round added exactly one book.
    EXPECT_EQ(container->viewContext()->countForFetchRequest(FetchRequest("Book")), static_cast<size_t>(round));
    size_t onShelves = 0;
    for (auto& s : shelves) onShelves += s->books().size();
    // Every book must still be linked to a shelf.
    EXPECT_EQ(onShelves, static_cast<size_t>(round));
    lastRound = static_cast<int>(round);
  };
  testsupport::killMidWrite(6, 20260101, writer);
  EXPECT_GT(lastRound, 0);
}

}  // namespace
}  // namespace coredata::test

namespace coredata::test {
namespace {

// Permission bits only, or 0 when stat fails, a value none of the expected modes equals.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A link where the store is, or on the way to it, is whoever made it's way to the user's
// data: the store is not opened through one, and nothing is made or changed where it leads.
TEST_F(StoreTest, AStoreIsNeverOpenedThroughASymbolicLink) {
  const auto elsewhere = dir.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  {
    // A real store is made first, so the links have something to lead to.
    auto container = openContainer(elsewhere / "Real.sqlite");
    ASSERT_TRUE(container->viewContext()->hasPersistentStore());
  }
  const std::string realBytes = readFile(elsewhere / "Real.sqlite");
  const auto linkedFolder = dir.path() / "LinkedFolder";
  std::filesystem::create_directory_symlink(elsewhere, linkedFolder);
  // The store path itself becomes a link to Real.sqlite.
  std::filesystem::create_symlink(elsewhere / "Real.sqlite", file);
  const struct {
    const char* why;
    std::filesystem::path path;
    const char* says;
  } cases[] = {
      {"the store is a link", file, "The store file is a symbolic link."},
      {"a link to a store that is not there yet", dir.path() / "Dangling.sqlite", "The store file is a symbolic link."},
      {"its folder is a link", linkedFolder / "New.sqlite", "A folder on the store's path is a symbolic link."},
      {"its folder is a link, the store there", linkedFolder / "Real.sqlite",
       "A folder on the store's path is a symbolic link."},
  };
  // A link whose target does not exist yet, so following it would create a file at the far end.
  std::filesystem::create_symlink(elsewhere / "Dangling.sqlite", dir.path() / "Dangling.sqlite");
  for (const auto& c : cases) {
    std::optional<foundation::Error> error;
    auto container = openContainer(c.path, &error);
    ASSERT_TRUE(error.has_value()) << c.why;
    EXPECT_NE(error->description().find(c.says), std::string::npos) << c.why << ": " << error->description();
    EXPECT_FALSE(container->viewContext()->hasPersistentStore()) << c.why;
  }
  // The real store's bytes are unchanged.
  EXPECT_EQ(readFile(elsewhere / "Real.sqlite"), realBytes);
  std::vector<std::string> there;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) there.push_back(entry.path().filename());
  // Nothing was created in elsewhere: no New.sqlite, no Dangling.sqlite and no journal.
  EXPECT_EQ(there, std::vector<std::string>{"Real.sqlite"}) << "nothing made where the links lead";
}

TEST_F(StoreTest, TheStoreAndItsJournalAreTheOwnersAlone) {
  // Under umask 022 a new file would be 0644, yet the store must come out 0600.
  const mode_t old = ::umask(022);
  // A store made under a umask that lets everyone read new files; and one made so before.
  const auto older = dir.path() / "Older.sqlite";
  {
    // An existing empty file, explicitly set to 0644, stands for a store made before; opening must
    // narrow it to 0600 too.
    std::ofstream(older).put('\0');
  }
  std::filesystem::permissions(older, std::filesystem::perms(0644));
  std::filesystem::resize_file(older, 0);
  for (const auto& path : {file, older}) {
    auto container = openContainer(path);
    ASSERT_TRUE(container) << path;
    EXPECT_EQ(modeOf(path), 0600u) << path;
    // A writer's journal takes the store's mode.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock and CREATE TABLE makes SQLite write a rollback journal
    // beside the file, whose mode is checked while it exists.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; CREATE TABLE probe(x); ", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(modeOf(path.string() + "-journal"), 0600u) << path;
    // Rolling back leaves no probe table in the store.
    EXPECT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  ::umask(old);
}

}  // namespace
}  // namespace coredata::test
