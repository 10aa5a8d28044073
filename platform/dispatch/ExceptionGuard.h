#pragma once

#include <functional>
#include <string_view>

namespace dispatch {

// Runs `block` and catches whatever it throws: for a std::exception `report` receives its
// what(), for anything else "unknown exception". Answers true when the block returned
// normally, false when something was caught. `report` may be empty; an exception thrown
// by `report` itself is not caught. Queues that must survive faulty blocks run each one
// through this.
[[nodiscard]] bool runGuarded(const std::function<void()>& block,
                              const std::function<void(std::string_view what)>& report);

}  // namespace dispatch
