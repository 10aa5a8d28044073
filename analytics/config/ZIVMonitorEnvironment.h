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

  // The process's answers: installed from the store as ZIVAEU::isFAS() says; launch
  // arguments and classes from vorare::AppEnvironment::current().
  static ZIVMonitorEnvironment standard();
};

}  // namespace analytics
