#include "app/FatalError.h"

#include <cstdlib>
#include <utility>

#include "platform/console/Console.h"

namespace tallify {

namespace {

FatalErrorHandler& handler() {
  static FatalErrorHandler h;
  return h;
}

[[noreturn]] void endProcess(const std::optional<std::string>& message) {
  if (FatalErrorHandler h = handler()) h(message);
  if (message) console::writeLine(console::Channel::StandardError, *message);
  std::abort();
}

}  // namespace

FatalErrorHandler setFatalErrorHandler(FatalErrorHandler h) { return std::exchange(handler(), std::move(h)); }

void fatalError(const std::string& message) { endProcess(message); }

void abortWithoutMessage() { endProcess(std::nullopt); }

std::string unresolvedErrorMessage(const foundation::Error& error) {
  return "Unresolved error " + error.description() + ", " + error.userInfoDescription();
}

}  // namespace tallify
