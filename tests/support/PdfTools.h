#pragma once

// Reads PDFs the way a user's viewer would, with poppler's pdfinfo and pdftotext run as
// child processes, so tests check pages and text without trusting our own writer.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Runs `argv` and answers its standard output; throws when it cannot start or fails.
inline std::string runProgram(std::vector<std::string> argv) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t child = 0;
  int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return out;
}

// A PDF's page count and each page's "W x H pts" size as pdfinfo prints it.
struct PdfInfo {
  int pages = 0;
  std::vector<std::string> pageSizes;
};

inline PdfInfo pdfInfo(const std::filesystem::path& file) {
  PdfInfo result;
  std::string summary = runProgram({"pdfinfo", file.string()});
  auto at = summary.find("Pages:");
  if (at == std::string::npos) throw std::runtime_error("no page count");
  result.pages = std::stoi(summary.substr(at + 6));
  std::string perPage = runProgram({"pdfinfo", "-f", "1", "-l", std::to_string(result.pages), file.string()});
  size_t from = 0;
  while (from < perPage.size()) {
    size_t end = perPage.find('\n', from);
    if (end == std::string::npos) end = perPage.size();
    std::string line = perPage.substr(from, end - from);
    from = end + 1;
    size_t at = line.find(" size: ");
    if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
    std::string size = line.substr(at + 7, line.find(" pts") - at - 7);
    size.erase(0, size.find_first_not_of(' '));
    result.pageSizes.push_back(size);
  }
  return result;
}

// The text of the whole document, pages separated by form feeds.
inline std::string pdfText(const std::filesystem::path& file) { return runProgram({"pdftotext", file.string(), "-"}); }

// `bytes` written to `file`.
inline void writeBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// How often `part` occurs in `text`.
inline size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace testsupport
