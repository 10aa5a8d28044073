/*
 * Checks what the program's delegate does to its store and preferences across launches, saves and
 * its end, each step run in a scratch home from ScopedTestEnvironment with a manual clock and
 * captured console output. Each test makes delegates with launch(), reads counts through the view
 * context, and lets disk and user defaults be the only state one delegate passes to the next.
 * SetUp swaps the fatal-error handler for one that throws FatalEnd, so an ending the code asks for
 * becomes a catchable exception. TearDown clears the shared delegate, the main bundle and the host
 * registries for the next test.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "analytics/config/ZIVUserDefaults.h"
#include "app/AppDelegate.h"
#include "app/FatalError.h"
#include "app/OwnSettings.h"
#include "model/Currency.h"
#include "model/ExpenseType.h"
#include "model/Trip.h"
#include "platform/console/Console.h"
#include "platform/foundation/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/hostframework/RAVApp.h"
#include "platform/ratingprompt/Appirater.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIStoryboard.h"
#include "screens/trips/TallifySettings.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnvironment.h"

namespace tallify {
namespace {

// What a test's fatal handler throws instead of ending the process.
struct FatalEnd {
  // Empty when the fatal end came with no message, as saveViewContextIfChanged's does.
  std::optional<std::string> message;
};

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members that follow env are references into it or are built from it, so env must stay
// declared first: members are initialised in declaration order.
class AppDelegateTest : public ::testing::Test {
 protected:
  testsupport::ScopedTestEnvironment env;
  testsupport::ScopedTemporaryAppHome& home = env.home;
  std::shared_ptr<foundation::ManualClock> clock = env.clock;
  console::ScopedCapture& out = env.out;
  std::filesystem::path store = home.root() / "Documents" / "Tallify.sqlite";
  foundation::UserDefaults& defaults = foundation::UserDefaults::standard();

  // Without this handler a fatal end would stop the whole test binary rather than fail one test.
  void SetUp() override {
    setFatalErrorHandler([](const std::optional<std::string>& message) { throw FatalEnd{message}; });
  }
  // Resets every shared registry a launch touches, so the next test starts as a fresh process
  // would.
  void TearDown() override {
    setFatalErrorHandler(nullptr);
    foundation::Bundle::setMain(std::nullopt);
    AppDelegate::setShared(nullptr);
    hostframework::RAVApp::reset();
    ratingprompt::Appirater::reset();
  }

  // A fresh delegate, as a new process would make; launched.
  std::shared_ptr<AppDelegate> launch() {
    // Each call makes a new delegate, so what it sees comes only from the store file and the
    // defaults left behind.
    auto delegate = std::make_shared<AppDelegate>();
    EXPECT_TRUE(delegate->didFinishLaunchingWithOptions({}));
    return delegate;
  }
  static size_t count(AppDelegate& delegate, const coredata::FetchRequest& request) {
    return delegate.persistentContainer()->viewContext()->countForFetchRequest(request);
  }
  // The distinct codes of the bundled currency list.
  static size_t bundledCodes() {
    // Counts distinct codes by scanning for each opening tag and taking the text up to the next
    // closing tag. For example, two entries of " EUR " count as one code, EUR, once the whitespace
    // is stripped and the set drops the duplicate. Entries that are blank are skipped.
    std::string xml = readFile(*foundation::Bundle::main().pathForResource("currencies", "xml"));
    const std::string open = "<ALPHABETIC_CODE>", close = "</ALPHABETIC_CODE>";
    std::set<std::string> codes;
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
      size_t begin = at + open.size();
      std::string code = xml.substr(begin, xml.find(close, begin) - begin);
      std::erase_if(code, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
      if (!code.empty()) codes.insert(code);
    }
    return codes.size();
  }
};

TEST_F(AppDelegateTest, FirstLaunchSeedsOnceAndLaterLaunchesAddNothing) {
  auto first = launch();
  auto firstRun = defaults.dateForKey(AppDelegate::kFirstRunKey);
  ASSERT_TRUE(firstRun.has_value());
  EXPECT_EQ(*firstRun, clock->now());
  const size_t codes = bundledCodes();
  // A floor, so that a parse which finds nothing cannot make the equality below pass by comparing
  // zero with zero.
  EXPECT_GT(codes, 100u);
  EXPECT_EQ(count(*first, Currency::fetchRequest()), codes);
  EXPECT_EQ(out.text(), "No errors - currencies count : " + std::to_string(codes) + "\n");
  EXPECT_EQ(count(*first, ExpenseType::fetchRequest()), 2u);
  EXPECT_EQ(count(*first, Trip::fetchRequest()), 0u);
  EXPECT_TRUE(std::filesystem::exists(store));
  ASSERT_NE(first->persistentContainer()->viewContext()->undoManager(), nullptr);
  // Drops the first delegate before the next launch, so that launch opens the store as a new
  // process would.
  first.reset();

  // An hour later: if the second launch rewrote the first-run date, the new date would differ from
  // firstRun.
  clock->advance(3600);
  auto second = launch();
  EXPECT_EQ(defaults.dateForKey(AppDelegate::kFirstRunKey), firstRun);
  EXPECT_EQ(count(*second, Currency::fetchRequest()), codes);
  EXPECT_EQ(count(*second, ExpenseType::fetchRequest()), 2u);
  second.reset();

  // The defaults were lost but the store survived: seeding again adds nothing, and the
  // expense types are still found.
  defaults.removeObjectForKey(AppDelegate::kFirstRunKey);
  // With no first-run key the delegate seeds again; the counts show that the seeding adds no
  // duplicates to rows already in the store.
  auto third = launch();
  EXPECT_TRUE(defaults.dateForKey(AppDelegate::kFirstRunKey).has_value());
  EXPECT_EQ(count(*third, Currency::fetchRequest()), codes);
  auto* context = third->persistentContainer()->viewContext().get();
  EXPECT_NE(ExpenseType::getDefaultExpenseType(context), nullptr);
  EXPECT_NE(ExpenseType::getDebtTransferExpenseType(context), nullptr);
}

TEST_F(AppDelegateTest, AFirstRunValueOfAnyTypeCountsAsSeeded) {
  // Only the key's presence is checked: a string there skips all seeding and is left untouched.
  ASSERT_TRUE(defaults.setString("yes", AppDelegate::kFirstRunKey));
  auto delegate = launch();
  EXPECT_EQ(count(*delegate, Currency::fetchRequest()), 0u);
  EXPECT_EQ(count(*delegate, ExpenseType::fetchRequest()), 0u);
  EXPECT_EQ(defaults.stringForKey(AppDelegate::kFirstRunKey), "yes");
}

TEST_F(AppDelegateTest, AMissingCurrencyListStillSeedsTheTypes) {
  // A main bundle rooted at the scratch home has no currency list, so no currencies are seeded and
  // nothing is printed, yet the two expense types and the first-run date still are.
  foundation::Bundle::setMain(foundation::Bundle(home.root().string()));
  auto delegate = launch();
  EXPECT_EQ(count(*delegate, Currency::fetchRequest()), 0u);
  EXPECT_EQ(count(*delegate, ExpenseType::fetchRequest()), 2u);
  EXPECT_TRUE(defaults.dateForKey(AppDelegate::kFirstRunKey).has_value());
  EXPECT_EQ(out.text(), "");
}

TEST_F(AppDelegateTest, SavingWritesOnlyWhenThereAreChanges) {
  auto delegate = launch();
  auto before = std::filesystem::last_write_time(store);
  std::string bytes = readFile(store);
  // With no changes the save must not touch the file: both its time and its bytes are compared.
  delegate->saveContext();
  EXPECT_EQ(std::filesystem::last_write_time(store), before);
  EXPECT_EQ(readFile(store), bytes);

  auto* context = delegate->persistentContainer()->viewContext().get();
  Trip::initWithContext(context)->setName("Alps");
  delegate->applicationWillTerminate();
  EXPECT_FALSE(context->hasChanges());
  Trip::initWithContext(context);
  // saveViewContextIfChanged works through the shared delegate, so that delegate is set first.
  AppDelegate::setShared(delegate);
  saveViewContextIfChanged();
  EXPECT_FALSE(context->hasChanges());
  delegate.reset();
  // A fresh launch reads the store, which shows that both trips, one from each save path, reached
  // disk.
  EXPECT_EQ(count(*launch(), Trip::fetchRequest()), 2u);
}

TEST_F(AppDelegateTest, AStoreThatCannotBeLoadedEndsWithTheUnresolvedErrorText) {
  std::filesystem::create_directories(store.parent_path());
  // Fills the store with bytes that the store cannot read as a database, which produces the load
  // error the test expects.
  std::ofstream(store, std::ios::binary) << std::string(8192, '\x7f');
  std::string bytes = readFile(store);
  AppDelegate delegate;
  try {
    // The store is loaded lazily, on the first call to persistentContainer, and a failed load goes
    // to the fatal handler.
    delegate.persistentContainer();
    FAIL() << "the process should have ended";
  } catch (const FatalEnd& end) {
    ASSERT_TRUE(end.message.has_value());
    EXPECT_EQ(*end.message,
              "Unresolved error Error Domain=CoreDataErrorDomain Code=134080 \"The store file is not a readable "
              "database.\", {path = " +
                  store.string() +
                  "; reason = The store file is not a readable database.; sqliteErrorCode = 26; "
                  "sqliteErrorMessage = file is not a database}");
  }
  // A failed load must leave the unreadable file exactly as it was found.
  EXPECT_EQ(readFile(store), bytes);
}

TEST_F(AppDelegateTest, FailedSavesEndTheProcess) {
  auto delegate = launch();
  AppDelegate::setShared(delegate);
  auto* context = delegate->persistentContainer()->viewContext().get();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
  // A second connection holds an exclusive lock, so every save from the delegate fails until the
  // rollback below.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  Trip::initWithContext(context);
  try {
    delegate->saveContext();
    FAIL() << "saveContext should have ended the process";
  } catch (const FatalEnd& end) {
    ASSERT_TRUE(end.message.has_value());
    EXPECT_TRUE(end.message->starts_with("Unresolved error Error Domain=CoreDataErrorDomain Code=134030"))
        << *end.message;
  }
  // The free function ends with no message, unlike saveContext, which passes the error text.
  try {
    saveViewContextIfChanged();
    FAIL() << "saveViewContextIfChanged should have ended the process";
  } catch (const FatalEnd& end) {
    EXPECT_FALSE(end.message.has_value());
  }
  // Releases the lock, so later tests and TearDown do not meet a locked store.
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// The program's end saves what is not saved yet; when the store cannot take it, the end
// goes on: no fatal end, but the error, which changes are lost, the store and what to do on
// standard error, and the delegate says the save failed (the program's status becomes 1).
TEST_F(AppDelegateTest, AFailedSaveAtTheEndSaysWhatIsLostAndEndsNothing) {
  auto delegate = launch();
  auto* context = delegate->persistentContainer()->viewContext().get();
  Trip::initWithContext(context)->setName("Alps");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The flag stays false until a save at the end has failed.
  EXPECT_FALSE(delegate->terminationSaveFailed());
  try {
    // The end of the program must not reach the fatal handler; a throw is caught here and recorded
    // as a failure, not passed on.
    delegate->applicationWillTerminate();
  } catch (const FatalEnd& end) {
    ADD_FAILURE() << "the end of the program ended the process: " << end.message.value_or("(no message)");
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(delegate->terminationSaveFailed());
  const std::string said = env.err.text();
  const size_t error = said.find("Unresolved error Error Domain=CoreDataErrorDomain Code=134030");
  const size_t lost = said.find("Tallify could not save its last changes (new: 1 Trip) to its store " + store.string() +
                                "; they are lost. Free some space on its disk");
  EXPECT_NE(error, std::string::npos) << said;
  EXPECT_NE(lost, std::string::npos) << said;
  // The error must be printed before the lines that name what is lost.
  EXPECT_LT(error, lost) << said;
  EXPECT_TRUE(context->hasChanges()) << "the change is kept as it was";
}

// The way out's write of the preferences fails for the application's own settings alone:
// the keys the analytics library keeps in the same file wait for the library's own writes
// (which say their failures themselves), and a file left as found is never written. A
// setting lost is named, with the error, the file and what to do; one that the next start
// reads as it is now is not lost: never written, it holds the default its reader stores
// (the user never chose it), or it was changed back.
TEST_F(AppDelegateTest, TheEndsWriteOfThePreferencesFailsForTheAppsOwnSettingsAlone) {
  auto delegate = launch();
  // Removes both settings and writes the file, so that each row below starts with neither setting
  // stored in it.
  defaults.removeObjectForKey(Currency::kDefaultCurrencyKey);
  defaults.removeObjectForKey(TallifySettings::kPhotosToCameraRollKey);
  ASSERT_TRUE(defaults.synchronize());
  auto* context = delegate->persistentContainer()->viewContext().get();
  const std::string notSaved = "Tallify could not save its settings to its preferences " +
                               defaults.domainFilePath().string() + " (not saved: ";
  const struct {
    const char* name;
    std::function<void()> change;
    // The text unsavedSettings should report for this row, which is also the list of settings
    // printed as lost.
    std::string lost;  // "" for nothing
  } rows[] = {
      {"a key of the analytics library",
       [] { analytics::ZIVUserDefaults::standardUserDefaults().setInteger(3, "measurement_state"); }, ""},
      {"the default currency and the photos switch at their first read, untouched",
       [&] {
         (void)Currency::defaultCurrency(context);
         EXPECT_TRUE(TallifySettings::photosToCameraRollEnabled());
         ASSERT_EQ(defaults.keysNotWritten({Currency::kDefaultCurrencyKey, TallifySettings::kPhotosToCameraRollKey}),
                   (std::vector<std::string>{Currency::kDefaultCurrencyKey, TallifySettings::kPhotosToCameraRollKey}))
             << "both stored, neither written";
       },
       ""},
      {"the default currency and the photos switch",
       [&] {
         ASSERT_TRUE(defaults.setString("AFN", Currency::kDefaultCurrencyKey));
         defaults.setBool(false, TallifySettings::kPhotosToCameraRollKey);
       },
       "the default currency (AFN), the photos switch (off)"},
      {"the photos switch changed and changed back",
       [&] {
         defaults.setBool(true, TallifySettings::kPhotosToCameraRollKey);
         defaults.setBool(false, TallifySettings::kPhotosToCameraRollKey);
       },
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    console::ScopedCapture said(console::Channel::StandardError);
    {
      // A file-size limit of zero makes every write that grows a file fail until the block ends
      // and the limit is lifted.
      testsupport::ScopedFileSizeLimit limit(0);
      ASSERT_TRUE(limit.set());
      row.change();
      EXPECT_EQ(unsavedSettings(), row.lost);
      // The write reports success exactly when nothing of the application's own settings is lost.
      EXPECT_EQ(writeSettingsOnTheWayOut(), row.lost.empty());
    }
    // Rows that lose nothing must print no lost-settings line; rows that lose settings must print
    // the system error and then the full message naming them.
    if (row.lost.empty()) {
      EXPECT_EQ(said.text().find(notSaved), std::string::npos) << said.text();
    } else {
      EXPECT_NE(said.text().find("tallify: Error Domain=POSIXErrorDomain Code=27"), std::string::npos) << said.text();
      EXPECT_NE(said.text().find(notSaved + row.lost +
                                 "); they are lost. Writing it passed Tallify's file-size limit (ulimit -f), which "
                                 "allows files of at most 0 KiB. Raise that limit before Tallify starts again.\n"),
                std::string::npos)
          << said.text();
    }
    // This also leaves everything written, so the next row starts from a saved file.
    EXPECT_TRUE(writeSettingsOnTheWayOut()) << "the limit gone, it writes them";
    EXPECT_EQ(unsavedSettings(), "");
  }

  // A folder in the file's place, found at the read: nothing is written there, and nothing
  // is claimed lost for it.
  foundation::UserDefaults::discardInMemoryDomains();
  std::filesystem::remove(defaults.domainFilePath());
  std::filesystem::create_directory(defaults.domainFilePath());
  console::ScopedCapture said(console::Channel::StandardError);
  ASSERT_TRUE(defaults.setString("AFN", Currency::kDefaultCurrencyKey));
  EXPECT_EQ(unsavedSettings(), "");
  // With a folder in place of the file, the write reports success and nothing is named as lost.
  EXPECT_TRUE(writeSettingsOnTheWayOut());
  EXPECT_EQ(said.text().find(notSaved), std::string::npos) << said.text();
}

}  // namespace
}  // namespace tallify
