#include "analytics/engine/ZIVScreenViewReporting.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "analytics/config/ZIVNumericUtil.h"
#include "platform/foundation/Bundle.h"

namespace analytics {

namespace {
bool readAutomaticScreenReportingSwitch(const foundation::Bundle& bundle) {
  auto value = bundle.objectForInfoDictionaryKey(kZIVScreenReportingKey);
  if (!value) value = bundle.objectForInfoDictionaryKey(kZIVAutomaticScreenReportingKey);
  return !value || ZIVNumericUtil::boolValueOfNumber(*value).value_or(true);
}
}  // namespace

bool isAutomaticScreenReportingEnabled() {
  // Asked at every screen change: the Info.plist is parsed again only when another bundle
  // is the main one or its file was replaced or changed (a new file, time or size). The
  // file's path is kept with the answer, so an unchanged bundle costs one stat.
  struct Answer {
    std::string resourcePath;
    std::string infoPath;
    std::optional<bool> enabled;  // none until the file was found
    ino_t inode = 0;
    timespec written{};
    off_t size = 0;
  };
  static std::mutex mutex;
  static std::optional<Answer> last;
  const auto bundle = foundation::Bundle::main();
  std::lock_guard lock(mutex);
  if (!last || last->resourcePath != bundle.resourcePath()) {
    last.emplace();
    last->resourcePath = bundle.resourcePath();
    last->infoPath = (std::filesystem::path(bundle.resourcePath()) / "Info.plist").string();
  }
  struct stat info {};
  if (::stat(last->infoPath.c_str(), &info) != 0) {
    last->enabled.reset();
    return readAutomaticScreenReportingSwitch(bundle);
  }
  if (!last->enabled || last->inode != info.st_ino || last->written.tv_sec != info.st_mtim.tv_sec ||
      last->written.tv_nsec != info.st_mtim.tv_nsec || last->size != info.st_size) {
    last->inode = info.st_ino;
    last->written = info.st_mtim;
    last->size = info.st_size;
    last->enabled = readAutomaticScreenReportingSwitch(bundle);
  }
  return *last->enabled;
}

}  // namespace analytics
