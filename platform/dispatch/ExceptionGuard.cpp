#include "platform/dispatch/ExceptionGuard.h"

#include <exception>
#include <string>

namespace dispatch {

bool runGuarded(const std::function<void()>& block,
                const std::function<void(std::string_view what)>& report) {
  std::string what;
  try {
    if (block) block();
    return true;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "unknown exception";
  }
  // Reported outside the handler so that a throwing report is not swallowed here.
  if (report) report(what);
  return false;
}

}  // namespace dispatch
