// The running program and its app home: one program per home; an access token that other
// users could read replaced by a new one, however the start that found it so ends; and
// what the program finds where it keeps its own folders and files (links, other accounts'
// entries, a lock file that is not its own), which ends the start with a message naming
// it and what to do, before anything is written there.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/HomeEntries.h"
#include "tests/app/ProgramHome.h"
#include "tests/app/TallifyProcess.h"
#include "tests/support/FolderChain.h"

namespace tallify {
namespace {

namespace fs = std::filesystem;
using testsupport::TallifyProcess;
using testsupport::bytesOf;
using testsupport::kAddressLine;

// The address a program printed: "http://127.0.0.1:PORT/?token=TOKEN".
struct Address {
  int port = 0;
  std::string token;
};
std::optional<Address> printedAddress(const std::string& output) {
  const size_t at = output.find(kAddressLine);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + std::string(kAddressLine).size();
  const std::string line = output.substr(from, output.find('\n', from) - from);
  const std::string start = "http://127.0.0.1:", query = "/?token=";
  const size_t tokenAt = line.find(query);
  if (line.rfind(start, 0) != 0 || tokenAt == std::string::npos) return std::nullopt;
  return Address{std::stoi(line.substr(start.size(), tokenAt - start.size())), line.substr(tokenAt + query.size())};
}

// An account the tests running as root give entries to.
constexpr uid_t kOtherAccount = 65534;

unsigned modeOf(const fs::path& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

// The names in the folder `folder`, sorted.
std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The status the program on `port` answers a request for its tree with `token`.
int treeStatusWith(int port, const std::string& token) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(60));
  auto answer = client.Get("/api/tree", {{"X-Tallify-Token", token}});
  return answer ? answer->status : -1;
}

// How a start on `home` ended: its status (nothing when it did not exit by itself) and what
// it printed.
struct Ended {
  std::optional<int> status;
  std::string output;
};
Ended startToItsEnd(const fs::path& home, const std::vector<std::string>& environment = {},
                    const std::vector<std::string>& launch = {}) {
  TallifyProcess program(home, {}, environment, launch);
  Ended ended;
  if (program.waitForOutput(kAddressLine)) {
    ended.status = program.stop();
  } else {
    ended.status = program.waitForExit();
  }
  ended.output = program.output();
  return ended;
}

// The token a first start on `home` printed, that program stopped again by SIGTERM; ""
// when it printed none or did not stop cleanly.
std::string firstStartsToken(const fs::path& home) {
  const Ended ended = startToItsEnd(home);
  return ended.status == 0 ? printedAddress(ended.output).value_or(Address{}).token : "";
}

using HomeRunningProgram = testsupport::ProgramHomeTest;

// A second start on a home in use is refused: it says which program holds the home and
// ends with status 1 before it reads or changes anything there (the store's bytes stay as
// they are, and a file left open to others is not narrowed). The lock goes with its holder,
// however that ends: after a SIGKILL the next start takes the home.
TEST_F(HomeRunningProgram, OneProgramPerHomeAndAKilledHolderLetsTheNextOneIn) {
  TallifyProcess holder(home_, {}, {});
  ASSERT_TRUE(holder.started());
  ASSERT_TRUE(holder.waitForOutput(kAddressLine)) << holder.output();
  const auto address = printedAddress(holder.output());
  ASSERT_TRUE(address) << holder.output();
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  const std::string storeBytes = bytesOf(store);
  ASSERT_FALSE(storeBytes.empty());
  const fs::path note = home_ / "Documents" / "note.txt";
  std::ofstream(note) << "open to others\n";
  fs::permissions(note, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  {
    TallifyProcess second(home_, {}, {});
    ASSERT_TRUE(second.started());
    EXPECT_FALSE(second.waitForOutput(kAddressLine)) << "it serves beside the holder";
    EXPECT_EQ(second.stop(), 1) << second.output();
    const std::string said = "another Tallify is using this home, " + home_.string() + ", at http://127.0.0.1:" +
                             std::to_string(address->port) + "/.";
    EXPECT_NE(second.output().find(said), std::string::npos) << second.output();
    EXPECT_EQ(second.output().find(address->token), std::string::npos) << "the holder's token is not shown";
  }
  EXPECT_EQ(bytesOf(store), storeBytes);
  EXPECT_EQ(fs::status(note).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(treeStatusWith(address->port, address->token), 200) << "the holder serves on";

  holder.killNow();
  TallifyProcess next(home_, {}, {});
  ASSERT_TRUE(next.started());
  EXPECT_TRUE(next.waitForOutput(kAddressLine)) << next.output();
  EXPECT_EQ(next.stop(), 0) << next.output();
}

// A run ended in the middle of a write of its preferences leaves the write's temporary
// file behind. The next start, once it holds the home, removes such files and nothing else
// of Library/Preferences; a start refused on a home in use removes none, for they may be
// the holder's writes under way.
TEST_F(HomeRunningProgram, ThePreferencesTemporaryFilesGoAtTheStartThatHoldsTheHome) {
  const fs::path preferences = home_ / "Library" / "Preferences";
  const struct {
    const char* name;
    bool folder;
    bool stays;
  } entries[] = {
      {".com.tallify.app.plist.tmp-a1B2c3", false, false},
      {".ZIVAnalyticsSuiteName.plist.tmp-Zz09xY", false, false},
      {".com.tallify.app.plist.tmp-a1B2c", false, true},  // not the six characters of a write's
      {".notes.txt.tmp-a1B2c3", false, true},             // not a preferences file's
      {"com.tallify.app.plist.tmp-a1B2c3", false, true},  // not hidden as a write's
      {".kept.plist.tmp-a1B2c3", true, true},             // a folder
  };
  fs::create_directories(preferences);
  for (const auto& entry : entries) {
    if (entry.folder) {
      fs::create_directory(preferences / entry.name);
    } else {
      std::ofstream(preferences / entry.name) << "partly written";
    }
  }
  TallifyProcess holder(home_, {}, {});
  ASSERT_TRUE(holder.waitForOutput(kAddressLine)) << holder.output();
  for (const auto& entry : entries) {
    EXPECT_EQ(fs::exists(fs::symlink_status(preferences / entry.name)), entry.stays) << entry.name;
  }

  const fs::path holders = preferences / ".com.tallify.app.plist.tmp-Held01";
  std::ofstream(holders) << "being written";
  const Ended refused = startToItsEnd(home_);
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_EQ(bytesOf(holders), "being written") << "a temporary file of the holder's was removed";
  EXPECT_EQ(holder.stop(), 0) << holder.output();
}

// A token that other users could read (every folder down to it searchable by them, and
// the file readable) may have been read: the start that narrows the home makes a new one,
// says so, and the old address is refused. A home merely wider than the folders and file
// of its token keeps the token, so its printed address stays the same.
TEST_F(HomeRunningProgram, ATokenOthersCouldReadIsReplaced) {
  const fs::path library = home_ / "Library";
  const fs::path support = library / "Application Support";
  const fs::path tokenFile = support / "AccessToken";
  const char* kReplacedSentence = "other users could read the access token, so it was replaced by a new one";
  using P = fs::perms;
  const P folder0777 = P::all, folder0755 = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec,
          folder0750 = P::owner_all | P::group_read | P::group_exec, folder0700 = P::owner_all;
  const P file0644 = P::owner_read | P::owner_write | P::group_read | P::others_read,
          file0640 = P::owner_read | P::owner_write | P::group_read, file0600 = P::owner_read | P::owner_write;
  const struct {
    const char* name;
    P home, library, support, token;
    bool replaced;
  } cases[] = {
      {"folders 0777, token 0644", folder0777, folder0777, folder0777, file0644, true},
      {"home 0755 over a private token", folder0755, folder0700, folder0700, file0600, false},
      {"a token 0644 behind a private folder", folder0755, folder0755, folder0700, file0644, false},
      {"folders 0755, token 0600", folder0755, folder0755, folder0755, file0600, false},
      {"readable by the group", folder0750, folder0750, folder0750, file0640, true},
  };

  std::string token = firstStartsToken(home_);
  ASSERT_EQ(token.size(), 64u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(tokenFile, c.token);
    fs::permissions(support, c.support);
    fs::permissions(library, c.library);
    fs::permissions(home_, c.home);
    TallifyProcess program(home_, {}, {});
    ASSERT_TRUE(program.waitForOutput(kAddressLine)) << program.output();
    const auto address = printedAddress(program.output());
    ASSERT_TRUE(address) << program.output();
    EXPECT_NE(program.output().find("took the access of other users away"), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find(kReplacedSentence) != std::string::npos, c.replaced) << program.output();
    EXPECT_EQ(address->token != token, c.replaced);
    EXPECT_EQ(fs::status(tokenFile).permissions() & P::all, file0600);
    EXPECT_EQ(treeStatusWith(address->port, address->token), 200);
    if (c.replaced) {
      EXPECT_EQ(treeStatusWith(address->port, token), 401) << "the old token is refused";
    }
    EXPECT_EQ(program.stop(), 0);
    token = address->token;
  }
}

// An exposed token is never accepted again, however the start that found it exposed ends:
// with a store that cannot be opened (status 1), or at once, as a kill ends it, at each
// step from finding the exposure to the new token being in place. The next start, the
// store mended, prints a new token, and the old one is refused. Only a start that wrote the
// new token says it replaced it.
TEST_F(HomeRunningProgram, AnExposedTokenIsReplacedHoweverTheStartThatFoundItEnds) {
  const fs::path library = home_ / "Library";
  const fs::path support = library / "Application Support";
  const fs::path tokenFile = support / "AccessToken";
  const fs::path store = home_ / "Documents" / "Tallify.sqlite";
  const char* kReplacedSentence = "could read the access token, so it was replaced by a new one";
  std::string token = firstStartsToken(home_);
  ASSERT_EQ(token.size(), 64u);
  const std::string storeBytes = bytesOf(store);
  const struct {
    const char* name;
    const char* endAt;  // nullptr: the store cannot be opened
  } cases[] = {
      {"a store that cannot be opened", nullptr},
      {"ended as the exposure is found", "exposure-found"},
      {"ended with the old token deleted", "token-removed"},
      {"ended with the home narrowed", "home-narrowed"},
      {"ended with the app launched, before the new token", "launched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(tokenFile, fs::perms(0644));
    for (const fs::path& folder : {support, library, home_}) fs::permissions(folder, fs::perms::all);
    if (!c.endAt) std::ofstream(store, std::ios::binary | std::ios::trunc) << std::string(4096, 'Z');
    {
      std::vector<std::string> environment;
      if (c.endAt) environment.push_back(std::string("TALLIFY_TEST_END_START_AT=") + c.endAt);
      TallifyProcess failing(home_, {}, environment);
      ASSERT_TRUE(failing.started());
      const auto status = failing.waitForExit();
      if (c.endAt) {
        EXPECT_FALSE(status) << "ended by itself: " << failing.output();
      } else {
        EXPECT_EQ(status, 1) << failing.output();
        EXPECT_NE(failing.output().find("Unresolved error "), std::string::npos) << failing.output();
        EXPECT_NE(failing.output().find("Tallify cannot open its store " + store.string()), std::string::npos)
            << failing.output();
      }
      EXPECT_EQ(failing.output().find(kAddressLine), std::string::npos) << failing.output();
      EXPECT_EQ(failing.output().find(kReplacedSentence), std::string::npos) << failing.output();
    }
    if (!c.endAt) std::ofstream(store, std::ios::binary | std::ios::trunc) << storeBytes;

    TallifyProcess next(home_, {}, {});
    ASSERT_TRUE(next.waitForOutput(kAddressLine)) << next.output();
    const auto address = printedAddress(next.output());
    ASSERT_TRUE(address) << next.output();
    EXPECT_NE(address->token, token) << "the exposed token is taken again";
    EXPECT_EQ(treeStatusWith(address->port, address->token), 200);
    EXPECT_EQ(treeStatusWith(address->port, token), 401) << "the old token is refused";
    EXPECT_EQ(next.stop(), 0) << next.output();
    EXPECT_EQ(bytesOf(tokenFile), address->token + "\n");
    token = address->token;
  }
}

class HomeEntriesRunningProgram : public testsupport::ProgramHomeTest {
 protected:
  fs::path store() const { return home_ / "Documents" / "Tallify.sqlite"; }
  fs::path tokenFile() const { return home_ / "Library" / "Application Support" / "AccessToken"; }
};

// A home the program may not use, examined before anything is written in it, the lock
// file included: folders that are links to folders elsewhere (which another account could
// have made while the home was open), a chain of folders deeper than the examination goes
// or whose paths the system does not take (the advice fits: no "cannot list", no chmod),
// and, run as an account of its own, a home that root owns, open to all. The start ends
// naming the entry and what to do, and nothing is made in the home or where a link leads.
TEST_F(HomeEntriesRunningProgram, AHomeItMayNotUseEndsTheStartWithNothingWrittenInIt) {
  const fs::path outside = root_ / "outside", tmp = home_ / "tmp";
  const std::string deepName = "d", longName(250, 'n');
  fs::path tooDeep = tmp;
  for (int level = 0; level <= foundation::kDeepestHomeFolder; ++level) tooDeep /= deepName;
  const auto account = testsupport::unprivilegedAccount(root_);
  ASSERT_TRUE(account) << "the program cannot be run as an account of its own";
  const struct {
    const char* name;
    std::function<void()> make;
    std::string says;
    bool asAccount = false;  // run as an account that is not the home's owner
  } cases[] = {
      {"Documents a link", [&] { fs::create_directory_symlink(outside, home_ / "Documents"); },
       (home_ / "Documents").string() + " is a symbolic link"},
      {"Library/Preferences a link",
       [&] {
         fs::create_directories(home_ / "Library");
         fs::create_directory_symlink(outside, home_ / "Library" / "Preferences");
       },
       (home_ / "Library" / "Preferences").string() + " is a symbolic link"},
      {"3,000 folders deep in tmp", [&] { ASSERT_TRUE(testsupport::makeFolderChain(tmp, deepName, 3000)); },
       tooDeep.string() + " lies more than " + std::to_string(foundation::kDeepestHomeFolder) + " folders deep"},
      {"a path longer than the system takes in tmp",
       [&] { ASSERT_TRUE(testsupport::makeFolderChain(tmp, longName, 20)); },
       " holds entries whose paths are longer than this system takes"},
      {"a home of root's open to all", [&] { fs::permissions(home_, fs::perms::all); },
       home_.string() + " belongs to the account root (user ID 0)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asAccount && ::geteuid() != 0) continue;  // only root can make a home that is not the tester's
    fs::remove_all(home_);
    fs::remove_all(outside);
    fs::create_directories(tmp);
    fs::create_directories(outside);
    ASSERT_NO_FATAL_FAILURE(c.make());
    const auto before = entriesOf(home_);
    const Ended ended = c.asAccount ? startToItsEnd(home_, account->environment, account->launch) : startToItsEnd(home_);
    testsupport::removeFolderChain(tmp, deepName);
    testsupport::removeFolderChain(tmp, longName);
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find(c.says), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("then start Tallify again."), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("cannot list"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("chmod"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find(kAddressLine), std::string::npos) << ended.output;
    EXPECT_TRUE(fs::is_empty(outside)) << "written where the link leads";
    EXPECT_FALSE(fs::exists(fs::symlink_status(home_ / "tallify.lock"))) << "the lock file was made";
    EXPECT_EQ(entriesOf(home_), before) << "made in the home";
  }
}

// The home's own path may be the user's link to it, and so may the settings the program
// only reads: such a home starts and serves, and its store is where the link leads.
TEST_F(HomeEntriesRunningProgram, TheHomesOwnLinkAndLinkedSettingsAreTheUsers) {
  const fs::path real = root_ / "real";
  const fs::path settings = root_ / "settings";
  fs::create_directories(real / "Library" / "Application Support");
  fs::create_directories(settings);
  std::ofstream(settings / "AppEnvironment.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
  fs::create_symlink(settings / "AppEnvironment.plist", real / "Library" / "AppEnvironment.plist");
  std::ofstream(settings / "smtp.json") << "{}";
  fs::create_symlink(settings / "smtp.json", real / "Library" / "Application Support" / "smtp.json");
  fs::create_directory_symlink(real, home_);
  const Ended ended = startToItsEnd(home_);
  EXPECT_EQ(ended.status, 0) << ended.output;
  EXPECT_EQ(printedAddress(ended.output).value_or(Address{}).token.size(), 64u) << ended.output;
  EXPECT_GT(fs::file_size(real / "Documents" / "Tallify.sqlite"), 0u);
  EXPECT_TRUE(fs::is_symlink(real / "Library" / "Application Support" / "smtp.json"));
}

// The narrowing changes only the program's own: the home itself (0700), and its places with
// all in them (the lock file, Documents, Library, tmp, Pictures), each counted. The other
// entries of a home shared with other work keep their modes, a link its target, and are
// not counted; so does a folder where a preferences file belongs, with all it holds, which
// the examination after the narrowing does not enter either (a folder in it that its owner
// cannot list ends no start).
TEST_F(HomeEntriesRunningProgram, TheNarrowingChangesOnlyTheProgramsOwn) {
  const auto account = testsupport::unprivilegedAccount(root_);
  ASSERT_TRUE(account) << "the program cannot be run as an account of its own";
  const fs::path outside = root_ / "outside", link = home_ / "to-outside";
  const std::string preferencesFolder = "Library/Preferences/com.tallify.app.plist";
  const struct {
    std::string path;  // in the home
    bool folder;
    unsigned before, after;
  } entries[] = {
      {"", true, 0755, 0700},
      {".bashrc", false, 0644, 0644},
      {"public_html", true, 0755, 0755},
      {"public_html/index.html", false, 0644, 0644},
      {"drop", true, 01777, 01777},
      {"tallify.lock", false, 0666, 0600},
      {"Documents", true, 0755, 0700},
      {"Documents/note.txt", false, 0644, 0600},
      {"Library", true, 0755, 0700},
      {"Library/Preferences", true, 0755, 0700},
      {preferencesFolder, true, 0755, 0755},
      {preferencesFolder + "/held.plist", false, 0644, 0644},
      {preferencesFolder + "/closed", true, 0300, 0300},
      {"tmp", true, 0755, 0700},
      {"tmp/report.pdf", false, 0644, 0600},
      {"Pictures", true, 0775, 0700},
      {"Pictures/IMG_20260110-120000-1.jpg", false, 0664, 0600},
  };
  std::vector<fs::path> made = {outside, link};
  for (const auto& entry : entries) {
    made.push_back(home_ / entry.path);
    if (entry.folder) {
      fs::create_directories(made.back());
    } else {
      std::ofstream(made.back()) << "the user's\n";
    }
  }
  std::ofstream(outside) << "someone's file\n";
  fs::create_symlink(outside, link);
  ASSERT_TRUE(account->owned(made));
  fs::permissions(outside, fs::perms(0644));
  for (const auto& entry : entries) fs::permissions(home_ / entry.path, fs::perms(entry.before));

  const Ended ended = startToItsEnd(home_, account->environment, account->launch);
  EXPECT_EQ(ended.status, 0) << ended.output;
  EXPECT_NE(ended.output.find("took the access of other users away from 10 item(s) in " + home_.string() + "\n"),
            std::string::npos)
      << ended.output;
  for (const auto& entry : entries) EXPECT_EQ(modeOf(home_ / entry.path), entry.after) << entry.path;
  EXPECT_EQ(fs::read_symlink(link), outside);
  EXPECT_EQ(modeOf(outside), 0644u);
}

// What stands where the program keeps its lock file or its token and is not its own file
// is refused with what it is and what to do, and nothing is written to it: a hard link to
// the store (the lock would empty it and write the address into it), a link, a FIFO. A
// lock file with wider modes is the program's own, made 0600, and counted as narrowed.
TEST_F(HomeEntriesRunningProgram, ALockFileOrTokenThatIsNotTheProgramsOwnIsRefused) {
  ASSERT_EQ(firstStartsToken(home_).size(), 64u);
  const fs::path lock = home_ / "tallify.lock";
  const fs::path outside = root_ / "outside-file";
  const std::string token = bytesOf(tokenFile());
  const struct {
    const char* name;
    fs::path path;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"the lock, a hard link to the store", lock, [&] { fs::create_hard_link(store(), lock); },
       " has 2 names (hard links)"},
      {"the lock, a symbolic link", lock, [&] { fs::create_symlink(outside, lock); }, " is a symbolic link"},
      {"the lock, a FIFO", lock, [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       " is a FIFO, not a regular file"},
      {"the token, a symbolic link", tokenFile(), [&] { fs::create_symlink(outside, tokenFile()); },
       " is a symbolic link"},
      {"the token, a FIFO", tokenFile(), [&] { ASSERT_EQ(::mkfifo(tokenFile().c_str(), 0600), 0); },
       " is a FIFO, not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(outside) << "someone's file\n";
    fs::remove(c.path);
    ASSERT_NO_FATAL_FAILURE(c.make());
    const std::string storeBytes = bytesOf(store());
    const Ended ended = startToItsEnd(home_);
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find(c.path.string() + c.says), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("then start Tallify again."), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("Too many levels of symbolic links"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find(kAddressLine), std::string::npos) << ended.output;
    EXPECT_TRUE(bytesOf(store()) == storeBytes) << "the store was written";
    EXPECT_EQ(bytesOf(outside), "someone's file\n");
    fs::remove(c.path);
    if (c.path == tokenFile()) std::ofstream(tokenFile()) << token;
  }
  // The store took no harm: the next start opens it and keeps the token.
  std::ofstream(lock).close();
  fs::permissions(lock, fs::perms(04777));
  fs::permissions(tokenFile(), fs::perms(0600));
  const Ended ended = startToItsEnd(home_);
  EXPECT_EQ(ended.status, 0) << ended.output;
  EXPECT_EQ(printedAddress(ended.output).value_or(Address{}).token + "\n", token);
  EXPECT_EQ(modeOf(lock), 0600u);
  EXPECT_NE(ended.output.find("took the access of other users away from 1 item(s) in " + home_.string() + "\n"),
            std::string::npos)
      << ended.output;
}

// A folder of the home that its owner may search but not list hides what is in it from a
// check that lists folders, while the program still opens names inside: another account's
// link there (Library/Preferences, to that account's folder) would take the preferences.
// The narrowing opens a folder it narrows to its owner, so the link is found; a folder
// left so (the home private, nothing to narrow) ends the start, naming it. Either way
// nothing is written where the link leads.
TEST_F(HomeEntriesRunningProgram, AFolderItsOwnerCannotListIsNoWayAroundTheCheckOfLinks) {
  const auto account = testsupport::unprivilegedAccount(root_);
  ASSERT_TRUE(account) << "the program cannot be run as an account of its own";
  const fs::path library = home_ / "Library", outside = root_ / "elsewhere";
  const struct {
    const char* name;
    unsigned home, library;
    std::string says;
    unsigned libraryAfter;
  } cases[] = {
      {"a home open to others, Library 0333", 0777, 0333, (library / "Preferences").string() + " is a symbolic link",
       0700},
      {"a private home, Library 0300", 0700, 0300, library.string() + " is a folder Tallify cannot list", 0300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home_);
    fs::remove_all(outside);
    fs::create_directories(library);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, library / "Preferences");
    ASSERT_TRUE(account->owned({home_, library, outside}));
    fs::permissions(library, fs::perms(c.library));
    fs::permissions(home_, fs::perms(c.home));
    const Ended ended = startToItsEnd(home_, account->environment, account->launch);
    EXPECT_EQ(ended.status, 1) << ended.output;
    EXPECT_NE(ended.output.find("tallify: " + c.says), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("then start Tallify again."), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find(kAddressLine), std::string::npos) << ended.output;
    EXPECT_TRUE(fs::is_empty(outside)) << "written where the link leads";
    EXPECT_EQ(modeOf(library), c.libraryAfter);
    fs::permissions(library, fs::perms(0700));
  }
}

// Another account's entries, where the test may make them (as root): its folder where
// Documents belongs ends the start naming it, before the store is made in it; its token
// file in a home open to it is replaced as one others could read, without a word of
// access that could not be taken away from it.
TEST_F(HomeEntriesRunningProgram, AnotherAccountsFolderEndsTheStartAndItsTokenIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give an entry to another account";
  ASSERT_EQ(firstStartsToken(home_).size(), 64u);
  const std::string oldToken = bytesOf(tokenFile());
  const fs::path documents = home_ / "Documents";
  fs::remove_all(documents);
  fs::create_directory(documents);
  ASSERT_EQ(::chown(documents.c_str(), kOtherAccount, kOtherAccount), 0);
  Ended ended = startToItsEnd(home_);
  EXPECT_EQ(ended.status, 1) << ended.output;
  EXPECT_NE(ended.output.find("tallify: " + documents.string() + " belongs to "), std::string::npos) << ended.output;
  EXPECT_TRUE(fs::is_empty(documents)) << "the store was made in another account's folder";

  fs::remove_all(documents);
  for (const fs::path& folder : {home_, home_ / "Library", tokenFile().parent_path()}) {
    fs::permissions(folder, fs::perms::all);
  }
  ASSERT_EQ(::chown(tokenFile().c_str(), kOtherAccount, kOtherAccount), 0);
  ended = startToItsEnd(home_);
  EXPECT_EQ(ended.status, 0) << ended.output;
  const std::string token = printedAddress(ended.output).value_or(Address{}).token;
  EXPECT_EQ(token.size(), 64u) << ended.output;
  EXPECT_NE(token + "\n", oldToken);
  EXPECT_NE(ended.output.find("another account owned the access token, so it was replaced by a new one"),
            std::string::npos)
      << ended.output;
  EXPECT_EQ(ended.output.find("could not take the access of other users away"), std::string::npos) << ended.output;
  struct stat facts {};
  ASSERT_EQ(::lstat(tokenFile().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, ::geteuid());
}

}  // namespace
}  // namespace tallify
