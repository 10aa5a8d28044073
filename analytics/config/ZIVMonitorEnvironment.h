#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace analytics {

// What the monitor asks of its surroundings when it reads its developer switches:
// whether the app came from the App Store (then the switches are ignored), the launch
// arguments, and whether a class of a given name is present. Replaceable so tests can
// try every combination.
struct ZIVMonitorEnvironment {
  std::function<bool()> isFAS;
  std::function<std::vector<std::string>()> launchArguments;
  std::function<bool(std::string_view name)> classExists;

  // The process's answers, from vorare::AppEnvironment::current(): installed from the
  // store when its install source is AppStore and the device model is not a simulator's
  // ("x86_64" or "i386").
  static ZIVMonitorEnvironment standard();
};

}  // namespace analytics
