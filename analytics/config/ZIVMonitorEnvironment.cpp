#include "analytics/config/ZIVMonitorEnvironment.h"

#include "platform/vorareutilities/AppEnvironment.h"

namespace analytics {

ZIVMonitorEnvironment ZIVMonitorEnvironment::standard() {
  ZIVMonitorEnvironment environment;
  environment.isFAS = [] {
    auto facts = vorare::AppEnvironment::current();
    auto model = facts.deviceModel();
    bool simulator = model && (*model == "x86_64" || *model == "i386");
    return !simulator && facts.installSource() == vorare::InstallSource::AppStore;
  };
  environment.launchArguments = [] { return vorare::AppEnvironment::current().launchArguments(); };
  environment.classExists = [](std::string_view name) {
    return vorare::AppEnvironment::current().classExists(name);
  };
  return environment;
}

}  // namespace analytics
