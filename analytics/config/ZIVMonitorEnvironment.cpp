/*
 * Builds the production environment: each member is a lambda that asks the live process when
 * called, so answers are read when the monitor applies its switches, not captured here.
 */
#include "analytics/config/ZIVMonitorEnvironment.h"

#include "analytics/config/ZIVAEU.h"
#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

ZIVMonitorEnvironment ZIVMonitorEnvironment::standard() {
  ZIVMonitorEnvironment environment;
  environment.isFAS = [] { return ZIVAEU::isFAS(); };
  environment.launchArguments = [] { return vorare::AppEnvironment::current().launchArguments(); };
  environment.classExists = [](std::string_view name) {
    return vorare::AppEnvironment::current().classExists(name);
  };
  return environment;
}

}  // namespace analytics
