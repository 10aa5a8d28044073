// The program's memory while clients ask for a large file and do not read it: `tallify`
// (the one this build makes) is started on a fresh home, and 900 connections, each holding
// the access token, ask for the page's largest font (the icon font, about 340 KB) and read
// nothing, so that every answer stays under way (see connectTo for how they stand for
// clients across a network). Printed, from the
// program's /proc status: its resident size at rest (after one whole read of the font),
// with the 900 answers under way (once each connection has its first bytes) and the
// high-water mark of that time, and after the connections closed, each against the rest.
// Goal: the slow readers add at most 100 MB (the answers share one copy of the file).
//
// Not a test: run by hand from a release build,
//   build/<dir>/bench/bench_slow_readers [connections]
// (the program's path is built in; TALLIFY_APP names another).

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/web/WebTestSupport.h"

extern char** environ;

namespace {

constexpr const char* kFont = "/fonts/MaterialIcons-Regular.ttf";
constexpr double kGoalMB = 100;

// `tallify --home HOME --port 0`, with its keychain folder beside the home (the user's
// own is left alone), its output read until it prints its address.
class Program {
 public:
  Program(const std::string& path, const std::filesystem::path& root) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = path, homeFlag = "--home", home = (root / "home").string(), portFlag = "--port", port = "0";
    char* argv[] = {program.data(), homeFlag.data(), home.data(), portFlag.data(), port.data(), nullptr};
    std::vector<std::string> environment = {"TALLIFY_KEYCHAIN_DIR=" + (root / "keychain").string()};
    for (char** variable = environ; *variable; ++variable) {
      if (std::string(*variable).rfind("TALLIFY_KEYCHAIN_DIR=", 0) != 0) environment.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    output_ = out[0];
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  // The printed address's port and token; false when the program printed none.
  bool waitForAddress(int* port, std::string* token) {
    const std::string printed = "Tallify is running at http://127.0.0.1:", query = "/?token=";
    std::string text;
    auto lineEnd = [&] {
      const size_t at = text.find(printed);
      return at == std::string::npos ? std::string::npos : text.find('\n', at);
    };
    char buffer[512];
    ssize_t n = 0;
    while (lineEnd() == std::string::npos && (n = ::read(output_, buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    if (lineEnd() == std::string::npos) return false;
    const size_t from = text.find(printed) + printed.size();
    const std::string line = text.substr(from, lineEnd() - from);
    const size_t tokenAt = line.find(query);
    if (tokenAt == std::string::npos) return false;
    *port = std::stoi(line.substr(0, tokenAt));
    *token = line.substr(tokenAt + query.size());
    return true;
  }

  // A figure of the program's /proc status, in MB ("VmRSS", "VmHWM").
  double statusMB(const std::string& key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) / 1024;
    }
    return -1;
  }
  // Starts the high-water mark afresh at the resident size; false when the system does not let it.
  bool resetHighWaterMark() const {
    std::ofstream clear("/proc/" + std::to_string(pid_) + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
  }

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// A connection to the program on `port`; a slow one as a client across a network would
// be: segments of Ethernet's size and a small receive window. (On loopback, whose
// segments are 64 KB, the kernel would take the whole file into its own buffers at once,
// and the program would keep nothing of it however slowly the client read.)
int connectTo(int port, bool slow) {
  if (!slow) return webtest::connectTo(port);
  return webtest::connectTo(port, nullptr, [](int fd) {
    const int segment = 1448, window = 4096;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  });
}

// Reads from `fd` until `atLeast` bytes or the end came (a client that reads); how many.
size_t readAnswer(int fd, size_t atLeast) {
  size_t total = 0;
  char buffer[65536];
  ssize_t n = 0;
  while (total < atLeast && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) total += static_cast<size_t>(n);
  return total;
}

// Waits until every connection of `fds` has had its first bytes (the server is answering
// each), at most `bound`; how many have.
size_t waitUntilAnswering(const std::vector<int>& fds, std::chrono::seconds bound) {
  std::vector<bool> answering(fds.size(), false);
  size_t count = 0;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (count < fds.size() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> waiting;
    std::vector<size_t> index;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (answering[i]) continue;
      waiting.push_back({fds[i], POLLIN, 0});
      index.push_back(i);
    }
    if (::poll(waiting.data(), waiting.size(), 100) <= 0) continue;
    for (size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      answering[index[k]] = true;
      ++count;
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::atoi(argv[1]) : 900;
  const char* program = std::getenv("TALLIFY_APP");
  const std::string path = program ? program : TALLIFY_BENCH_APP;
  // Two descriptors for each connection would pass a small default limit.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "tallify-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path root = pattern;
  int status = 1;
  {
    Program tallify(path, root);
    int port = 0;
    std::string token;
    if (!tallify.started() || !tallify.waitForAddress(&port, &token)) {
      std::fprintf(stderr, "%s did not start\n", path.c_str());
      std::filesystem::remove_all(root);
      return 1;
    }
    const std::string request = std::string("GET ") + kFont + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Tallify-Token: " + token + "\r\n\r\n";
    // One client that reads: whatever the program keeps of the file from the first answer
    // on counts as at rest.
    const int reader = connectTo(port, false);
    const size_t read = reader >= 0 && webtest::sendAll(reader, request) ? readAnswer(reader, 300 * 1024) : 0;
    if (reader >= 0) ::close(reader);
    if (read < 300 * 1024) {
      std::fprintf(stderr, "the font was not served (%zu bytes)\n", read);
      std::filesystem::remove_all(root);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double rest = tallify.statusMB("VmRSS");
    const bool highWaterMark = tallify.resetHighWaterMark();

    std::vector<int> slow;
    for (int i = 0; i < connections; ++i) {
      const int fd = connectTo(port, true);
      if (fd < 0 || !webtest::sendAll(fd, request)) {
        if (fd >= 0) ::close(fd);
        break;
      }
      slow.push_back(fd);
    }
    const size_t answering = waitUntilAnswering(slow, std::chrono::seconds(4));
    const double held = tallify.statusMB("VmRSS");
    const double peak = tallify.statusMB("VmHWM");
    for (const int fd : slow) ::close(fd);
    // The program notices the closed connections on its next turns.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double after = tallify.statusMB("VmRSS");

    std::printf("slow readers: %zu of %d connections asked for %s, %zu answered (not read)\n", slow.size(),
                connections, kFont, answering);
    std::printf("  at rest:                 %7.1f MB\n", rest);
    std::printf("  answers under way:       %7.1f MB  (%+.1f MB)\n", held, held - rest);
    if (highWaterMark) std::printf("  high-water mark then:    %7.1f MB  (%+.1f MB)\n", peak, peak - rest);
    std::printf("  after the connections:   %7.1f MB  (%+.1f MB)\n", after, after - rest);
    const double added = std::max(held, highWaterMark ? peak : held) - rest;
    const bool within = added <= kGoalMB && answering == slow.size() && slow.size() == static_cast<size_t>(connections);
    std::printf("  goal: at most %+.0f MB with every answer under way: %s\n", kGoalMB, within ? "met" : "MISSED");
    status = within ? 0 : 2;
  }
  std::filesystem::remove_all(root);
  return status;
}
