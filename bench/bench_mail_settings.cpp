// The time to read the mail settings file (`smtp.json`) when it holds a list of numbers too
// large for a double ("x":[1e400,1e400,...]), for growing counts up to the file's 1 MiB
// cap: the program asks for the settings whenever it decides whether mail can be sent, on
// its main thread. Printed per count: the file's size, the time of one read, and the time
// per KB. Goal: the time per KB stays flat (one pass over the file, whatever it holds).
//
// Not a test: run by hand from a release build,
//   build/<dir>/bench/bench_mail_settings

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/ScratchDirectory.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/SettingsFile.h"
#include "platform/messageui/MailSettings.h"

namespace {

constexpr char kPrefix[] = "tallify-bench-mail-";

std::string settingsWith(size_t numbers) {
  std::string json = R"({"host": "h.example.org", "from": "f@example.org", "x": [1e400)";
  for (size_t i = 1; i < numbers; ++i) json += ",1e400";
  return json + "]}";
}

}  // namespace

int main() {
  foundation::AppHome::setCurrent(bench::scratchDirectory<kPrefix>());
  const std::filesystem::path file = messageui::MailSettings::settingsFile();
  std::filesystem::create_directories(file.parent_path());
  std::printf("%10s %10s %12s %12s\n", "numbers", "KB", "read ms", "ms per KB");
  for (size_t numbers : {1000, 4000, 8000, 20000, 80000, 170000}) {
    const std::string json = settingsWith(numbers);
    if (json.size() > foundation::kSettingsFileCap) break;
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << json; }
    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    const bool usable = messageui::MailSettings::current(&reason).has_value();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double kb = static_cast<double>(json.size()) / 1024.0;
    std::printf("%10zu %10.0f %12.2f %12.4f%s\n", numbers, kb, ms, ms / kb, usable ? "" : "  (not usable)");
  }
  return 0;
}
