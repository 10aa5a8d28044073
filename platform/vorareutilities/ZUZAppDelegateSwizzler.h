#pragma once

#include <memory>
#include <string>

namespace uikit {
class UIApplicationDelegate;
}

namespace vorare {

// Lets libraries see the application delegate's open-URL, user-activity and
// background-session callbacks without the app's help. On the phone platform this swaps
// the delegate's methods at run time; here UIApplication itself calls the registered
// interceptors before its delegate (UIApplication::registerDelegateInterceptor), so there
// is nothing to swap. The app can switch the interception off with the Info.plist key
// "VorareAppDelegateProxyEnabled". Thread-safe.
class ZUZAppDelegateSwizzler {
 public:
  static constexpr const char* kProxyEnabledInfoPlistKey = "VorareAppDelegateProxyEnabled";

  // The main bundle's Info.plist "VorareAppDelegateProxyEnabled" when it is a Boolean or a
  // number (0 is NO); YES when it is absent or of another type.
  static bool isAppDelegateProxyEnabled();

  // Prepares the application delegate for interception. Nothing is needed here; kept so
  // callers follow the same steps as on the phone.
  static void proxyOriginalDelegate() {}

  // Adds `interceptor` to the application's interceptors when the proxy is enabled.
  // Answers an identifier for the registration, empty when nothing was registered (proxy
  // disabled, or no interceptor).
  static std::string registerAppDelegateInterceptor(std::shared_ptr<uikit::UIApplicationDelegate> interceptor);
};

}  // namespace vorare
