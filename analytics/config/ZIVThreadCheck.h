#pragma once

#include <string_view>

namespace analytics {

// For work that belongs on a background queue (database loads, configuration updates):
// on the main thread logs 1/kZIVMethodShouldExecuteOnBackground "Method <name> should execute on background thread"
// ("<empty method name>" for an empty name) and answers false; on any other thread
// answers true. It never stops the caller. The engine's scheduler uses this same check.
bool checkOnBackgroundThreadWithMethodName(std::string_view methodName);

}  // namespace analytics
