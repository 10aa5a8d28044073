/*
 * Gates interceptor registration on an Info.plist flag and numbers each successful registration.
 */
#include "platform/vorareutilities/ZUZAppDelegateSwizzler.h"

#include <atomic>

#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIApplication.h"

namespace vorare {

bool ZUZAppDelegateSwizzler::isAppDelegateProxyEnabled() {
  auto value = foundation::Bundle::main().objectForInfoDictionaryKey(kProxyEnabledInfoPlistKey);
  if (!value) return true;
  // Boolean, then integer, then real is tried; 0.0 disables the proxy, while a string such as "NO"
  // leaves it enabled.
  if (auto flag = value->asBool()) return *flag;
  if (auto integer = value->asInteger()) return *integer != 0;
  if (auto real = value->asReal()) return *real != 0;
  return true;
}

std::string ZUZAppDelegateSwizzler::registerAppDelegateInterceptor(
    std::shared_ptr<uikit::UIApplicationDelegate> interceptor) {
  static std::atomic<uint64_t> registrations{0};
  if (!interceptor || !isAppDelegateProxyEnabled()) return {};
  uikit::UIApplication::registerDelegateInterceptor(std::move(interceptor));
  // The counter advances only on success, so the first registration answers
  // "ZUZAppDelegateInterceptor-1".
  return "ZUZAppDelegateInterceptor-" + std::to_string(registrations.fetch_add(1) + 1);
}

}  // namespace vorare
