// The program as a user starts it: the address it prints, the token it asks for on
// loopback, and the files it leaves in a fresh home.

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One run of the program over `home`: started with the shell's common mask (022), so what
// it makes private it makes so itself.
class Program {
 public:
  explicit Program(const fs::path& home) {
    const char* app = std::getenv("TALLIFY_APP");
    if (!app) return;
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = app, homeFlag = "--home", homeText = home.string(), portFlag = "--port", port = "0";
    char* argv[] = {path.data(), homeFlag.data(), homeText.data(), portFlag.data(), port.data(), nullptr};
    const mode_t mask = ::umask(022);
    const bool spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) == 0;
    ::umask(mask);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!spawned) pid_ = -1;
    output_ = out[0];
  }
  ~Program() {
    stop();
    if (output_ >= 0) ::close(output_);
  }

  // The address the program printed, waiting for it at most a minute (a loaded machine
  // starting a sanitized build); "" when none came.
  std::string address() {
    const std::string printed = "Tallify is running at ";
    auto line = [&]() -> std::string {
      const size_t at = text_.find(printed);
      const size_t end = at == std::string::npos ? at : text_.find('\n', at);
      return end == std::string::npos ? "" : text_.substr(at + printed.size(), end - at - printed.size());
    };
    readUntil([&] { return !line().empty(); });
    return line();
  }

  // Reads what the program prints until `done` holds, the output ends or a minute passes;
  // `done` is asked between reads (at least every 20 ms), so it may also watch files.
  // Whether it held.
  template <class Done>
  bool readUntil(const Done& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{output_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return done();
      text_.append(buffer, static_cast<size_t>(n));
    }
    return done();
  }
  // What the program printed so far (all of it once it has exited and readUntil ran).
  const std::string& printed() const { return text_; }

  // Ends the program as Ctrl-C would and waits for it, at most a minute (then it is
  // killed); its exit status, -1 when it did not exit by itself.
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);
    }
    if (ended == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      status = -1;
    }
    pid_ = -1;
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string text_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TALLIFY_APP")) GTEST_SKIP() << "TALLIFY_APP names no program";
    std::string pattern = (fs::temp_directory_path() / "tallify-program-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    home = fs::path(pattern) / "home";
  }
  void TearDown() override {
    if (!home.empty()) fs::remove_all(home.parent_path());
  }
  fs::path home;
};

TEST_F(ProgramTest, LoopbackAsksForTheTokenThePrintedAddressCarriesAcrossRestarts) {
  std::string first;
  {
    Program program(home);
    first = program.address();
    const std::string start = "http://127.0.0.1:", query = "/?token=";
    const size_t tokenAt = first.find(query);
    ASSERT_TRUE(first.rfind(start, 0) == 0 && tokenAt != std::string::npos) << first;
    const int port = std::stoi(first.substr(start.size(), tokenAt - start.size()));
    const std::string token = first.substr(tokenAt + query.size());
    ASSERT_EQ(token.size(), 64u) << first;
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    auto bare = client.Get("/api/tree");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 401);
    auto opened = client.Get("/?token=" + token);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 303);
    const std::string cookie = opened->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie.substr(0, cookie.find(';')), "tallify_token_" + std::to_string(port) + "=" + token);
    auto withCookie = client.Get("/api/tree", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(withCookie);
    EXPECT_EQ(withCookie->status, 200);
    EXPECT_EQ(program.stop(), 0);
  }
  // The token is kept in the home, the owner's alone, and the next start prints it again.
  const fs::path tokenFile = home / "Library" / "Application Support" / "AccessToken";
  ASSERT_TRUE(fs::exists(tokenFile));
  EXPECT_EQ(fs::status(tokenFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  Program again(home);
  const std::string second = again.address();
  EXPECT_EQ(second.substr(second.find('?')), first.substr(first.find('?')));
  EXPECT_EQ(again.stop(), 0);

  // Every file and folder it made is the user's alone, though it started under mask 022.
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_symlink()) continue;
    const auto mode = entry.status().permissions() & fs::perms::all;
    const auto expected = entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(mode, expected) << entry.path();
  }
}

// A stop signal at any point of the start ends the program through its shutdown: the
// start's work on the background queues (the analytics library's and the experiments'
// databases being made) finishes or is left, never torn down under it, and the program
// says it stopped and exits 0 within the bound. Each point is seen from outside, the way
// the program reaches it; every round starts from a fresh home.
TEST_F(ProgramTest, AStopSignalDuringTheStartEndsTheProgramCleanly) {
  const fs::path support = home / "Library" / "Application Support";
  const fs::path measurement = support / "Vorare" / "Measurement";
  const struct {
    const char* point;
    fs::path appears;  // empty: the printed address
  } points[] = {
      {"the home is made", home},
      {"the access token is kept", support / "AccessToken"},
      {"the analytics database is begun", measurement / "vorare-app-measurement.sql"},
      {"the experiments database is begun", measurement / "vorare_experimentation_database.sql"},
      {"the address is printed", {}},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [point, appears] : points) {
      SCOPED_TRACE(std::string(point) + ", round " + std::to_string(round));
      fs::remove_all(home);
      Program program(home);
      if (appears.empty()) {
        ASSERT_FALSE(program.address().empty());
      } else {
        ASSERT_TRUE(program.readUntil([&] { return fs::exists(appears); }));
      }
      EXPECT_EQ(program.stop(), 0);
      (void)program.readUntil([] { return false; });  // the rest of its output, to its end
      EXPECT_NE(program.printed().find("Tallify stopped\n"), std::string::npos) << program.printed();
    }
  }
  // What the stopped starts left behind opens again: a start on it runs and stops cleanly.
  Program again(home);
  EXPECT_FALSE(again.address().empty());
  EXPECT_EQ(again.stop(), 0);
}

// A program run to its end with `argv` (standard output and error together); its exit
// status (-1 when it did not exit by itself, e.g. killed by a signal) and what it printed.
struct Ended {
  int status = -1;
  bool signalled = false;
  std::string output;
};
Ended runToEnd(std::vector<std::string> argv) {
  Ended ended;
  int out[2];
  if (::pipe(out) != 0) return ended;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char buffer[4096];
  ssize_t n = 0;
  while (spawned && ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
    if (n > 0) ended.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (!spawned || ::waitpid(pid, &status, 0) != pid) return ended;
  ended.signalled = WIFSIGNALED(status);
  if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

// A fresh start whose store cannot be made (a full disk: a small file system filled to the
// last byte, in a mount namespace of the test's own; where none can be made, a home the
// user cannot write stands in) ends as the store's failures do, with the "Unresolved
// error" line, then says what to do and where the store is, and exits with status 1: no
// abort, no core dump.
TEST_F(ProgramTest, AStoreThatCannotBeMadeEndsWithWhatToDoAndAFailureStatus) {
  const fs::path disk = home.parent_path() / "disk";
  fs::create_directories(disk);
  const std::string app = std::getenv("TALLIFY_APP");
  // Exits 97 before the program starts when no file system can be mounted here.
  const std::string script =
      "mount -t tmpfs -o size=1m,mode=0700 tallify-test \"$1\" || exit 97; mkdir -p \"$1/home/Documents\"; "
      "dd if=/dev/zero of=\"$1/fill\" bs=4k >/dev/null 2>&1; exec \"$2\" --home \"$1/home\" --port 0";
  Ended ended = runToEnd({"unshare", "--map-root-user", "--mount", "sh", "-c", script, "sh", disk.string(), app});
  fs::path store = disk / "home" / "Documents" / "Tallify.sqlite";
  if (ended.status == 97 || ended.status == 127) {
    if (::geteuid() == 0) GTEST_SKIP() << "no file system can be mounted, and root writes everywhere";
    fs::create_directories(home / "Documents");
    fs::permissions(home / "Documents", fs::perms::owner_read | fs::perms::owner_exec);
    ended = runToEnd({app, "--home", home.string(), "--port", "0"});
    fs::permissions(home / "Documents", fs::perms::owner_all);
    store = home / "Documents" / "Tallify.sqlite";
  }
  EXPECT_FALSE(ended.signalled) << ended.output;
  EXPECT_EQ(ended.status, 1) << ended.output;
  const size_t unresolved = ended.output.find("Unresolved error ");
  ASSERT_NE(unresolved, std::string::npos) << ended.output;
  const std::string advice = "Tallify cannot open its store " + store.string() + ". Free some space on its disk";
  const size_t said = ended.output.find(advice);
  EXPECT_NE(said, std::string::npos) << ended.output;
  EXPECT_GT(said, unresolved) << "what to do comes after the error";
  EXPECT_EQ(ended.output.find("Tallify is running at"), std::string::npos) << ended.output;
}

}  // namespace
